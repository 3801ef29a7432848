#include "scenetool/ngs_document.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "scene/byte_cursor.h"
#include "scene/lws.h"
#include "scene/ngs.h"
#include "scene/ngs_layout.h"
#include "scene/scene.h"
#include "writers/file_util.h"

namespace {

// ---- reading ----

struct In {
  ByteCursor c;
  std::string& error;
  bool fail(const std::string& why) {
    if (error.empty()) error = "NGS: " + why;
    return false;
  }
  bool ended(const std::string& where) { return fail("the image ends inside " + where); }
};

bool readKeys(In& in, NgsKeys& out, int channels, const std::string& where) {
  ByteCursor& c = in.c;
  int n = c.u16le();
  // Each key takes at least three bytes: a count beyond what is left is a lie.
  if (c.failed || n > c.left() / 3) return in.fail("key count of " + where + " is more than the image holds");
  out.keys.clear();
  NgsKey previous;
  for (int i = 0; i < n; i++) {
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
    if (c.failed) return in.ended(where);
    out.keys.push_back(k);
    previous = k;
  }
  out.endBehaviour = c.u8();
  return !c.failed || in.ended(where);
}

int s16(ByteCursor& c) { return static_cast<int16_t>(c.u16le()); }

bool index(In& in, int value, int count, const std::string& where) {
  if (value == -1 || (value >= 0 && value < count)) return true;
  return in.fail(where + " names record " + std::to_string(value) + ", outside its array");
}

// The next subchunk of a record: its identifier, its name and where it is for messages.
// False (with the message) when the image ends before the identifier.
struct Subchunk {
  const uint8_t* id = nullptr;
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
    int result = read(sub.id, sub.at);
    if (result == 0) return false;
    if (result < 0) return in.fail("unknown subchunk " + std::string(sub.name) + " in " + where);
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
      if (length < 1 || text[length - 1] != 0 || std::memchr(text, 0, length) != text + length - 1)
        return in.fail("the object file name of " + where + " is not one zero-ended text");
      o.file.assign(reinterpret_cast<const char*>(text), length - 1);
    } else if (c.is(id, ngs::kNull)) {
    } else if (c.is(id, ngs::kDisplace)) {
      for (float& f : o.displaceA) f = c.f32le();
      for (float& f : o.displaceCentre) f = c.f32le();
      for (float& f : o.displaceB) f = c.f32le();
      o.displaceMode = c.u8();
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
      if (!c.failed && o.morphTarget >= doc.objectCount) return in.fail("the morph target of " + where + " is not an object");
    } else if (c.is(id, ngs::kKeys)) {
      if (!readKeys(in, o.motion, 9, at)) return false;
    } else if (c.is(id, ngs::kParent)) {
      o.parent = s16(c);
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
  NgsWriter w(0, 0, 0, 0);
  w.bytes.clear();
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
  for (const std::string& s : o.order) {
    id(out, s);
    if (s == ngs::kFile) {
      putU16LE(out, static_cast<unsigned>(o.file.size() + 1));
      putBytes(out, o.file.c_str(), o.file.size() + 1);
    } else if (s == ngs::kDisplace) {
      f32s(out, o.displaceA, 3);
      f32s(out, o.displaceCentre, 3);
      f32s(out, o.displaceB, 2);
      out.push_back(static_cast<unsigned char>(o.displaceMode));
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

// ---- from records ----

NgsKeys keysOf(const KeyList& list, int channels) {
  NgsKeys out;
  out.endBehaviour = list.endBehaviour & 0xFF;
  float tcb[3] = {0, 0, 0};
  for (int i = 0; list.keys && i < list.count; i++) {
    const Key& k = list.keys[i];
    NgsKey n;
    n.frame = k.frame;
    n.flags = (channels == 9 ? ngs::kKeyMotionGroups : ngs::kKeyEnvelopeGroups) | (k.linear ? ngs::kKeyLinear : 0);
    float now[3] = {k.tension, k.continuity, k.bias};
    if (std::memcmp(now, tcb, sizeof now) != 0) n.flags |= ngs::kKeyTcb;
    std::memcpy(tcb, now, sizeof now);
    n.tension = k.tension;
    n.continuity = k.continuity;
    n.bias = k.bias;
    for (int c = 0; c < 9; c++) n.values[c] = c < channels ? k.values[c] : (c >= 6 ? 1.0f : 0.0f);
    out.keys.push_back(n);
  }
  return out;
}

// A key list equal to the one a record gets when its image leaves the subchunk out.
bool isDefault(const KeyList& list, int channels) {
  if (!list.keys) return true;
  if (list.count != 1 || list.endBehaviour != 0) return false;
  const Key& k = list.keys[0];
  if (k.frame != 0 || k.linear || k.tension != 0 || k.continuity != 0 || k.bias != 0) return false;
  for (int c = 0; c < channels; c++) {
    float want = channels == 9 && c >= 6 ? 1.0f : 0.0f;
    if (std::memcmp(&k.values[c], &want, 4) != 0) return false;
  }
  return true;
}

bool nonZero(const float* v, int n) {
  for (int i = 0; i < n; i++) {
    uint32_t bits;
    std::memcpy(&bits, &v[i], 4);
    if (bits) return true;
  }
  return false;
}

// The subchunk order of a record: its layout's identifiers that are present, then the other
// present ones in canonical order. present(id) says whether the values need the subchunk;
// always lists those written when the record has no layout.
template <class Need>
std::vector<std::string> orderOf(const LwsLayout& layout, std::span<const char* const> canonical,
                                 const std::vector<std::string>& always, Need need) {
  auto listed = [&](const std::string& s) {
    return std::find(layout.ids.begin(), layout.ids.end(), s) != layout.ids.end();
  };
  auto present = [&](const std::string& s) {
    if (need(s)) return true;
    if (layout.given) return listed(s);
    return std::find(always.begin(), always.end(), s) != always.end();
  };
  std::vector<std::string> order;
  for (const std::string& s : layout.ids)
    if (std::find(canonical.begin(), canonical.end(), s) != canonical.end() && present(s) &&
        std::find(order.begin(), order.end(), s) == order.end())
      order.push_back(s);
  for (const char* s : canonical)
    if (present(s) && std::find(order.begin(), order.end(), s) == order.end()) order.push_back(s);
  return order;
}

}  // namespace

bool readNgsDocument(const Bytes& image, NgsDocument& doc, std::string& error) {
  doc = NgsDocument();
  error.clear();
  In in{ByteCursor(image.data(), static_cast<int32_t>(std::min<size_t>(image.size(), 0x7FFFFFFF))), error};
  ByteCursor& c = in.c;
  const uint8_t* magic = c.take(4);
  if (!magic || std::memcmp(magic, ngs::kMagic, 4) != 0 || c.left() < 8) return in.fail("not an NGS image (no \"NGSC\")");
  doc.objectCount = c.u16le();
  doc.boneCount = c.u16le();
  doc.lightCount = c.u16le();
  doc.cameraCount = c.u16le();
  doc.objects.resize(doc.objectCount);
  doc.bones.resize(doc.boneCount);
  doc.lights.resize(doc.lightCount);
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
    return firstParentLoop(static_cast<int>(records.size()), [&](int i) { return records[static_cast<size_t>(i)].parent; }) >= 0;
  };
  if (loops(doc.objects) || loops(doc.bones)) return in.fail("parent links form a loop");
  return true;
}

Bytes writeNgsDocument(const NgsDocument& doc) {
  NgsWriter w(doc.objectCount, doc.boneCount, doc.lightCount, doc.cameraCount);
  Bytes& out = w.bytes;
  for (const NgsObjectRecord& o : doc.objects) writeObject(out, o);
  for (const NgsBoneRecord& b : doc.bones) writeBone(out, b);
  for (const NgsLightRecord& l : doc.lights) writeLight(out, l);
  if (doc.hasCamera) writeCamera(out, doc.camera);
  if (doc.hasOptions) w.options(doc.firstFrame, doc.lastFrame, doc.framesPerSecond, doc.ambient[0], doc.ambient[1],
                                doc.ambient[2]);
  return out;
}

bool ngsDocumentFromScene(const Scene& s, const LwsNgsInfo& info, NgsDocument& doc, std::string& error) {
  doc = NgsDocument();
  error.clear();
  if (info.objectFiles.size() != static_cast<size_t>(s.objectCount) ||
      info.objects.size() != static_cast<size_t>(s.objectCount) || info.lights.size() != static_cast<size_t>(s.lightCount) ||
      info.bones.size() != static_cast<size_t>(s.boneCount)) {
    error = "NGS: the scene's records and their layouts do not match";
    return false;
  }
  doc.objectCount = s.objectCount;
  doc.boneCount = s.boneCount;
  doc.lightCount = s.lightCount;
  doc.cameraCount = info.headerCameras >= 0 ? std::max(info.headerCameras, s.cameraCount > 1 ? s.cameraCount : 0)
                                            : s.cameraCount;
  auto objectIndex = [&](const SceneObject* o) { return o ? static_cast<int>(o - s.objects) : -1; };
  for (int i = 0; i < s.objectCount; i++) {
    const SceneObject& so = s.objects[i];
    NgsObjectRecord o;
    o.file = info.objectFiles[i];
    for (int c = 0; c < 3; c++) {
      o.displaceA[c] = so.displaceA[c];
      o.displaceCentre[c] = so.displaceCentre[c];
      o.pivot[c] = so.pivot[c];
    }
    o.displaceB[0] = so.displaceB[0];
    o.displaceB[1] = so.displaceB[1];
    o.displaceMode = so.displaceAxis;
    o.displaceAmplitude = keysOf(so.displaceEnvelope, 1);
    o.dissolve = keysOf(so.dissolve, 1);
    o.boneCount = so.boneCount;
    o.boneFalloff = so.boneFalloff;
    o.morph = keysOf(so.morphEnvelope, 1);
    o.morphTarget = so.morphTarget;
    o.morphOption = so.morphOption;
    o.motion = keysOf(so.motion, 9);
    o.parent = objectIndex(so.parent);
    o.optionBits = so.optionBits;
    o.flags = (so.radialDisplace ? ngs::kObjectRadialRipple : 0) | (so.heightField ? ngs::kObjectHeightField : 0) |
              (so.optionC ? ngs::kObjectDissolveDrawing : 0);
    bool isNull = o.file.empty();
    const char* fileOrNull = isNull ? ngs::kNull : ngs::kFile;
    o.order = orderOf(info.objects[i], ngs::kObjectFields, {fileOrNull, ngs::kKeys}, [&](const std::string& id) {
      if (id == ngs::kFile) return !isNull;
      if (id == ngs::kNull) return false;
      if (id == ngs::kDisplace) return so.displaceEnvelope.keys != nullptr;
      if (id == ngs::kDissolve) return so.hasDissolve != 0;
      if (id == ngs::kPivot) return nonZero(so.pivot, 3);
      if (id == ngs::kBoneBinding) return so.boneCount != 0 || so.boneFalloff != 0;
      if (id == ngs::kMorph) return so.morphActive != 0;
      if (id == ngs::kKeys) return !isDefault(so.motion, 9);
      if (id == ngs::kParent) return so.parent != nullptr;
      return so.optionBits != 0 || o.flags != 0;  // OOPT
    });
    doc.objects.push_back(o);
  }
  for (int i = 0; i < s.boneCount; i++) {
    const Bone& sb = s.bones[i];
    NgsBoneRecord b;
    b.motion = keysOf(sb.motion, 9);
    b.parent = sb.parent ? static_cast<int>(sb.parent - s.bones) : -1;
    for (int c = 0; c < 3; c++) {
      b.restPosition[c] = sb.restPosition[c];
      b.restRotation[c] = sb.restRotation[c];
    }
    b.restLength = sb.restLength;
    b.strength = sb.strength;
    b.scaleFlag = sb.scaleStrength;
    b.order = orderOf(info.bones[i], ngs::kBoneFields, {ngs::kBoneOptions, ngs::kKeys}, [&](const std::string& id) {
      if (id == ngs::kKeys) return !isDefault(sb.motion, 9);
      if (id == ngs::kParent) return sb.parent != nullptr;
      return nonZero(sb.restPosition, 3) || nonZero(sb.restRotation, 3) || sb.restLength != 1 || sb.strength != 1 ||
             sb.scaleStrength != 0;
    });
    doc.bones.push_back(b);
  }
  for (int i = 0; i < s.lightCount; i++) {
    const Light& sl = s.lights[i];
    NgsLightRecord l;
    l.parent = objectIndex(sl.parent);
    l.target = objectIndex(sl.target);
    l.falloffRange = sl.falloffRange;
    l.edgeAngle = sl.edgeAngle;
    l.cone = keysOf(sl.coneAngle, 1);
    l.motion = keysOf(sl.motion, 9);
    l.flareFlags = sl.flareFlags & 0xFFFF;
    l.flareIntensity = sl.flareIntensity;
    l.ringSize = sl.ringSize;
    for (int c = 0; c < 3; c++) {
      l.ringColour[c] = sl.ringColour[c];
      l.colour[c] = sl.colour[c];
    }
    if (sl.type < 0 || sl.type > 255) {
      error = "NGS: light " + std::to_string(i) + " has a type an NGS image cannot hold";
      return false;
    }
    l.type = sl.type;
    l.flags = (sl.lightOptionA ? ngs::kLightOptionA : 0) | (sl.noLookupTable ? ngs::kLightNoLookupTable : 0) |
              (sl.lightOptionB ? ngs::kLightOptionB : 0);
    l.intensity = keysOf(sl.intensity, 1);
    if (sl.hasParticles && sl.particles) {
      l.particleLifetime = sl.particles->lifetime;
      l.particleDrift = sl.particles->driftObject ? objectIndex(sl.particles->driftObject) : 0xFFFF;
    }
    l.order = orderOf(info.lights[i], ngs::kLightFields, {ngs::kLightOptions, ngs::kKeys},
                      [&](const std::string& id) {
                        if (id == ngs::kParentTarget) return sl.parent != nullptr || sl.target != nullptr;
                        if (id == ngs::kFalloff) return sl.hasFalloff != 0;
                        if (id == ngs::kCone) return sl.edgeAngle != 0 || !isDefault(sl.coneAngle, 1);
                        if (id == ngs::kKeys) return !isDefault(sl.motion, 9);
                        if (id == ngs::kFlare) return sl.hasFlare != 0;
                        if (id == ngs::kParticles) return sl.hasParticles != 0;
                        return sl.type != 0 || l.flags != 0 || nonZero(sl.colour, 3) || !isDefault(sl.intensity, 1);
                      });
    doc.lights.push_back(l);
  }
  const Camera& sc = s.cameras[0];
  doc.camera.parent = objectIndex(sc.parent);
  doc.camera.target = objectIndex(sc.target);
  doc.camera.motion = keysOf(sc.motion, 9);
  doc.camera.zoom = keysOf(sc.zoom, 1);
  doc.camera.order = orderOf(info.camera, ngs::kCameraFields, {ngs::kKeys, ngs::kZoom}, [&](const std::string& id) {
    if (id == ngs::kParentTarget) return sc.parent != nullptr || sc.target != nullptr;
    if (id == ngs::kKeys) return !isDefault(sc.motion, 9);
    return !isDefault(sc.zoom, 1);
  });
  // A layout without subchunks for a camera at its defaults: the image had no camera chunk.
  doc.hasCamera = !(info.camera.given && doc.camera.order.empty());
  doc.hasOptions = true;
  doc.firstFrame = s.firstFrame;
  doc.lastFrame = s.lastFrame;
  doc.framesPerSecond = s.framesPerSecond;
  for (int c = 0; c < 3; c++) doc.ambient[c] = s.ambient[c];
  return true;
}
