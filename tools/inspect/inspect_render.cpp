// inspect render DIR NAME --frame F --size WxH --png OUT [--mirror SCENE] [--tv SCENE]
// [--project SCENE[:LIGHT]] [--threads N]: one frame of one scene, loaded as a meta-scene (with the scenes
// that feed its mirror map, tv map and projector) and drawn with clear mode 1 (black picture,
// cleared depth) into a W x H target, written as an RGB PNG. The feeding scenes are drawn at
// the same frame into their maps, as the show does for "mirrorscene", "mapscene" and
// "projectscene".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_tables.h"
#include "demo/script.h"
#include "inspect/inspect.h"
#include "inspect/inspect_data.h"
#include "platform/png_writer.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "core/thread_pool.h"
#include "render/select_fillers.h"
#include "scene/meta.h"

namespace {

constexpr int kMaxSide = 8192;

bool parseSize(const char* text, int* w, int* h) {
  char* end = nullptr;
  long a = std::strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* second = end + 1;
  long b = std::strtol(second, &end, 10);
  if (end == second || *end != 0 || a < 1 || b < 1 || a > kMaxSide || b > kMaxSide) return false;
  *w = int(a);
  *h = int(b);
  return true;
}

constexpr const char* kUsage =
    "render DIR NAME --frame F --size WxH --png OUT [--mirror SCENE] [--tv SCENE] [--project SCENE[:LIGHT]] "
    "[--meta FILE --list SCENE,SCENE,...] [--threads N]";
constexpr int kMaxScenes = 16;

int usageError() {
  std::fprintf(stderr, "usage: inspect %s\n", kUsage);
  return 2;
}

// The roles of the scenes of one preview: the shown scene and the sources of its maps.
enum Role { kShown, kMirror, kTv, kProject, kRoles };

struct Preview {
  double frame = 0.0;
  int width = 0, height = 0;
  const char* png = nullptr;
  const char* metaFile = nullptr;            // null: the scenes load from their own files
  std::vector<std::string> scenes;           // the meta-scene's list (in META file order)
  const char* roles[kRoles] = {};            // scene name of each role, or null
  int projectorLight = -1;                   // -1: the first spot light
};

// "SCENE" or "SCENE:LIGHT" (LIGHT a light index of the shown scene).
bool parseProjectSource(char* text, Preview* p) {
  char* colon = std::strrchr(text, ':');
  if (colon) {
    char* end = nullptr;
    long light = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || *end != 0 || light < 0 || light > 100000) return false;
    p->projectorLight = int(light);
    *colon = 0;
  }
  p->roles[kProject] = text;
  return *text != 0;
}

bool parseList(const char* text, std::vector<std::string>* out) {
  std::string all(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    if (comma == start || int(out->size()) >= kMaxScenes) return false;
    out->push_back(all.substr(start, comma - start));
    start = comma + 1;
  }
  return true;
}

bool parseArguments(int argc, char** argv, Preview* p) {
  bool haveFrame = false, haveSize = false;
  p->roles[kShown] = argv[2];
  for (int i = 3; i < argc; i++) {
    const char* option = argv[i];
    if (i + 1 >= argc) return false;
    char* value = argv[++i];
    if (!std::strcmp(option, "--frame")) {
      char* end = nullptr;
      p->frame = std::strtod(value, &end);
      if (end == value || *end != 0 || !std::isfinite(p->frame)) return false;
      haveFrame = true;
    } else if (!std::strcmp(option, "--size")) {
      if (!parseSize(value, &p->width, &p->height)) return false;
      haveSize = true;
    } else if (!std::strcmp(option, "--png")) {
      p->png = value;
    } else if (!std::strcmp(option, "--mirror")) {
      p->roles[kMirror] = value;
    } else if (!std::strcmp(option, "--tv")) {
      p->roles[kTv] = value;
    } else if (!std::strcmp(option, "--project")) {
      if (!parseProjectSource(value, p)) return false;
    } else if (!std::strcmp(option, "--meta")) {
      p->metaFile = value;
    } else if (!std::strcmp(option, "--list")) {
      if (!parseList(value, &p->scenes)) return false;
    } else if (!std::strcmp(option, "--threads")) {
      char* end = nullptr;
      long n = std::strtol(value, &end, 10);
      if (end == value || *end != 0 || n < 1 || n > kMaxRenderThreads) return false;
      setRenderThreads(int(n));
    } else {
      return false;
    }
  }
  // A META file needs its scene list; without one, the list is the named scenes.
  if (!haveFrame || !haveSize || !p->png || (p->metaFile != nullptr) != !p->scenes.empty()) return false;
  if (!p->metaFile)
    for (const char* name : p->roles)
      if (name && std::find(p->scenes.begin(), p->scenes.end(), name) == p->scenes.end()) p->scenes.push_back(name);
  return true;
}

