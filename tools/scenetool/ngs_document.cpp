/*
 * Reads an NGS scene image into an NgsDocument and writes one back. readNgsDocument checks the
 * magic, reads four record counts, then walks chunks and hands each object, bone, light and camera
 * chunk to its reader. Each reader takes subchunks in the order they come and records that order
 * in the record. writeNgsDocument starts from an NgsWriter header and replays each record's order,
 * so an image read and written back keeps its subchunk sequence. The In wrapper carries the cursor
 * and the first error message, and every reader returns false as soon as that message is set.
 */
#include "scenetool/ngs_document.h"

#include <algorithm>
#include <cstring>

#include "scene/byte_cursor.h"
#include "scene/ngs.h"
#include "scene/ngs_layout.h"
#include "writers/file_util.h"

namespace {

// ---- reading ----

struct In {
  ByteCursor c;
  std::string& error;
  // Only the first message is kept, so an outer caller failing afterwards cannot replace the
  // inner, more precise cause.
  bool fail(const std::string& why) {
    if (error.empty()) error = "NGS: " + why;
    return false;
  }
  bool ended(const std::string& where) { return fail("the image ends inside " + where); }
};

bool readKeys(In& in, NgsKeys& out, int channels, const std::string& where) {
  ByteCursor& c = in.c;
  // Each key needs at least a 16-bit frame and a flag byte. Example: with 10 bytes left, a count
  // of 4 is refused because 10 / 3 = 3.
  int n = c.u16le();
  // Each key takes at least three bytes: a count beyond what is left is a lie.
  if (c.failed || n > c.left() / 3) return in.fail("key count of " + where + " is more than the image holds");
  out.keys.clear();
  NgsKey previous;
  for (int i = 0; i < n; i++) {
    // Keys are delta-coded: each starts as a copy of the previous one, so TCB values and value
    // groups its flags leave out keep the previous key's values.
    NgsKey k = previous;
    k.frame = c.u16le();
    k.flags = c.u8();
    if (k.flags & ngs::kKeyTcb) {
      k.tension = c.f32le();
      k.continuity = c.f32le();
      k.bias = c.f32le();
    }
    for (int g = 0; g < ngs::keyGroups(channels); g++)
      if (k.flags & (ngs::kKeyFirstGroup << g))
        for (int v = 0; v < ngs::keyGroupValues(channels); v++) k.values[3 * g + v] = c.f32le();
    // Truncation is tested once per key, after all of its fields.
    if (c.failed) return in.ended(where);
    out.keys.push_back(k);
    previous = k;
  }
  out.endBehaviour = c.u8();
  // True when the read held; otherwise it sets the "ends inside" message and gives false.
  return !c.failed || in.ended(where);
}

// Reinterprets the u16 as signed, so 0xFFFF reads as -1, the "no record" value that index()
// accepts.
int s16(ByteCursor& c) { return static_cast<int16_t>(c.u16le()); }

bool index(In& in, int value, int count, const std::string& where) {
  // With count 3, the values -1, 0, 1 and 2 pass, while 3 or -2 fail.
  if (value == -1 || (value >= 0 && value < count)) return true;
  return in.fail(where + " names record " + std::to_string(value) + ", outside its array");
}

// The next subchunk of a record: its identifier, its name and where it is for messages.
// False (with the message) when the image ends before the identifier.
struct Subchunk {
  const uint8_t* id = nullptr;
  // The four identifier bytes plus a zero, so the identifier can be used as text in messages.
  char name[5] = {0};
  std::string at;
};

bool takeSubchunk(In& in, const std::string& where, Subchunk& s) {
  s.id = in.c.take(4);
  if (!s.id) return in.ended(where);
  std::memcpy(s.name, s.id, 4);
  s.at = std::string(s.name) + " of " + where;
  return true;
}

bool noteSubchunk(In& in, std::vector<std::string>& order, const char* id, const std::string& where) {
  std::string s(id, 4);
  // The same identifier twice in one record is refused, since order records each identifier only
  // once.
  if (std::find(order.begin(), order.end(), s) != order.end()) return in.fail("subchunk " + s + " twice in " + where);
  order.push_back(s);
  return true;
}

// Reads a record's subchunk count and its subchunks, each allowed once (its order kept for
// writing back). read(id, at) reads one subchunk's fields: 1 when read, 0 when it failed (the
// message is set), -1 for an identifier the record does not have.
template <class Read>
bool readSubchunks(In& in, std::vector<std::string>& order, const std::string& where, Read read) {
  ByteCursor& c = in.c;
  int n = c.u16le();
  for (int i = 0; i < n; i++) {
    Subchunk sub;
    if (!takeSubchunk(in, where, sub)) return false;
    if (!noteSubchunk(in, order, sub.name, where)) return false;
    // The lambdas return the bool results of fail, ended and the key readers, which convert to 0.
    int result = read(sub.id, sub.at);
    if (result == 0) return false;
    if (result < 0) return in.fail("unknown subchunk " + std::string(sub.name) + " in " + where);
    // Catches fixed-size fields that ran past the end, which the lambdas read without checking.
    if (c.failed) return in.ended(sub.at);
  }
  return !c.failed || in.ended(where);
}

bool readObject(In& in, NgsDocument& doc, NgsObjectRecord& o, const std::string& where) {
  ByteCursor& c = in.c;
  return readSubchunks(in, o.order, where, [&](const uint8_t* id, const std::string& at) -> int {
    if (c.is(id, ngs::kFile)) {
      int length = c.u16le();
      const uint8_t* text = c.take(length);
      if (!text) return in.ended(at);
      // The length counts the terminating zero, and the only zero must be the last byte. Example:
      // length 6 holding "a.lwo" and a zero passes, while a zero in the middle fails.
      if (length < 1 || text[length - 1] != 0 || std::memchr(text, 0, length) != text + length - 1)
        return in.fail("the object file name of " + where + " is not one zero-ended text");
      o.file.assign(reinterpret_cast<const char*>(text), length - 1);
    } else if (c.is(id, ngs::kNull)) {
    } else if (c.is(id, ngs::kDisplace)) {
      for (float& f : o.displaceA) f = c.f32le();
      for (float& f : o.displaceCentre) f = c.f32le();
      for (float& f : o.displaceB) f = c.f32le();
      o.displaceAxis = c.u8();
      if (!readKeys(in, o.displaceAmplitude, 1, at)) return false;
    } else if (c.is(id, ngs::kDissolve)) {
      if (!readKeys(in, o.dissolve, 1, at)) return false;
    } else if (c.is(id, ngs::kPivot)) {
      for (float& f : o.pivot) f = c.f32le();
    } else if (c.is(id, ngs::kBoneBinding)) {
      o.boneCount = c.u16le();
      o.boneFalloff = c.u8();
    } else if (c.is(id, ngs::kMorph)) {
      if (!readKeys(in, o.morph, 1, at)) return false;
      o.morphTarget = c.u16le();
      o.morphOption = c.u8();
      // Checked against the header count, not against objects read so far, so a later object can
      // be named.
      if (!c.failed && o.morphTarget >= doc.objectCount) return in.fail("the morph target of " + where + " is not an object");
    } else if (c.is(id, ngs::kKeys)) {
      if (!readKeys(in, o.motion, 9, at)) return false;
    } else if (c.is(id, ngs::kParent)) {
      o.parent = s16(c);
      // Also checked against the header count, so a parent may be a later object; loops are caught
      // after all chunks are read.
      if (!c.failed && !index(in, o.parent, doc.objectCount, at)) return false;
    } else if (c.is(id, ngs::kObjectOptions)) {
      o.optionBits = c.u8();
      o.flags = c.u8();
    } else {
      return -1;
    }
    return 1;
  });
}

bool readParentTarget(In& in, NgsDocument& doc, int& parent, int& target, const std::string& at) {
  parent = s16(in.c);
  target = s16(in.c);
  // Both values are read before checking, so a truncated image is reported as ending rather than
  // as a bad index.
  if (in.c.failed) return in.ended(at);
  return index(in, parent, doc.objectCount, at) && index(in, target, doc.objectCount, at);
}

bool readCamera(In& in, NgsDocument& doc, NgsCameraRecord& cam) {
  ByteCursor& c = in.c;
  int n = c.u16le();
  const std::string where = "the camera";
  for (int i = 0; i < n; i++) {
    Subchunk sub;
    if (!takeSubchunk(in, where, sub)) return false;
    const uint8_t* id = sub.id;
    const char* name = sub.name;
    const std::string& at = sub.at;
    // Every camera chunk fills the same camera: a later one overwrites the fields it gives.
    if (std::find(cam.order.begin(), cam.order.end(), name) == cam.order.end()) cam.order.push_back(name);
    if (c.is(id, ngs::kParentTarget)) {
      if (!readParentTarget(in, doc, cam.parent, cam.target, at)) return false;
    } else if (c.is(id, ngs::kKeys)) {
      if (!readKeys(in, cam.motion, 9, at)) return false;
    } else if (c.is(id, ngs::kZoom)) {
      if (!readKeys(in, cam.zoom, 1, at)) return false;
    } else {
      // Unknown identifiers are refused here directly, because this reader does not use
      // readSubchunks.
      return in.fail("unknown subchunk " + std::string(name) + " in " + where);
    }
  }
  return !c.failed || in.ended(where);
}

bool readBone(In& in, NgsDocument& doc, NgsBoneRecord& b, const std::string& where) {
  ByteCursor& c = in.c;
  return readSubchunks(in, b.order, where, [&](const uint8_t* id, const std::string& at) -> int {
    if (c.is(id, ngs::kKeys)) {
      if (!readKeys(in, b.motion, 9, at)) return false;
    } else if (c.is(id, ngs::kParent)) {
      b.parent = s16(c);
      if (!c.failed && !index(in, b.parent, doc.boneCount, at)) return false;
    } else if (c.is(id, ngs::kBoneOptions)) {
      for (float& f : b.restPosition) f = c.f32le();
      for (float& f : b.restRotation) f = c.f32le();
      b.restLength = c.f32le();
      b.strength = c.f32le();
      b.scaleFlag = c.u8();
    } else {
      return -1;
    }
    return 1;
  });
}

bool readLight(In& in, NgsDocument& doc, NgsLightRecord& l, const std::string& where) {
  ByteCursor& c = in.c;
  return readSubchunks(in, l.order, where, [&](const uint8_t* id, const std::string& at) -> int {
    if (c.is(id, ngs::kParentTarget)) {
      if (!readParentTarget(in, doc, l.parent, l.target, at)) return false;
    } else if (c.is(id, ngs::kFalloff)) {
      l.falloffRange = c.f32le();
    } else if (c.is(id, ngs::kCone)) {
      l.edgeAngle = c.f32le();
      if (!readKeys(in, l.cone, 1, at)) return false;
    } else if (c.is(id, ngs::kKeys)) {
      if (!readKeys(in, l.motion, 9, at)) return false;
    } else if (c.is(id, ngs::kFlare)) {
      l.flareFlags = c.u16le();
      l.flareIntensity = c.f32le();
      l.ringSize = c.f32le();
      for (int& v : l.ringColour) v = c.u8();
    } else if (c.is(id, ngs::kLightOptions)) {
      l.type = c.u8();
      l.flags = c.u8();
      for (float& f : l.colour) f = c.f32le();
      if (!readKeys(in, l.intensity, 1, at)) return false;
    } else if (c.is(id, ngs::kParticles)) {
      l.particleLifetime = c.f32le();
      l.particleDrift = c.u16le();
      // 0xFFFF means no drift object; any other value must be below the header's object count.
      if (!c.failed && l.particleDrift != 0xFFFF && l.particleDrift >= doc.objectCount)
        return in.fail("the drift object of " + where + " is not an object");
    } else {
      return -1;
    }
    return 1;
  });
}

// ---- writing ----

void keys(Bytes& out, const NgsKeys& k, int channels) {
  // A throwaway writer is used for its key encoders only. Clearing its header bytes leaves just
  // the encoded keys to append.
  NgsWriter w(0, 0, 0, 0);
  w.bytes.clear();
  // Nine channels are written as motion keys, and any other count as an envelope.
  if (channels == 9) w.motion(k);
  else w.envelope(k);
  out.insert(out.end(), w.bytes.begin(), w.bytes.end());
}

void id(Bytes& out, const std::string& four) { putBytes(out, four.data(), 4); }
void f32s(Bytes& out, const float* v, int n) {
  for (int i = 0; i < n; i++) putF32LE(out, v[i]);
}
void chunkHead(Bytes& out, const char* four, size_t subchunks) {
  putBytes(out, four, 4);
  putU16LE(out, static_cast<unsigned>(subchunks));
}

void writeObject(Bytes& out, const NgsObjectRecord& o) {
  chunkHead(out, ngs::kObject, o.order.size());
  // Only subchunks listed in order are written, so fields of a record with an empty order are
  // dropped and just the chunk head remains.
  for (const std::string& s : o.order) {
    id(out, s);
    if (s == ngs::kFile) {
      // The length includes the terminating zero, which the reader requires.
      putU16LE(out, static_cast<unsigned>(o.file.size() + 1));
      putBytes(out, o.file.c_str(), o.file.size() + 1);
    } else if (s == ngs::kDisplace) {
      f32s(out, o.displaceA, 3);
      f32s(out, o.displaceCentre, 3);
      f32s(out, o.displaceB, 2);
      out.push_back(static_cast<unsigned char>(o.displaceAxis));
      keys(out, o.displaceAmplitude, 1);
    } else if (s == ngs::kDissolve) {
      keys(out, o.dissolve, 1);
    } else if (s == ngs::kPivot) {
      f32s(out, o.pivot, 3);
    } else if (s == ngs::kBoneBinding) {
      putU16LE(out, static_cast<unsigned>(o.boneCount));
      out.push_back(static_cast<unsigned char>(o.boneFalloff));
    } else if (s == ngs::kMorph) {
      keys(out, o.morph, 1);
      putU16LE(out, static_cast<unsigned>(o.morphTarget));
      out.push_back(static_cast<unsigned char>(o.morphOption));
    } else if (s == ngs::kKeys) {
      keys(out, o.motion, 9);
    } else if (s == ngs::kParent) {
      // A parent of -1 is written as 0xFFFF, which s16 reads back as -1.
      putU16LE(out, static_cast<unsigned>(o.parent) & 0xFFFF);
    } else if (s == ngs::kObjectOptions) {
      out.push_back(static_cast<unsigned char>(o.optionBits));
      out.push_back(static_cast<unsigned char>(o.flags));
    }
  }
}

void writeBone(Bytes& out, const NgsBoneRecord& b) {
  chunkHead(out, ngs::kBone, b.order.size());
  for (const std::string& s : b.order) {
    id(out, s);
    if (s == ngs::kKeys) keys(out, b.motion, 9);
    else if (s == ngs::kParent) putU16LE(out, static_cast<unsigned>(b.parent) & 0xFFFF);
    else if (s == ngs::kBoneOptions) {
      f32s(out, b.restPosition, 3);
      f32s(out, b.restRotation, 3);
      putF32LE(out, b.restLength);
      putF32LE(out, b.strength);
      out.push_back(static_cast<unsigned char>(b.scaleFlag));
    }
  }
}

void writeLight(Bytes& out, const NgsLightRecord& l) {
  chunkHead(out, ngs::kLight, l.order.size());
  for (const std::string& s : l.order) {
    id(out, s);
    if (s == ngs::kParentTarget) {
      putU16LE(out, static_cast<unsigned>(l.parent) & 0xFFFF);
      putU16LE(out, static_cast<unsigned>(l.target) & 0xFFFF);
    } else if (s == ngs::kFalloff) {
      putF32LE(out, l.falloffRange);
    } else if (s == ngs::kCone) {
      putF32LE(out, l.edgeAngle);
      keys(out, l.cone, 1);
    } else if (s == ngs::kKeys) {
      keys(out, l.motion, 9);
    } else if (s == ngs::kFlare) {
      putU16LE(out, static_cast<unsigned>(l.flareFlags));
      putF32LE(out, l.flareIntensity);
      putF32LE(out, l.ringSize);
      for (int v : l.ringColour) out.push_back(static_cast<unsigned char>(v));
    } else if (s == ngs::kLightOptions) {
      out.push_back(static_cast<unsigned char>(l.type));
      out.push_back(static_cast<unsigned char>(l.flags));
      f32s(out, l.colour, 3);
      keys(out, l.intensity, 1);
    } else if (s == ngs::kParticles) {
      putF32LE(out, l.particleLifetime);
      putU16LE(out, static_cast<unsigned>(l.particleDrift));
    }
  }
}

void writeCamera(Bytes& out, const NgsCameraRecord& cam) {
  // A camera read from several chunks is written back as one chunk holding their merged fields.
  chunkHead(out, ngs::kCamera, cam.order.size());
  for (const std::string& s : cam.order) {
    id(out, s);
    if (s == ngs::kParentTarget) {
      putU16LE(out, static_cast<unsigned>(cam.parent) & 0xFFFF);
      putU16LE(out, static_cast<unsigned>(cam.target) & 0xFFFF);
    } else if (s == ngs::kKeys) {
      keys(out, cam.motion, 9);
    } else if (s == ngs::kZoom) {
      keys(out, cam.zoom, 1);
    }
  }
}

}  // namespace

