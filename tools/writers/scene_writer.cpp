/*
 * Emits the engine's little-endian scene formats. NgsWriter appends to its public bytes vector:
 * the constructor writes the magic and the four element counts, and its chained methods append
 * identifiers, numbers, text and key lists in whatever order they are called. The caller therefore
 * has to produce a valid chunk sequence itself. writeMeta and writeVisibility each build a whole
 * file in one call.
 */
#include "writers/scene_writer.h"

#include "scene/ngs_layout.h"
#include "writers/file_util.h"

NgsKeys ngsConstant(float value) {
  NgsKeys k;
  NgsKey key;
  // The envelope group flags choose which value groups keys() writes; only values[0] is set here.
  key.flags = ngs::kKeyEnvelopeGroups;
  key.values[0] = value;
  k.keys.push_back(key);
  return k;
}

NgsKeys ngsStill(float x, float y, float z) {
  // Keeps the default motion flags and the last six default values (three zeros, then three ones),
  // replacing only the first three.
  NgsKeys k;
  NgsKey key;
  key.values[0] = x;
  key.values[1] = y;
  key.values[2] = z;
  k.keys.push_back(key);
  return k;
}

NgsWriter::NgsWriter(int objects, int bones, int lights, int cameras) {
  putBytes(bytes, ngs::kMagic, 4);
  putU16LE(bytes, objects);
  putU16LE(bytes, bones);
  putU16LE(bytes, lights);
  putU16LE(bytes, cameras);
}

NgsWriter& NgsWriter::chunk(const char* four, int subchunks) {
  putBytes(bytes, four, 4);
  putU16LE(bytes, subchunks);
  return *this;
}
NgsWriter& NgsWriter::id(const char* four) {
  putBytes(bytes, four, 4);
  return *this;
}
NgsWriter& NgsWriter::u8(int v) {
  bytes.push_back(static_cast<unsigned char>(v));
  return *this;
}
NgsWriter& NgsWriter::u16(int v) {
  putU16LE(bytes, static_cast<unsigned>(v));
  return *this;
}
NgsWriter& NgsWriter::f32(float v) {
  putF32LE(bytes, v);
  return *this;
}
NgsWriter& NgsWriter::floats(std::initializer_list<float> values) {
  for (float v : values) putF32LE(bytes, v);
  return *this;
}
NgsWriter& NgsWriter::text(const std::string& s) {
  // The stored length counts the terminating zero: "a.lwo" stores 6, then six bytes.
  putU16LE(bytes, static_cast<unsigned>(s.size() + 1));
  putBytes(bytes, s.c_str(), s.size() + 1);
  return *this;
}

namespace {
void keys(Bytes& out, const NgsKeys& k, int channels) {
  putU16LE(out, static_cast<unsigned>(k.keys.size()));
  for (const NgsKey& key : k.keys) {
    putU16LE(out, key.frame);
    out.push_back(static_cast<unsigned char>(key.flags));
    // Tension, continuity and bias are written only for keys whose flags include the TCB bit.
    if (key.flags & ngs::kKeyTcb) {
      putF32LE(out, key.tension);
      putF32LE(out, key.continuity);
      putF32LE(out, key.bias);
    }
    // For each value group whose flag bit is set, that group's values are written starting at
    // values[3 * g]; the group count and values per group come from the channel count, 9 for a
    // motion and 1 for an envelope.
    for (int g = 0; g < ngs::keyGroups(channels); g++)
      if (key.flags & (ngs::kKeyFirstGroup << g))
        for (int i = 0; i < ngs::keyGroupValues(channels); i++) putF32LE(out, key.values[3 * g + i]);
  }
  // The end-behaviour byte follows the last key and closes the list.
  out.push_back(static_cast<unsigned char>(k.endBehaviour));
}
}  // namespace

NgsWriter& NgsWriter::motion(const NgsKeys& k) {
  keys(bytes, k, 9);
  return *this;
}
NgsWriter& NgsWriter::envelope(const NgsKeys& k) {
  keys(bytes, k, 1);
  return *this;
}

NgsWriter& NgsWriter::options(int firstFrame, int lastFrame, float fps, float red, float green, float blue) {
  id(ngs::kOptions);
  putU16LE(bytes, firstFrame);
  putU16LE(bytes, lastFrame);
  floats({fps, red, green, blue});
  return *this;
}

Bytes writeMeta(const std::vector<Bytes>& images) {
  Bytes out;
  putBytes(out, "META", 4);
  for (const Bytes& image : images) {
    putU32LE(out, static_cast<unsigned>(image.size()));
    out.insert(out.end(), image.begin(), image.end());
  }
  return out;
}

Bytes writeVisibility(const std::vector<std::vector<VisibilityRecord>>& tables) {
  Bytes out;
  // The table count comes first; each table is its records ended by 0xFFFFFFFF, so an empty table
  // is just that marker.
  putU32LE(out, static_cast<unsigned>(tables.size()));
  for (const auto& table : tables) {
    for (const VisibilityRecord& r : table) {
      putU32LE(out, static_cast<unsigned>(r.object));
      // The polygon flags follow the object number directly, with no count of their own.
      out.insert(out.end(), r.polygonFlags.begin(), r.polygonFlags.end());
    }
    putU32LE(out, 0xFFFFFFFFu);
  }
  return out;
}
