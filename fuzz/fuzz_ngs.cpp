// libFuzzer target for the NGS scene reader: the input is one scene image; the archive holds
// two small objects ("sq.lwo", "b.lwo") and a texture the image may name.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/engine_tables.h"
#include "demo/script.h"
#include "fuzz_scene_util.h"
#include "scene/meta_tables.h"
#include "scene/ngs.h"
#include "scenetool/ngs_lws.h"

namespace {
// Spot lights build a 256 x 256 table each: keep the inputs small enough to stay fast.
constexpr size_t kMaxInput = 2 * 1024;
std::unique_ptr<fuzzscene::MemoryArchive> archive;

// Every link of a loaded scene points into its own arrays.
void checkScene(const Scene& s) {
  for (int i = 0; i < s.objectCount; i++) {
    const SceneObject& o = s.objects[i];
    if (o.parent && (o.parent < s.objects || o.parent >= s.objects + s.objectCount)) std::abort();
    if (o.boneCount && (o.bones < s.bones || o.bones + o.boneCount > s.bones + s.boneCount)) std::abort();
    if (!o.motion.keys || o.motion.count < 1 && o.motion.count != 0) std::abort();
  }
  for (int i = 0; i < s.boneCount; i++)
    if (s.bones[i].parent && (s.bones[i].parent < s.bones || s.bones[i].parent >= s.bones + s.boneCount)) std::abort();
  if (s.cameraCount < 1 || !s.cameras[0].zoom.keys) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzscene::setUp();
  initEngineTables();
  archive = std::make_unique<fuzzscene::MemoryArchive>(fuzzscene::fixedMembers());
  return 0;
}

// Every announced light gets 256 x 256 tables (even one no chunk describes): a header
// announcing thousands of them is a legal, slow, memory-hungry scene, not a finding.
bool tooLarge(const uint8_t* data, size_t size) {
  if (size < 12) return false;
  int objects = data[4] | data[5] << 8, bones = data[6] | data[7] << 8, lights = data[8] | data[9] << 8;
  return objects > 2000 || bones > 2000 || lights > 32;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput || tooLarge(data, size)) return 0;
  static MetaSlot meta;
  static Scene scene;
  allocateMetaTables(&meta);
  scene = Scene{};
  if (setjmp(fuzzscene::fatalJump()) == 0) {
    if (loadNGS(&archive->archive, data, static_cast<int32_t>(size), &scene, &meta)) checkScene(scene);
  }
  freeScene(&scene);
  freeMetaTables(&meta);
  // An image that converts to scene text converts back; after that one pass both directions
  // are stable.
  Bytes image(data, data + size), second, third;
  std::string text, again, error;
  if (ngsToLws(image, text, error)) {
    if (!lwsToNgs(text, second, error) || !ngsToLws(second, again, error)) std::abort();
    if (!lwsToNgs(again, third, error) || third != second) std::abort();
  }
  return 0;
}
