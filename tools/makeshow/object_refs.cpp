// Picture names of LightWave objects: listed and rewritten by one walk over the file's chunks,
// bounded at every step by the bytes that hold the chunk or subchunk.
#include "makeshow/object_refs.h"

#include <algorithm>
#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t u32be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
unsigned u16be(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }
void putU32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void putU16(Bytes& out, unsigned v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// A four-character identifier as text, with bytes that are not printable shown as '?'.
std::string idText(const uint8_t* p) {
  std::string s;
  for (int i = 0; i < 4; i++) s += p[i] >= 32 && p[i] < 127 ? char(p[i]) : '?';
  return s;
}

std::string at(size_t offset) { return " at byte " + std::to_string(offset); }

// One subchunk or chunk: its identifier, its data and the offset after it (and its pad byte).
struct Piece {
  const uint8_t* head;
  const uint8_t* data;
  size_t length;
  size_t end;
};

// The subchunks of data[0, size) (each a 4-character identifier, a 16-bit length, data, a pad
// byte after an odd length), given to each in turn; each returns false to stop. rest receives
// the offset of the bytes after the last subchunk (too few for a subchunk header). False with
// error set when a subchunk runs past the data.
template <class Each>
bool forEachSubchunk(const uint8_t* data, size_t size, size_t base, const std::string& owner, std::string& error,
                     size_t& rest, Each each) {
  size_t pos = 0;
  while (size - pos >= 6) {
    const uint8_t* head = data + pos;
    size_t length = u16be(head + 4);
    if (length > size - pos - 6) {
      error = owner + ": subchunk \"" + idText(head) + "\"" + at(base + pos) + " holds " + std::to_string(length) +
              " bytes, but its chunk has " + std::to_string(size - pos - 6) + " left";
      return false;
    }
    size_t end = pos + 6 + length + (length & 1);
    if (end > size) end = size;  // an odd last subchunk without its pad byte
    if (!each(Piece{head, head + 6, length, end})) return false;
    pos = end;
  }
  rest = pos;
  return true;
}

// The chunks of an LWOB or LWO2 file after its FORM header, to the end of the file (as the
// engine's readers read them), each with a 32-bit size and a pad byte after an odd size; each
// gets the piece and its offset and returns false to stop. False with error set when the file
// is not such an object or a chunk runs past its end.
template <class Each>
bool forEachChunk(const Bytes& in, std::string& error, bool& lwob, Each each) {
  if (in.size() < 12 || std::memcmp(in.data(), "FORM", 4)) {
    error = "not a LightWave object: it does not start with an IFF FORM header";
    return false;
  }
  lwob = !std::memcmp(in.data() + 8, "LWOB", 4);
  if (!lwob && std::memcmp(in.data() + 8, "LWO2", 4)) {
    error = "not an LWOB or LWO2 object: its form type is \"" + idText(in.data() + 8) + "\"";
    return false;
  }
  size_t pos = 12;
  while (pos < in.size()) {
    if (in.size() - pos < 8) {
      error = "chunk header" + at(pos) + " is cut short by the end of the file";
      return false;
    }
    const uint8_t* head = in.data() + pos;
    size_t size = u32be(head + 4);
    if (size > in.size() - pos - 8) {
      error = "chunk \"" + idText(head) + "\"" + at(pos) + " holds " + std::to_string(size) +
              " bytes, but the file has " + std::to_string(in.size() - pos - 8) + " left";
      return false;
    }
    size_t end = pos + 8 + size + (size & 1);
    if (end > in.size()) end = in.size();
    if (!each(Piece{head, head + 8, size, end}, pos)) return false;
    pos = end;
  }
  return true;
}

// One walk: pictures are listed, and with a renamer the file is written anew into out.
struct Walk {
  const Bytes& in;
  const PictureRenamer* rename;  // null: list only
  std::vector<ObjectPicture>* pictures;
  std::string& error;
};

// The text at the start of data (up to its zero byte or its end) and the even-padded length it
// takes, bounded by size.
std::string paddedText(const uint8_t* data, size_t size, size_t& taken) {
  const void* zero = std::memchr(data, 0, size);
  size_t length = zero ? size_t(static_cast<const uint8_t*>(zero) - data) : size;
  taken = length + 1 + (length + 1) % 2;
  if (taken > size) taken = size;
  return std::string(reinterpret_cast<const char*>(data), length);
}

// One subchunk that names a picture: listed, and with its new name written into body.
bool walkPicture(Walk& w, const Piece& p, const std::string& owner, Bytes& body, bool& changed) {
  size_t taken = 0;
  std::string name = paddedText(p.data, p.length, taken);
  if (name.empty() || name == "(none)") return false;
  ObjectPicture found{name, owner};
  std::string renamed = w.rename ? (*w.rename)(found) : name;
  if (w.pictures) w.pictures->push_back(found);
  if (renamed == name) return false;
  if (renamed.empty() || renamed.find('\0') != std::string::npos) {
    w.error = owner + ": the new name of \"" + name + "\" is empty or holds a zero byte";
    return true;
  }
  Bytes text(renamed.begin(), renamed.end());
  text.resize(renamed.size() + 1 + (renamed.size() + 1) % 2, 0);
  text.insert(text.end(), p.data + taken, p.data + p.length);  // whatever followed the name
  if (text.size() > 0xFFFF) {
    w.error = owner + ": the new name of \"" + name + "\" makes its subchunk longer than 65535 bytes";
    return true;
  }
  body.insert(body.end(), p.head, p.head + 4);
  putU16(body, unsigned(text.size()));
  body.insert(body.end(), text.begin(), text.end());
  if (text.size() & 1) body.push_back(0);
  changed = true;
  return true;
}

// The subchunks of one chunk copied into body, those named pictureId through walkPicture.
bool walkSubchunks(Walk& w, const uint8_t* data, size_t size, size_t base, const char* pictureId,
                   const std::string& owner, Bytes& body, bool& changed) {
  size_t rest = 0;
  bool ok = forEachSubchunk(data, size, base, owner, w.error, rest, [&](const Piece& p) {
    bool written = !std::memcmp(p.head, pictureId, 4) && walkPicture(w, p, owner, body, changed);
    if (!w.error.empty()) return false;
    if (!written) body.insert(body.end(), p.head, data + p.end);
    return true;
  });
  if (!ok) return false;
  body.insert(body.end(), data + rest, data + size);
  return true;
}

// An LWOB "SURF" chunk: the surface's name, then subchunks, of which "TIMG" names a picture.
bool walkSurface(Walk& w, const uint8_t* data, size_t size, size_t base, Bytes& body, bool& changed) {
  if (!std::memchr(data, 0, size)) {
    w.error = "SURF chunk" + at(base) + ": its surface name has no end";
    return false;
  }
  size_t taken = 0;
  std::string name = paddedText(data, size, taken);
  body.assign(data, data + taken);
  return walkSubchunks(w, data + taken, size - taken, base + taken, "TIMG", "surface \"" + name + "\"", body, changed);
}

// An LWO2 "CLIP" chunk: the clip's index, then subchunks, of which "STIL" names a picture.
bool walkClip(Walk& w, const uint8_t* data, size_t size, size_t base, Bytes& body, bool& changed) {
  if (size < 4) {
    w.error = "CLIP chunk" + at(base) + " is too short for its index";
    return false;
  }
  body.assign(data, data + 4);
  return walkSubchunks(w, data + 4, size - 4, base + 4, "STIL", "clip " + std::to_string(u32be(data)), body, changed);
}

// The whole file: pictures listed, and with out the file written anew with their new names.
bool walkObject(Walk& w, Bytes* out) {
  const Bytes& in = w.in;
  if (out) out->assign(in.begin(), in.begin() + std::min<size_t>(12, in.size()));
  bool lwob = false;
  bool ok = forEachChunk(in, w.error, lwob, [&](const Piece& c, size_t pos) {
    Bytes body;
    bool changed = false;
    bool fine = true;
    if (lwob && !std::memcmp(c.head, "SURF", 4)) fine = walkSurface(w, c.data, c.length, pos + 8, body, changed);
    if (!lwob && !std::memcmp(c.head, "CLIP", 4)) fine = walkClip(w, c.data, c.length, pos + 8, body, changed);
    if (!fine) return false;
    if (out && changed) {
      out->insert(out->end(), c.head, c.head + 4);
      putU32(*out, uint32_t(body.size()));
      out->insert(out->end(), body.begin(), body.end());
      if (body.size() & 1) out->push_back(0);
    } else if (out) {
      out->insert(out->end(), c.head, in.data() + c.end);
    }
    return true;
  });
  if (!ok) return false;
  if (out) {
    // The FORM's size changes by what the file's length changed (a size that did not match the
    // file before keeps its difference).
    long long formSize = static_cast<long long>(u32be(in.data() + 4)) + static_cast<long long>(out->size()) -
                         static_cast<long long>(in.size());
    if (formSize < 0 || formSize > 0xFFFFFFFFll) {
      w.error = "the renamed object's FORM size does not fit in 32 bits";
      return false;
    }
    Bytes size;
    putU32(size, uint32_t(formSize));
    std::copy(size.begin(), size.end(), out->begin() + 4);
  }
  return true;
}

}  // namespace

