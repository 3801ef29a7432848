// libFuzzer target for the visibility reader: the input is a visibility file for a fixed
// scene of three objects (one with polygons, one null object, one without polygons).
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/engine_tables.h"
#include "demo/script.h"
#include "fuzz_scene_util.h"
#include "scene/meta.h"
#include "scene/meta_tables.h"
#include "scene/ngs.h"
#include "writers/scene_writer.h"

namespace {
constexpr size_t kMaxInput = 64 * 1024;
// The scene and its meta tables are built once in LLVMFuzzerInitialize and reused by every input;
// only the visibility tables change per run.
MetaSlot meta;
Scene scene;

void freeTables() {
  // Each of the visibilityCount tables holds one record per object; the null checks let a partly
  // built set be freed.
  for (int t = 0; t < scene.visibilityCount && scene.visibility; t++) {
    for (int i = 0; scene.visibility[t] && i < scene.objectCount; i++) free(scene.visibility[t][i].polygonFlags);
    free(scene.visibility[t]);
  }
  free(scene.visibility);
  scene.visibility = nullptr;
  // Reset so that each run starts with no tables.
  scene.visibilityCount = 0;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzscene::setUp();
  initEngineTables();
  NgsWriter w(3, 0, 0, 1);
  w.chunk("OBJ ", 1).id("FILE").text("sq.lwo");
  w.chunk("OBJ ", 1).id("NULL");
  w.chunk("OBJ ", 0);
  fuzzscene::MemoryArchive archive(fuzzscene::fixedMembers());
  allocateMetaTables(&meta);
  // Every input depends on this fixed scene, so a failure to load it stops the target.
  if (!loadNGS(&archive.archive, w.bytes.data(), static_cast<int32_t>(w.bytes.size()), &scene, &meta)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  fuzzscene::MemoryArchive archive({{"V.DAT", std::vector<unsigned char>(data, data + size)}});
  if (loadVisibility(&archive.archive, &scene, "v.dat")) {
    // The null object at index 1 must be visible, with no polygon flags, in every table.
    if (scene.visibilityCount < 1) std::abort();
    for (int t = 0; t < scene.visibilityCount; t++)
      if (scene.visibility[t][1].polygonFlags || scene.visibility[t][1].visible != 1) std::abort();
  }
  // Freed after refusals too, since a refused file may leave tables behind.
  freeTables();
  return 0;
}
