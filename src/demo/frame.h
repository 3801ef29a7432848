// A view of a 32-bit frame: pixels 0x00RRGGBB (bytes blue, green, red, unused), rows top to
// bottom, each row exactly width pixels long.
#pragma once
#include <cstdint>

struct FrameBuffer {
  uint32_t* pixels;
  int width;
  int height;
};
