// libFuzzer target for the LightWave scene reader: the input is the text of one scene; the
// archive holds two small objects ("sq.lwo", "b.lwo") and a texture the scene may name. A
// scene that converts to an NGS image and back to scene text converts again to the same image.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/engine_tables.h"
#include "demo/script.h"
#include "fuzz_scene_util.h"
#include "scene/lws.h"
#include "scene/lws_local.h"
#include "scene/meta_tables.h"
#include "scene/ngs.h"
#include "scenetool/ngs_lws.h"

namespace {
constexpr size_t kMaxInput = 4 * 1024;
std::unique_ptr<fuzzscene::MemoryArchive> archive;

// Every link of a loaded scene points into its own arrays, and every key list is usable.
void checkScene(const Scene& s) {
  auto keysOk = [](const KeyList& k) { return k.keys && k.count >= 1; };
  for (int i = 0; i < s.objectCount; i++) {
    const SceneObject& o = s.objects[i];
    if (o.parent && (o.parent < s.objects || o.parent >= s.objects + s.objectCount)) std::abort();
    if (o.boneCount && (o.bones < s.bones || o.bones + o.boneCount > s.bones + s.boneCount)) std::abort();
    if (o.morphTarget >= s.objectCount) std::abort();
    if (!keysOk(o.motion) || !keysOk(o.dissolve)) std::abort();
  }
  for (int i = 0; i < s.boneCount; i++)
    if (s.bones[i].parent && (s.bones[i].parent < s.bones || s.bones[i].parent >= s.bones + s.boneCount)) std::abort();
  for (int i = 0; i < s.lightCount; i++)
    if (!keysOk(s.lights[i].motion) || !keysOk(s.lights[i].intensity) || !keysOk(s.lights[i].coneAngle)) std::abort();
  if (s.cameraCount < 1 || !keysOk(s.cameras[0].zoom) || !keysOk(s.cameras[0].motion)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzscene::setUp();
  initEngineTables();
  archive = std::make_unique<fuzzscene::MemoryArchive>(fuzzscene::fixedMembers());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  // Spot lights build 256 x 256 tables and long ranges are sampled frame by frame: legal,
  // slow scenes, not findings.
  {
    LwsDocument doc;
    if (parseLws(reinterpret_cast<const char*>(data), static_cast<int32_t>(size), doc) &&
        (doc.lights.size() > 16 || doc.lastFrame - doc.firstFrame > 2000))
      return 0;
  }
  static MetaSlot meta;
  static Scene scene;
  allocateMetaTables(&meta);
  scene = Scene{};
  char message[256];
  if (setjmp(fuzzscene::fatalJump()) == 0) {
    if (loadLWS(&archive->archive, data, static_cast<int32_t>(size), &scene, &meta, "self.lws", message,
                sizeof message))
      checkScene(scene);
  }
  freeScene(&scene);
  freeMetaTables(&meta);
  std::string text(reinterpret_cast<const char*>(data), size), back, error;
  Bytes image, again;
  if (lwsToNgs(text, image, error) && ngsToLws(image, back, error)) {
    if (!lwsToNgs(back, again, error) || again != image) std::abort();
  }
  return 0;
}