// Index in the preview's scene list of a role's scene, -1 when the role is unused, -2 when the
// name is not in the list.
int slotOf(const Preview& p, Role role) {
  if (!p.roles[role]) return -1;
  auto it = std::find(p.scenes.begin(), p.scenes.end(), p.roles[role]);
  return it == p.scenes.end() ? -2 : int(it - p.scenes.begin());
}

// The light that shows the projection source: the one asked for, else the first spot light.
Light* projectorOf(Scene& s, int asked) {
  if (asked >= 0) return asked < s.lightCount ? &s.lights[asked] : nullptr;
  for (int i = 0; i < s.lightCount; i++)
    if (s.lights[i].type == 2) return &s.lights[i];
  return nullptr;
}

// Points the shown scene's map fields at the loaded sources. Returns false after a message.
bool connectSources(SceneSlot* slots, const Preview& p) {
  Scene& s = slots[slotOf(p, kShown)].scene;
  int mirror = slotOf(p, kMirror), tv = slotOf(p, kTv), project = slotOf(p, kProject);
  if (mirror >= 0) s.mirrorScene = &slots[mirror].scene;
  if (tv >= 0) s.tvScene = &slots[tv].scene;
  if (project >= 0) {
    Light* light = projectorOf(s, p.projectorLight);
    if (!light) {
      std::fprintf(stderr, "inspect render: %s has no such projector light\n", p.roles[kShown]);
      return false;
    }
    light->projectionSource = &slots[project];
  }
  return true;
}

// Loads the preview's meta-scene, draws the shown scene into picture. Returns 0 or 1.
int drawPreview(InspectData* data, const Preview& p, SceneSlot* slots, MetaSlot* meta, std::vector<uint32_t>* picture) {
  int count = int(p.scenes.size());
  for (int i = 0; i < count; i++) {
    std::snprintf(slots[i].name, sizeof slots[i].name, "%s", p.scenes[size_t(i)].c_str());
    slots[i].inMeta = 1;
    meta->sceneIndex[meta->sceneCount++] = i;
  }
  if (p.metaFile) std::snprintf(meta->fileName, sizeof meta->fileName, "%s", p.metaFile);
  if (!loadMeta(&data->archive, slots, count, meta, selectFillers)) {
    for (int i = 0; i < count; i++)
      if (!slots[i].loaded) std::fprintf(stderr, "inspect: %s: the scene could not be loaded\n", slots[i].name);
    return 0;
  }
  if (!connectSources(slots, p)) return 0;
  for (int i = 0; i < count; i++) {
    // The sources clear their maps to black each frame and run at the same frame.
    slots[i].scene.clearMode = CLEAR_BLACK;
    slots[i].scene.time = p.frame;
  }
  Scene& s = slots[slotOf(p, kShown)].scene;
  s.renderTarget = picture->data();
  s.depthBuffer = renderContext.mainDepth;
  s.depthParity = &renderContext.mainDepthParity;
  s.targetWidth = p.width;
  s.targetHeight = p.height;
  s.clearDepth = 1;
  renderScene(&s, RM_SCENE_CAMERA);
  return 1;
}

int inspectRender(int argc, char** argv) {
  Preview p;
  if (argc < 3 || !parseArguments(argc, argv, &p)) return usageError();
  for (int role = 0; role < kRoles; role++)
    if (slotOf(p, Role(role)) == -2) {
      std::fprintf(stderr, "inspect render: %s is not in the scene list\n", p.roles[role]);
      return 2;
    }
  auto data = std::make_unique<InspectData>(argv[1]);
  initEngineTables();
  auto slots = std::make_unique<SceneSlot[]>(kMaxScenes);
  MetaSlot meta = {};
  int status = 1;
  rendererStart(p.width, p.height);
  std::vector<uint32_t> picture(size_t(p.width) * size_t(p.height), 0);
  if (drawPreview(data.get(), p, slots.get(), &meta, &picture)) {
    if (writePngFile(p.png, {picture.data(), p.width, p.height, PngPixels::kBgrx})) status = 0;
    else std::fprintf(stderr, "inspect render: %s: cannot write the PNG file\n", p.png);
  }
  freeMeta(&data->archive, slots.get(), int(p.scenes.size()), &meta);
  rendererStop();
  releaseEngineTables();
  return status;
}

}  // namespace

static InspectCommand cmd("render", kUsage, inspectRender);
