// Loading and freeing meta-scenes.
#include "scene/meta.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/log.h"
#include "core/paq.h"
#include "scene/lws.h"
#include "scene/meta_tables.h"
#include "scene/ngs.h"
#include "scene/resources.h"

void replaceExtension(const char* name, const char* extension, char* out, int size) {
  copyName(out, size - 3, name);
  size_t n = std::strlen(out);
  std::memcpy(out + (n >= 3 ? n - 3 : n), extension, 4);
}

namespace {
// Reads the whole member into a fresh buffer (null when it cannot be opened).
uint8_t* readMember(paqbinfile* archive, const char* name, int32_t* length) {
  *length = 0;
  if (archive->openMember(name) != 0) return nullptr;
  int32_t size = archive->size();
  uint8_t* data = static_cast<uint8_t*>(sceneAlloc(size > 0 ? size : 1));
  int32_t got = size > 0 ? archive->read(data, size) : 0;
  archive->close();
  *length = got > 0 ? got : 0;
  return data;
}

void logSceneLine(const char* before, const char* name, const char* after) {
  logText(before);
  logText(name);
  logLine(after);
}

// A scene whose load failed gives back what it allocated; one loaded before is replaced.
int loadScene(paqbinfile* archive, const uint8_t* image, int32_t length, SceneSlot& slot, MetaSlot* meta) {
  if (slot.loaded) {
    freeScene(&slot.scene);
    slot.loaded = 0;
  }
  if (loadNGS(archive, image, length, &slot.scene, meta)) return 1;
  freeScene(&slot.scene);
  return 0;
}

int loadVisibilityOf(paqbinfile* archive, SceneSlot& slot) {
  char name[SCRIPT_NAME_SIZE];
  replaceExtension(slot.name, "dat", name, sizeof name);
  if (loadVisibility(archive, &slot.scene, name)) return 1;
  logLine("could not load visibility-file");
  return 0;
}

int fromMetaFile(paqbinfile* archive, SceneSlot* slots, int slotCount, MetaSlot* meta) {
  int32_t size = 0;
  uint8_t* data = readMember(archive, meta->fileName, &size);
  if (!data || size < 4 || std::memcmp(data, "META", 4) != 0) {
    logLine("LoadMeta: not a meta-file!");
    sceneFree(data);
    return 0;
  }
  int64_t cursor = -1;  // start of the current image; -1 before the first
  int32_t length = 0;
  for (int i = 0; i < meta->sceneCount; i++) {
    int index = meta->sceneIndex[i];
    if (index < 0 || index >= slotCount || !slots[index].inMeta) continue;
    SceneSlot& slot = slots[index];
    slot.meta = meta;
    cursor = cursor < 0 ? 8 : cursor + length + 4;
    if (cursor != 8 && cursor >= size) {
      logLine("loadMeta: Note - Loading some scene(s) more than once");
      cursor = 8;
    }
    length = cursor <= size ? static_cast<int32_t>(data[cursor - 4] | data[cursor - 3] << 8 | data[cursor - 2] << 16 |
                                                   static_cast<uint32_t>(data[cursor - 1]) << 24)
                            : 0;
    char number[16];
    std::snprintf(number, sizeof number, "%d: ", index);
    logText("loadMeta: processing scene ");
    logSceneLine(number, slot.name, "");
    if (cursor > size || length < 0 || length > size - cursor) {
      logLine("LoadMeta: ERROR - scene image runs past the end of the file!");
      sceneFree(data);
      return 0;
    }
    if (!loadScene(archive, data + cursor, length, slot, meta)) {
      logSceneLine("could not load scene ", slot.name, " from meta...");
      sceneFree(data);
      return 0;
    }
    if (!loadVisibilityOf(archive, slot)) {
      slot.loaded = 1;  // its records are complete: freeMeta releases them
      sceneFree(data);
      return 0;
    }
    slot.loaded = 1;
  }
  sceneFree(data);
  return 1;
}

// A scene whose NGS image is missing but whose own file exists is a LightWave scene, converted
// in memory; one that cannot be converted ends the show with the reader's message.
void convertScene(paqbinfile* archive, SceneSlot& slot, MetaSlot* meta) {
  logSceneLine("loadMeta: Note - converting LightWave scene ", slot.name, "");
  if (slot.loaded) {
    freeScene(&slot.scene);
    slot.loaded = 0;
  }
  int32_t size = 0;
  uint8_t* data = readMember(archive, slot.name, &size);
  char message[256];
  int ok = loadLWS(archive, data, size, &slot.scene, meta, slot.name, message, sizeof message);
  sceneFree(data);
  if (!ok) {
    freeScene(&slot.scene);
    fatalExit(TC_LOADER, message);
  }
}

int sceneBySceneFiles(paqbinfile* archive, SceneSlot* slots, int slotCount, MetaSlot* meta) {
  for (int i = 0; i < meta->sceneCount; i++) {
    int index = meta->sceneIndex[i];
    if (index < 0 || index >= slotCount || !slots[index].inMeta) continue;
    SceneSlot& slot = slots[index];
    slot.meta = meta;
    char name[SCRIPT_NAME_SIZE];
    replaceExtension(slot.name, "ngs", name, sizeof name);
    int ok = 1;
    if (!archive->memberExists(name) && archive->memberExists(slot.name)) {
      convertScene(archive, slot, meta);
    } else {
      int32_t size = 0;
      uint8_t* data = readMember(archive, name, &size);
      ok = data && loadScene(archive, data, size, slot, meta);
      sceneFree(data);
    }
    if (!ok) {
      logSceneLine("could not load scene ", name, " from file...");
      return 0;
    }
    if (!loadVisibilityOf(archive, slot)) {
      slot.loaded = 1;
      return 0;
    }
    slot.loaded = 1;
  }
  return 1;
}

// Palettes of 256 x (blue, green, red, 0) bytes become 256 x four 16-bit words, each twice
// the byte, as the fillers read them.
void widenPalettes(MetaSlot* meta) {
  for (int i = 0; i < meta->textureCount; i++) {
    Texture* t = meta->textureTable[i].texture;
    if (!t || !t->palette) continue;
    uint16_t* wide = static_cast<uint16_t*>(sceneAlloc(2048));
    for (int e = 0; e < 256; e++) {
      for (int c = 0; c < 3; c++) wide[4 * e + c] = static_cast<uint16_t>(t->palette[4 * e + c] * 2);
      wide[4 * e + 3] = 0;
    }
    std::free(t->palette);
    t->palette = reinterpret_cast<uint8_t*>(wide);
  }
}

}  // namespace

int loadMeta(paqbinfile* archive, SceneSlot* slots, int slotCount, MetaSlot* meta, SurfaceSetup setup) {
  allocateMetaTables(meta);
  bool fromFile = meta->fileName[0] && archive->memberExists(meta->fileName);
  // A META file the script names but the data lacks is not an error: the scenes load from
  // their own files. The note names it, since the show maker most likely meant it to be there.
  if (meta->fileName[0] && !fromFile) logSceneLine("loadMeta: Note - META file ", meta->fileName,
                                                  " not found, loading its scenes from their own files");
  int ok = fromFile ? fromMetaFile(archive, slots, slotCount, meta) : sceneBySceneFiles(archive, slots, slotCount, meta);
  if (!ok) return 0;
  if (setup) setup(meta);
  widenPalettes(meta);
  return 1;
}

void freeMeta(paqbinfile* /*archive*/, SceneSlot* slots, int slotCount, MetaSlot* meta) {
  for (int i = 0; i < meta->sceneCount; i++) {
    int index = meta->sceneIndex[i];
    if (index < 0 || index >= slotCount || !slots[index].loaded || slots[index].meta != meta) continue;
    freeScene(&slots[index].scene);
    slots[index].loaded = 0;
  }
  freeMetaTables(meta);
}
