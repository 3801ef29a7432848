// Writers of the system's own scene formats: NGS scene images (built chunk by chunk), META
// files that bundle several scene images, and visibility files. Little-endian throughout.
#pragma once
#include <string>
#include <vector>

#include "scene/ngs_layout.h"

using Bytes = std::vector<unsigned char>;

// One key of a motion (nine values) or an envelope (the first value); flags are the key flags
// of scene/ngs_layout.h (an envelope has only the first value group).
struct NgsKey {
  int frame = 0;
  int flags = ngs::kKeyMotionGroups;
  float tension = 0, continuity = 0, bias = 0;
  float values[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
};
struct NgsKeys {
  std::vector<NgsKey> keys;
  int endBehaviour = 0;
};
// A constant envelope / a motion at rest, one key at frame 0.
NgsKeys ngsConstant(float value);
NgsKeys ngsStill(float x, float y, float z);

class NgsWriter {
 public:
  Bytes bytes;
  NgsWriter(int objects, int bones, int lights, int cameras);
  // A chunk identifier followed by its u16 subchunk count ("OBJ ", "CAM ", "BONE", "LITE").
  NgsWriter& chunk(const char* id, int subchunks);
  NgsWriter& id(const char* four);
  NgsWriter& u8(int v);
  NgsWriter& u16(int v);
  NgsWriter& f32(float v);
  NgsWriter& floats(std::initializer_list<float> values);
  // u16 length and the text with its terminating zero ("FILE").
  NgsWriter& text(const std::string& s);
  NgsWriter& motion(const NgsKeys& keys);
  NgsWriter& envelope(const NgsKeys& keys);
  // "OPTI": first and last frame, frames per second, ambient red, green, blue.
  NgsWriter& options(int firstFrame, int lastFrame, float fps, float red, float green, float blue);
};

// "META", then each image preceded by its u32 length.
Bytes writeMeta(const std::vector<Bytes>& images);

// One table per 8 frames: the listed objects with their per-polygon flags (empty for an
// object without polygons).
struct VisibilityRecord {
  int object;
  std::vector<unsigned char> polygonFlags;
};
Bytes writeVisibility(const std::vector<std::vector<VisibilityRecord>>& tables);
