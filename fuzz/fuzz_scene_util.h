// Shared set-up of the scene fuzz targets: an archive in memory holding the fuzzer's bytes
// and a few fixed members, a fatal path that returns to the target, and small fixtures made
// by the writers.
#pragma once
#include <stdlib.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "core/binfile.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/paq.h"
#include "writers/image_writers.h"
#include "writers/lwo_writer.h"
#include "writers/paq_writer.h"

namespace fuzzscene {

inline std::jmp_buf& fatalJump() {
  static std::jmp_buf jump;
  return jump;
}

// Plain files never take part: the data folder is an empty folder of our own.
inline void setUp() {
  static char folder[] = "/tmp/zynfuzz-XXXXXX";
  if (mkdtemp(folder)) setPlainFileFolder(folder);
  setTerminationRoutine([](int) { std::longjmp(fatalJump(), 1); });
}

// A square LWOB object with a textured surface, a small LWO2 object and a 256-wide BMP.
inline std::vector<PaqMemberSource> fixedMembers() {
  LwobObject square;
  square.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  square.polygons = {{{0, 1, 2}, 1}, {{0, 2, 3}, 1}};
  square.surfaceNames = {"S"};
  Bytes fields;
  lwoSubchunk(fields, "CTEX", lwoText("Planar Image Map"));
  lwoSubchunk(fields, "TIMG", lwoText("tex.bmp"));
  square.surfaces = {{"S", fields}};
  Lwo2Object two;
  two.tags = {"T"};
  Lwo2Layer layer;
  layer.points = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 1, 1}};
  Lwo2Polygons faces;
  faces.polygons = {{0, 1, 2}, {1, 2, 3}};
  layer.polygonChunks = {faces};
  two.layers = {layer};
  std::vector<uint8_t> pixels(256, 1), palette(1024, 7);
  Bytes bmp;
  writeBmp8(bmp, 256, 1, pixels.data(), palette.data(), 256);
  return {{"SQ.LWO", writeLwob(square)}, {"B.LWO", writeLwo2(two)}, {"TEX.BMP", bmp}};
}

// An archive stream over members, kept alive with the object.
struct MemoryArchive {
  std::vector<unsigned char> bytes;
  mbinfile stream;
  paqbinfile archive;
  explicit MemoryArchive(const std::vector<PaqMemberSource>& members) {
    std::string error;
    buildPaqArchive(members, true, bytes, &error);
    stream.openBlock(bytes.data(), static_cast<int>(bytes.size()), 0);
    archive.setArchive(&stream);
  }
};

}  // namespace fuzzscene
