// The entry of the show fuzz target, shared with the seeded run of the test suite: a small show
// built in memory from the input, loaded as the player loads a meta-scene and drawn for a few
// frames at a small size.
//
// Input: four option bytes, then a KPAQ archive (the members of the show: scenes as NGS images or
// LightWave scenes, objects, pictures, optionally a META file).
//   byte 0: target width 8 + (b % 121); byte 1: height 8 + (b % 97);
//   byte 2: bits 0-1 frames drawn - 1, bits 2-3 clear mode (3 means 0), bits 4-7 the sixteenths
//           of a frame added to each frame time;
//   byte 3: bit 0 feeds the second scene into the first's mirror map, bit 1 the last scene into
//           its tv map, bit 2 the last scene into the projector of light (bits 4-7) of the first;
//           bit 3 loads the meta-scene from the archive's META file when it has one.
// Every member whose name ends in ".ngs" or ".lws" (or, loading from a META file, ".dat") names
// a scene of the meta-scene (at most kMaxScenes, in archive order, each base name once). Fatal
// conditions jump back to the entry (see setUp).
#pragma once
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/binfile.h"
#include "core/engine_tables.h"
#include "core/fatal.h"
#include "core/paq.h"
#include "core/thread_pool.h"
#include "render/light_effects.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "render/select_fillers.h"
#include "scene/meta.h"

namespace showfuzz {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kMaxScenes = 4;

inline std::jmp_buf& fatalJump() {
  static std::jmp_buf jump;
  return jump;
}

// Once per process: the engine tables, the renderer's surface set-up, one drawing thread (the
// fuzzer runs on one core) and a fatal exit that returns to the entry. Returns the termination
// routine it replaced.
inline TerminationRoutine setUp() {
  initEngineTables();
  setRenderThreads(1);
  return setTerminationRoutine([](int) { std::longjmp(fatalJump(), 1); });
}

// Whether name ends in ext (four characters with the dot, any case).
inline bool endsWith(const char* name, const char* ext) {
  size_t n = std::strlen(name);
  if (n < 4) return false;
  for (int i = 0; i < 4; i++) {
    char c = name[n - 4 + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != ext[i]) return false;
  }
  return true;
}

struct Show {
  SceneSlot slots[kMaxScenes];
  MetaSlot meta;
  std::vector<uint32_t> colour, depth;
  int32_t parity;
};

// Draws every loaded scene of the show at the option's frames into the small target.
inline void drawFrames(Show& show, int width, int height, uint8_t timing, uint8_t feeds) {
  const int frames = 1 + (timing & 3);
  const int clear = (timing >> 2) & 3;
  const double shift = double(timing >> 4) / 16.0;
  Scene* first = show.slots[0].loaded ? &show.slots[0].scene : nullptr;
  if (first && (feeds & 1) && show.meta.sceneCount > 1 && show.slots[1].loaded)
    first->mirrorScene = &show.slots[1].scene;
  const int last = show.meta.sceneCount - 1;
  if (first && (feeds & 2) && last > 0 && show.slots[last].loaded) first->tvScene = &show.slots[last].scene;
  const int light = feeds >> 4;
  if (first && (feeds & 4) && light < first->lightCount && show.slots[last].loaded)
    first->lights[light].projectionSource = &show.slots[last];
  for (int f = 0; f < frames; f++)
    for (int k = show.meta.sceneCount - 1; k >= 0; k--) {
      SceneSlot& slot = show.slots[k];
      if (!slot.loaded) continue;
      Scene& s = slot.scene;
      const double span = double(s.lastFrame) - double(s.firstFrame);
      s.time = double(s.firstFrame) + (frames > 1 ? span * f / (frames - 1) : 0.0) + shift;
      if (!std::isfinite(s.time)) s.time = 0;
      for (int j = 0; j < show.meta.sceneCount; j++)
        if (show.slots[j].loaded && j != k) show.slots[j].scene.time = s.time;
      s.renderTarget = show.colour.data();
      s.depthBuffer = show.depth.data();
      s.depthParity = &show.parity;
      s.targetWidth = width;
      s.targetHeight = height;
      s.clearMode = clear == 3 ? 0 : clear;
      s.clearDepth = 1;
      renderScene(&s, RM_SCENE_CAMERA);
    }
}

// Loads and draws the show of one input. setUp must have run; the plain-file folder should be
// an empty folder, so that only the archive's members take part.
inline void runInput(const uint8_t* data, size_t size) {
  if (size < 4 + 8 || size > kMaxInput) return;
  const int width = 8 + data[0] % 121, height = 8 + data[1] % 97;
  const uint8_t timing = data[2], feeds = data[3];
  std::vector<unsigned char> bytes(data + 4, data + size);
  mbinfile stream;
  paqbinfile archive;
  if (stream.openBlock(bytes.data(), int(bytes.size()), 0) != 0) return;
  if (archive.setArchive(&stream) != 1) return;
  static Show show;  // records of a fatal run are not freed: the next run starts afresh
  show = Show{};
  show.colour.assign(size_t(width) * height, 0);
  show.depth.assign(size_t(width) * height, 0);
  const uint32_t entries = archive.entryCount() < 64 ? archive.entryCount() : 64;
  auto nameOf = [&](uint32_t i, char* name) {
    PaqEntry e = archive.entry(i);
    std::memcpy(name, e.name, sizeof e.name < 15 ? sizeof e.name : 15);
  };
  for (uint32_t i = 0; i < entries && (feeds & 8); i++) {
    char name[16] = {};
    nameOf(i, name);
    if (endsWith(name, ".met")) std::memcpy(show.meta.fileName, name, sizeof name);
  }
  // A META file holds the scenes' images; their slots are then named by the visibility files.
  const bool fromMeta = show.meta.fileName[0] != 0;
  for (uint32_t i = 0; i < entries && show.meta.sceneCount < kMaxScenes; i++) {
    char name[16] = {};
    nameOf(i, name);
    if (!endsWith(name, ".ngs") && !endsWith(name, ".lws") && !(fromMeta && endsWith(name, ".dat"))) continue;
    bool again = false;
    for (int k = 0; k < show.meta.sceneCount; k++)
      again |= std::strncmp(show.slots[k].name, name, std::strlen(name) - 3) == 0;
    if (again) continue;
    SceneSlot& slot = show.slots[show.meta.sceneCount];
    std::memcpy(slot.name, name, sizeof name);
    slot.inMeta = 1;
    show.meta.sceneIndex[show.meta.sceneCount] = show.meta.sceneCount;
    show.meta.sceneCount++;
  }
  if (show.meta.sceneCount == 0) {
    archive.closeArchive();
    return;
  }
  if (rendererStart(width, height) != 1) {
    archive.closeArchive();
    return;
  }
  seedEffectRandom(1);
  if (setjmp(fatalJump()) == 0) {
    if (loadMeta(&archive, show.slots, kMaxScenes, &show.meta, selectFillers))
      drawFrames(show, width, height, timing, feeds);
    freeMeta(&archive, show.slots, kMaxScenes, &show.meta);
  }
  rendererStop();
  archive.closeArchive();
}

}  // namespace showfuzz