bool listObjectPictures(const std::vector<uint8_t>& bytes, std::vector<ObjectPicture>& pictures, std::string& error) {
  pictures.clear();
  error.clear();
  Walk w{bytes, nullptr, &pictures, error};
  return walkObject(w, nullptr);
}

bool renameObjectPictures(const std::vector<uint8_t>& bytes, const PictureRenamer& rename, std::vector<uint8_t>& out,
                          std::string& error) {
  error.clear();
  Walk w{bytes, &rename, nullptr, error};
  return walkObject(w, &out);
}

namespace {

float f32be(const uint8_t* p) {
  uint32_t bits = u32be(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void note(ObjectSurface& s, const std::string& what) {
  if (std::find(s.undrawn.begin(), s.undrawn.end(), what) == s.undrawn.end()) s.undrawn.push_back(what);
}

// The name of a texture channel as a show maker knows it.
std::string channelName(const std::string& id) {
  static const char* const names[][2] = {
      {"COLR", "colour"},       {"DIFF", "diffuse"},    {"LUMI", "luminosity"},   {"SPEC", "specular"},
      {"GLOS", "glossiness"},   {"REFL", "reflection"}, {"TRAN", "transparency"}, {"RIND", "refraction index"},
      {"TRNL", "translucency"}, {"BUMP", "bump"}};
  for (const auto& n : names)
    if (id == n[0]) return n[1];
  return id;
}

bool isImageMap(const std::string& name) {
  for (const char* map : {"Planar Image Map", "Cylindrical Image Map", "Spherical Image Map", "Cubic Image Map",
                          "Front Projection Image Map"})
    if (name == map) return true;
  return false;
}

// An LWOB surface's subchunks: textures of channels other than colour and bump, procedural
// textures, and reflection and alpha pictures are not drawn.
bool lwobSurfaceNotes(const uint8_t* data, size_t size, size_t base, ObjectSurface& s, std::string& error) {
  static const char* const textures[][2] = {{"DTEX", "diffuse texture"},
                                            {"LTEX", "luminosity texture"},
                                            {"RTEX", "reflection texture"},
                                            {"STEX", "specular texture"},
                                            {"TTEX", "transparency texture"}};
  size_t rest = 0;
  return forEachSubchunk(data, size, base, "surface \"" + s.name + "\"", error, rest, [&](const Piece& p) {
    std::string id = idText(p.head);
    size_t taken = 0;
    for (const auto& t : textures)
      if (id == t[0]) note(s, std::string(t[1]) + " (" + id + ")");
    if (id == "CTEX" || id == "BTEX") {
      std::string kind = paddedText(p.data, p.length, taken);
      if (!isImageMap(kind))
        note(s, std::string(id == "CTEX" ? "colour" : "bump") + " texture \"" + kind + "\" (" + id + ")");
    }
    if (id == "RIMG" || id == "TALP") {
      std::string name = paddedText(p.data, p.length, taken);
      if (!name.empty() && name != "(none)")
        note(s, std::string(id == "RIMG" ? "reflection picture" : "texture alpha picture") + " (" + id + ")");
    }
    return true;
  });
}

// An LWO2 texture block: the picture blocks of the colour and bump channels are drawn, others
// and procedural, gradient and shader blocks are not.
bool lwo2BlockNotes(const Piece& block, size_t base, ObjectSurface& s, std::string& error) {
  bool first = true;
  size_t rest = 0;
  return forEachSubchunk(
      block.data, block.length, base, "surface \"" + s.name + "\"", error, rest, [&](const Piece& h) {
        if (!first) return true;
        first = false;
        std::string kind = idText(h.head), channel = "COLR";
        size_t taken = 0;
        paddedText(h.data, h.length, taken);  // the block's ordinal
        size_t unused = 0;
        forEachSubchunk(h.data + taken, h.length - taken, base, "", error, unused, [&](const Piece& c) {
          if (idText(c.head) == "CHAN" && c.length >= 4) channel = idText(c.data);
          return true;
        });
        error.clear();  // a broken header is the engine's to refuse; it draws nothing of it
        if (kind == "IMAP" && (channel == "COLR" || channel == "BUMP")) return true;
        if (kind == "IMAP")
          note(s, "picture on the " + channelName(channel) + " channel (BLOK IMAP)");
        else if (kind == "PROC")
          note(s, "procedural texture on the " + channelName(channel) + " channel (BLOK PROC)");
        else if (kind == "GRAD")
          note(s, "gradient on the " + channelName(channel) + " channel (BLOK GRAD)");
        else
          note(s, "texture block \"" + kind + "\" (BLOK)");
        return true;
      });
}

// An LWO2 surface's subchunks: transparency, reflection, translucency and two-sidedness are not
// read, nor blocks other than colour and bump pictures.
bool lwo2SurfaceNotes(const uint8_t* data, size_t size, size_t base, ObjectSurface& s, std::string& error) {
  size_t rest = 0;
  return forEachSubchunk(data, size, base, "surface \"" + s.name + "\"", error, rest, [&](const Piece& p) {
    std::string id = idText(p.head);
    float value = p.length >= 4 ? f32be(p.data) : 0.0f;
    if (id == "TRAN" && value > 0) note(s, "transparency (TRAN)");
    if (id == "REFL" && value > 0) note(s, "reflection (REFL)");
    if (id == "TRNL" && value > 0) note(s, "translucency (TRNL)");
    if (id == "RIMG" && p.length >= 2 && (p.data[0] || p.data[1])) note(s, "reflection picture (RIMG)");
    if (id == "SIDE" && p.length >= 2 && (u16be(p.data) & 2)) note(s, "both sides (SIDE)");
    if (id == "BLOK") return lwo2BlockNotes(p, base + size_t(p.data - data), s, error);
    return true;
  });
}

}  // namespace

bool listObjectSurfaces(const std::vector<uint8_t>& bytes, std::vector<ObjectSurface>& surfaces, std::string& error) {
  surfaces.clear();
  error.clear();
  bool lwob = false;
  return forEachChunk(bytes, error, lwob, [&](const Piece& c, size_t pos) {
    if (std::memcmp(c.head, "SURF", 4)) return true;
    if (!std::memchr(c.data, 0, c.length)) {
      error = "SURF chunk" + at(pos + 8) + ": its surface name has no end";
      return false;
    }
    ObjectSurface s;
    size_t taken = 0, source = 0;
    s.name = paddedText(c.data, c.length, taken);
    if (!lwob) paddedText(c.data + taken, c.length - taken, source);  // LWO2: the source surface's name
    taken += source;
    s.settings.assign(c.data + taken, c.data + c.length);
    bool ok = lwob ? lwobSurfaceNotes(c.data + taken, c.length - taken, pos + 8 + taken, s, error)
                   : lwo2SurfaceNotes(c.data + taken, c.length - taken, pos + 8 + taken, s, error);
    if (!ok) return false;
    surfaces.push_back(std::move(s));
    return true;
  });
}