bool readNgsDocument(const Bytes& image, NgsDocument& doc, std::string& error) {
  doc = NgsDocument();
  error.clear();
  // The cursor takes an int32 length, so an image larger than 0x7FFFFFFF bytes is read only up to
  // that size.
  In in{ByteCursor(image.data(), static_cast<int32_t>(std::min<size_t>(image.size(), 0x7FFFFFFF))), error};
  ByteCursor& c = in.c;
  const uint8_t* magic = c.take(4);
  // Eight bytes must follow the magic for the four 16-bit counts.
  if (!magic || std::memcmp(magic, ngs::kMagic, 4) != 0 || c.left() < 8) return in.fail("not an NGS image (no \"NGSC\")");
  doc.objectCount = c.u16le();
  doc.boneCount = c.u16le();
  doc.lightCount = c.u16le();
  doc.cameraCount = c.u16le();
  doc.objects.resize(doc.objectCount);
  doc.bones.resize(doc.boneCount);
  // No camera array is sized: cameraCount is kept only for writing back, and every camera chunk
  // fills the single doc.camera.
  doc.lights.resize(doc.lightCount);
  // Chunks of each kind fill records in file order. Fewer chunks than announced leave the
  // remaining records default-constructed.
  size_t nextObject = 0, nextBone = 0, nextLight = 0;
  while (!c.atEnd()) {
    const uint8_t* id = c.take(4);
    if (!id) return in.ended("a chunk identifier");
    auto more = [&](const char* what) { return in.fail(std::string("more ") + what + " chunks than the header announced"); };
    if (c.is(id, ngs::kObject)) {
      if (nextObject >= doc.objects.size()) return more("OBJ");
      size_t k = nextObject++;
      if (!readObject(in, doc, doc.objects[k], "object " + std::to_string(k))) return false;
    } else if (c.is(id, ngs::kBone)) {
      if (nextBone >= doc.bones.size()) return more("BONE");
      size_t k = nextBone++;
      if (!readBone(in, doc, doc.bones[k], "bone " + std::to_string(k))) return false;
    } else if (c.is(id, ngs::kLight)) {
      if (nextLight >= doc.lights.size()) return more("LITE");
      size_t k = nextLight++;
      if (!readLight(in, doc, doc.lights[k], "light " + std::to_string(k))) return false;
    } else if (c.is(id, ngs::kCamera)) {
      doc.hasCamera = true;
      if (!readCamera(in, doc, doc.camera)) return false;
    } else if (c.is(id, ngs::kOptions)) {
      doc.hasOptions = true;
      doc.firstFrame = c.u16le();
      doc.lastFrame = c.u16le();
      doc.framesPerSecond = c.f32le();
      for (float& f : doc.ambient) f = c.f32le();
      if (c.failed) return in.ended("OPTI");
    } else {
      char name[5] = {0};
      std::memcpy(name, id, 4);
      return in.fail("unknown chunk \"" + std::string(name) + "\"");
    }
  }
  // Parent links must end (the engine refuses a loop as well).
  auto loops = [](auto& records) {
    // firstParentLoop gives a non-negative index when following parent links revisits a record.
    return firstParentLoop(static_cast<int>(records.size()), [&](int i) { return records[static_cast<size_t>(i)].parent; }) >= 0;
  };
  if (loops(doc.objects) || loops(doc.bones)) return in.fail("parent links form a loop");
  return true;
}

Bytes writeNgsDocument(const NgsDocument& doc) {
  // The header counts come from the document's fields, not from the sizes of its record vectors.
  NgsWriter w(doc.objectCount, doc.boneCount, doc.lightCount, doc.cameraCount);
  Bytes& out = w.bytes;
  for (const NgsObjectRecord& o : doc.objects) writeObject(out, o);
  for (const NgsBoneRecord& b : doc.bones) writeBone(out, b);
  for (const NgsLightRecord& l : doc.lights) writeLight(out, l);
  // Camera and options are written only when the image they were read from had them.
  if (doc.hasCamera) writeCamera(out, doc.camera);
  if (doc.hasOptions) w.options(doc.firstFrame, doc.lastFrame, doc.framesPerSecond, doc.ambient[0], doc.ambient[1],
                                doc.ambient[2]);
  return out;
}
