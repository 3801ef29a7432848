// libFuzzer target for the object readers of both forms with their companion file: the
// input is a u16 length, that many bytes of object file, then the companion file.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "demo/script.h"
#include "fuzz_scene_util.h"
#include "scene/meta_tables.h"
#include "scene/object.h"

namespace {
constexpr size_t kMaxInput = 256 * 1024;

// Every polygon of a loaded mesh names existing points and a listed surface.
void checkMesh(const Mesh* m) {
  for (int i = 0; i < m->polygonCount; i++) {
    const Polygon& p = m->polygons[i];
    if (p.vertexCount < 3 || p.vertexCount > 64 || !p.surface) std::abort();
    for (int k = 0; k < p.vertexCount; k++)
      if (p.vertices[k].pointIndex < 0 || p.vertices[k].pointIndex >= m->pointCount) std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzscene::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kMaxInput) return 0;
  size_t objectLength = data[0] | data[1] << 8;
  if (objectLength > size - 2) objectLength = size - 2;
  std::vector<PaqMemberSource> members = fuzzscene::fixedMembers();
  members.push_back({"OBJ.LWO", std::vector<unsigned char>(data + 2, data + 2 + objectLength)});
  if (size > 2 + objectLength)
    members.push_back({"OBJ.XXO", std::vector<unsigned char>(data + 2 + objectLength, data + size)});
  auto archive = std::make_unique<fuzzscene::MemoryArchive>(members);
  static MetaSlot meta;
  allocateMetaTables(&meta);
  static Scene scene;
  static SceneObject object;
  scene = Scene{};
  object = SceneObject{};
  if (setjmp(fuzzscene::fatalJump()) == 0) {
    if (loadObjectFile(&archive->archive, "obj.lwo", &object, &scene, &meta)) checkMesh(object.mesh);
  }
  freeMetaTables(&meta);
  return 0;
}
