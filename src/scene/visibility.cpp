// Visibility files: per 8 frames of scene time, the objects (and their polygons) that can be
// seen at all. A scene without one sees everything.
#include <cstring>

#include "core/log.h"
#include "core/paq.h"
#include "scene/byte_cursor.h"
#include "scene/meta.h"
#include "scene/resources.h"

namespace {

int polygonsOf(const SceneObject& o) { return o.mesh ? o.mesh->polygonCount : 0; }

ObjectVisibility** allocateTables(Scene* scene, int count) {
  scene->visibility = sceneAllocArray<ObjectVisibility*>(count);
  scene->visibilityCount = count;
  for (int t = 0; t < count; t++) scene->visibility[t] = sceneAllocArray<ObjectVisibility>(scene->objectCount);
  return scene->visibility;
}

// One table in which every object and every polygon is visible.
void everythingVisible(Scene* scene) {
  ObjectVisibility* table = allocateTables(scene, 1)[0];
  for (int i = 0; i < scene->objectCount; i++) {
    table[i].visible = 1;
    int n = polygonsOf(scene->objects[i]);
    if (!n) continue;
    table[i].polygonFlags = sceneAllocArray<uint8_t>(n);
    std::memset(table[i].polygonFlags, 1, n);
  }
}

int readTable(ByteCursor& c, Scene* scene, ObjectVisibility* table) {
  for (int i = 0; i < scene->objectCount; i++) table[i].visible = polygonsOf(scene->objects[i]) ? 0 : 1;
  for (;;) {
    int32_t index = static_cast<int32_t>(c.u32le());
    if (c.failed) {
      logLine("loadMeta: ERROR - visibility file ends inside a table!");
      return 0;
    }
    if (index == -1) return 1;
    if (index < 0 || index >= scene->objectCount) {
      logLine("loadMeta: ERROR - visibility record outside the object array!");
      return 0;
    }
    int n = polygonsOf(scene->objects[index]);
    if (!n) continue;
    const uint8_t* flags = c.take(n);
    if (!flags) {
      logLine("loadMeta: ERROR - visibility file ends inside a table!");
      return 0;
    }
    table[index].visible = 1;
    sceneFree(table[index].polygonFlags);  // an object listed twice keeps its last flags
    table[index].polygonFlags = sceneAllocArray<uint8_t>(n);
    std::memcpy(table[index].polygonFlags, flags, n);
  }
}

}  // namespace

int loadVisibility(paqbinfile* archive, Scene* scene, const char* name) {
  if (!archive->memberExists(name)) {
    logLine("loadMeta: Note - Visibility file does not exist");
    everythingVisible(scene);
    return 1;
  }
  if (archive->openMember(name) != 0) {
    logLine("loadMeta: ERROR - could not open visibility file!");
    return 0;
  }
  int32_t size = archive->size();
  uint8_t* data = static_cast<uint8_t*>(sceneAlloc(size > 0 ? size : 0));
  int32_t got = size > 0 ? archive->read(data, size) : 0;
  archive->close();
  ByteCursor c(data, got > 0 ? got : 0);
  uint32_t count = c.u32le();
  int ok = 1;
  if (c.failed || count > static_cast<uint32_t>(c.left() / 4)) {
    // Every table takes at least its 4-byte end mark.
    logLine("loadMeta: ERROR - visibility file ends inside a table!");
    ok = 0;
  } else if (count == 0) {
    everythingVisible(scene);  // a file without tables says nothing: everything is visible
  } else {
    ObjectVisibility** tables = allocateTables(scene, static_cast<int>(count));
    for (uint32_t t = 0; t < count && ok; t++) ok = readTable(c, scene, tables[t]);
  }
  sceneFree(data);
  return ok;
}
