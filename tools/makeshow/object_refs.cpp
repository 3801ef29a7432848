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

// The subchunks of one chunk from data[0, size) (each a 4-character identifier, a 16-bit
// length, data, a pad byte after an odd length). Subchunks named pictureId hold a picture name:
// listed, and renamed into body. Bytes too few for a subchunk header at the end are kept.
bool walkSubchunks(Walk& w, const uint8_t* data, size_t size, size_t base, const char* pictureId,
                   const std::string& owner, Bytes& body, bool& changed) {
  size_t pos = 0;
  while (size - pos >= 6) {
    const uint8_t* head = data + pos;
    size_t length = u16be(head + 4);
    if (length > size - pos - 6) {
      w.error = owner + ": subchunk \"" + idText(head) + "\"" + at(base + pos) + " holds " + std::to_string(length) +
                " bytes, but its chunk has " + std::to_string(size - pos - 6) + " left";
      return false;
    }
    size_t end = pos + 6 + length + (length & 1);
    if (end > size) end = size;  // an odd last subchunk without its pad byte
    bool picture = !std::memcmp(head, pictureId, 4);
    size_t taken = 0;
    std::string name = picture ? paddedText(head + 6, length, taken) : std::string();
    if (picture && !name.empty() && name != "(none)") {
      ObjectPicture found{name, owner};
      std::string renamed = w.rename ? (*w.rename)(found) : name;
      if (w.pictures) w.pictures->push_back(found);
      if (renamed != name) {
        if (renamed.empty() || renamed.find('\0') != std::string::npos) {
          w.error = owner + ": the new name of \"" + name + "\" is empty or holds a zero byte";
          return false;
        }
        Bytes text(renamed.begin(), renamed.end());
        text.resize(renamed.size() + 1 + (renamed.size() + 1) % 2, 0);
        text.insert(text.end(), head + 6 + taken, head + 6 + length);  // whatever followed the name
        if (text.size() > 0xFFFF) {
          w.error = owner + ": the new name of \"" + name + "\" makes its subchunk longer than 65535 bytes";
          return false;
        }
        body.insert(body.end(), head, head + 4);
        putU16(body, unsigned(text.size()));
        body.insert(body.end(), text.begin(), text.end());
        if (text.size() & 1) body.push_back(0);
        changed = true;
        pos = end;
        continue;
      }
    }
    body.insert(body.end(), head, data + end);
    pos = end;
  }
  body.insert(body.end(), data + pos, data + size);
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
  return walkSubchunks(w, data + taken, size - taken, base + taken, "TIMG", "surface \"" + name + "\"", body,
                       changed);
}

// An LWO2 "CLIP" chunk: the clip's index, then subchunks, of which "STIL" names a picture.
bool walkClip(Walk& w, const uint8_t* data, size_t size, size_t base, Bytes& body, bool& changed) {
  if (size < 4) {
    w.error = "CLIP chunk" + at(base) + " is too short for its index";
    return false;
  }
  body.assign(data, data + 4);
  return walkSubchunks(w, data + 4, size - 4, base + 4, "STIL", "clip " + std::to_string(u32be(data)), body,
                       changed);
}

// The whole file: the FORM header, then chunks to the end of the file (as the engine's readers
// read them), each with a 32-bit size and a pad byte after an odd size.
bool walkObject(Walk& w, Bytes* out) {
  const Bytes& in = w.in;
  if (in.size() < 12 || std::memcmp(in.data(), "FORM", 4)) {
    w.error = "not a LightWave object: it does not start with an IFF FORM header";
    return false;
  }
  bool lwob = !std::memcmp(in.data() + 8, "LWOB", 4), lwo2 = !std::memcmp(in.data() + 8, "LWO2", 4);
  if (!lwob && !lwo2) {
    w.error = "not an LWOB or LWO2 object: its form type is \"" + idText(in.data() + 8) + "\"";
    return false;
  }
  if (out) out->assign(in.begin(), in.begin() + 12);
  size_t pos = 12;
  while (pos < in.size()) {
    if (in.size() - pos < 8) {
      w.error = "chunk header" + at(pos) + " is cut short by the end of the file";
      return false;
    }
    const uint8_t* head = in.data() + pos;
    size_t size = u32be(head + 4);
    if (size > in.size() - pos - 8) {
      w.error = "chunk \"" + idText(head) + "\"" + at(pos) + " holds " + std::to_string(size) +
                " bytes, but the file has " + std::to_string(in.size() - pos - 8) + " left";
      return false;
    }
    size_t end = pos + 8 + size + (size & 1);
    if (end > in.size()) end = in.size();
    Bytes body;
    bool changed = false;
    bool ok = true;
    if (lwob && !std::memcmp(head, "SURF", 4)) ok = walkSurface(w, head + 8, size, pos + 8, body, changed);
    if (lwo2 && !std::memcmp(head, "CLIP", 4)) ok = walkClip(w, head + 8, size, pos + 8, body, changed);
    if (!ok) return false;
    if (out && changed) {
      out->insert(out->end(), head, head + 4);
      putU32(*out, uint32_t(body.size()));
      out->insert(out->end(), body.begin(), body.end());
      if (body.size() & 1) out->push_back(0);
    } else if (out) {
      out->insert(out->end(), head, in.data() + end);
    }
    pos = end;
  }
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
  Walk w{bytes, nullptr, &pictures, error};
  return walkObject(w, nullptr);
}

bool renameObjectPictures(const std::vector<uint8_t>& bytes, const PictureRenamer& rename, std::vector<uint8_t>& out,
                          std::string& error) {
  Walk w{bytes, &rename, nullptr, error};
  return walkObject(w, &out);
}
