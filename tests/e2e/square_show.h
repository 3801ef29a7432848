// The pieces of a small meta-scene show: one square textured with a one-row grey picture, lit
// by one light, and the NGS scene that holds it, shared by the end-to-end tests.
#pragma once

#include <cstdint>
#include <vector>

#include "test_util.h"
#include "writers/image_writers.h"
#include "writers/lwo_writer.h"
#include "writers/scene_writer.h"

inline Bytes lwoSub(const char* id, const Bytes& data) {
  Bytes out;
  lwoSubchunk(out, id, data);
  return out;
}

// A scene of one textured square and one light, frames firstFrame..100 at 25 per second.
inline Bytes squareScene(int firstFrame) {
  NgsWriter w(1, 0, 1, 1);
  w.chunk("OBJ ", 1).id("FILE").text("square.lwo");
  w.chunk("LITE", 1).id("LOPT").u8(0).u8(0).floats({255, 255, 255}).envelope(ngsConstant(1));
  w.options(firstFrame, 100, 25, 0, 0, 0);
  return w.bytes;
}

// A 256 x 1 picture of one grey.
inline Bytes greyPicture(uint8_t grey) {
  std::vector<uint8_t> pixels(256, 3), palette(1024, grey);
  Bytes bmp;
  writeBmp8(bmp, 256, 1, pixels.data(), palette.data(), 256);
  return bmp;
}

// square.lwo (a unit square mapped with pic.bmp) and pic.bmp of the given grey.
inline void writeSquareObject(const TempDir& dir, uint8_t grey) {
  LwobObject square;
  square.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  square.polygons = {{{0, 1, 2}, 1}, {{0, 2, 3}, 1}};
  square.surfaceNames = {"S"};
  square.surfaces = {{"S", lwoConcat({lwoSub("CTEX", lwoText("Planar Image Map")), lwoSub("TIMG", lwoText("pic.bmp"))})}};
  writeWholeFile(dir.file("square.lwo"), writeLwob(square));
  writeWholeFile(dir.file("pic.bmp"), greyPicture(grey));
}
