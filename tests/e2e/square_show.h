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

// A scene of one textured square and one light, frames firstFrame..100 at 25 per second. The
// square stands at the camera, drawing nothing, unless distance > 0: then its middle is that
// far ahead of the camera, filling the middle of the picture.
inline Bytes squareScene(int firstFrame, float distance = 0) {
  NgsWriter w(1, 0, 1, 1);
  if (distance > 0) {
    w.chunk("OBJ ", 2).id("FILE").text("square.lwo").id("KEYS").motion(ngsStill(-0.5f, -0.5f, distance));
  } else {
    w.chunk("OBJ ", 1).id("FILE").text("square.lwo");
  }
  w.chunk("LITE", 1).id("LOPT").u8(0).u8(0).floats({255, 255, 255}).envelope(ngsConstant(1));
  if (distance > 0) w.chunk("CAM ", 1).id("CFOV").envelope(ngsConstant(3.2f));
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

// square.lwo (a unit square mapped with pic.bmp) and pic.bmp of the given grey. facingBack:
// the square's triangles face down the z axis (towards a camera and light at the origin of a
// scene that places the square ahead of them).
inline void writeSquareObject(const TempDir& dir, uint8_t grey, bool facingBack = false) {
  LwobObject square;
  square.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  square.polygons = {{{0, 1, 2}, 1}, {{0, 2, 3}, 1}};
  Bytes surface = lwoConcat({lwoSub("CTEX", lwoText("Planar Image Map")), lwoSub("TIMG", lwoText("pic.bmp"))});
  if (facingBack) {
    // Fully lit whatever the light: the picture's grey is what the frame shows.
    square.polygons = {{{2, 1, 0}, 1}, {{3, 2, 0}, 1}};
    surface = lwoConcat({lwoSub("COLR", {255, 255, 255, 0}), lwoSub("LUMI", lwoU16(256)), surface});
  }
  square.surfaceNames = {"S"};
  square.surfaces = {{"S", surface}};
  writeWholeFile(dir.file("square.lwo"), writeLwob(square));
  writeWholeFile(dir.file("pic.bmp"), greyPicture(grey));
}
