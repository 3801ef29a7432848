// inspect scene DIR NAME [--frame F]: the scene the loaders make of NAME's "ngs" file (with its
// objects, images and visibility file), loaded as a one-scene meta-scene, as JSON; with F also
// the animation and deformation evaluated at frame F.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/engine_tables.h"
#include "demo/script.h"
#include "inspect/inspect.h"
#include "inspect/inspect_data.h"
#include "inspect/inspect_scene_frame.h"
#include "render/select_fillers.h"
#include "scene/meta.h"

namespace {

// Converts a pointer into an index by pointer difference from the array start. For example, record
// == array + 3 gives 3, and null gives -1. A non-null record must point into the same array.
template <class T>
int indexOf(const T* record, const T* array) {
  return record ? static_cast<int>(record - array) : -1;
}

// Returns the quoted name of the first mesh table entry that holds this mesh, or "null" when the
// mesh is null or is not in the table.
std::string fileOf(const MetaSlot& meta, const Mesh* mesh) {
  for (int i = 0; mesh && i < meta.meshCount; i++)
    if (meta.meshTable[i].mesh == mesh) return jsonString(meta.meshTable[i].name);
  return "null";
}

// Prints one object per entry. Each object shows its mesh file, its parent as an index into the
// scene's objects (-1 for none), its option fields, and only the key counts of its four envelopes.
// The member ends with ",\n".
void printObjects(const Scene& s, const MetaSlot& meta) {
  std::printf("  \"objects\": [");
  for (int i = 0; i < s.objectCount; i++) {
    const SceneObject& o = s.objects[i];
    std::printf("%s\n    {\"index\": %d, \"file\": %s, \"isNull\": %d, \"parent\": %d, \"pivot\": %s,\n", i ? "," : "",
                o.index, fileOf(meta, o.mesh).c_str(), o.isNull, indexOf(o.parent, s.objects),
                jsonFloats(o.pivot, 3).c_str());
    std::printf("     \"optionBits\": %d, \"radialDisplace\": %d, \"heightField\": %d, \"optionC\": %d, \"boneCount\": %d, "
                "\"boneFalloff\": %d,\n",
                o.optionBits, o.radialDisplace, o.heightField, o.optionC, o.boneCount, o.boneFalloff);
    std::printf("     \"morphActive\": %d, \"morphTarget\": %d, \"morphOption\": %d, \"hasDissolve\": %d, \"displaceAxis\": "
                "%d,\n",
                o.morphActive, o.morphTarget, o.morphOption, o.hasDissolve, o.displaceAxis);
    std::printf("     \"motionKeys\": %d, \"dissolveKeys\": %d, \"morphKeys\": %d, \"displaceKeys\": %d}", o.motion.count,
                o.dissolve.count, o.morphEnvelope.count, o.displaceEnvelope.count);
  }
  std::printf("\n  ],\n");
}

// A camera's parent and target are both reported as indexes into the scene's objects, not into the
// cameras.
void printCameras(const Scene& s) {
  std::printf("  \"cameras\": [");
  for (int i = 0; i < s.cameraCount; i++) {
    const Camera& c = s.cameras[i];
    std::printf("%s\n    {\"parent\": %d, \"target\": %d, \"motionKeys\": %d, \"zoomKeys\": %d}", i ? "," : "",
                indexOf(c.parent, s.objects), indexOf(c.target, s.objects), c.motion.count, c.zoom.count);
  }
  std::printf("\n  ],\n");
}

// A light's parent and target are likewise indexes into the objects, and its three envelopes are
// reduced to their key counts.
void printLights(const Scene& s) {
  std::printf("  \"lights\": [");
  for (int i = 0; i < s.lightCount; i++) {
    const Light& l = s.lights[i];
    std::printf("%s\n    {\"type\": %d, \"parent\": %d, \"target\": %d, \"colour\": %s, \"hasFalloff\": %d, "
                "\"falloffRange\": %.9g,\n",
                i ? "," : "", l.type, indexOf(l.parent, s.objects), indexOf(l.target, s.objects),
                jsonFloats(l.colour, 3).c_str(), l.hasFalloff, l.falloffRange);
    std::printf("     \"lightOptionA\": %d, \"noLookupTable\": %d, \"lightOptionB\": %d, \"edgeAngle\": %.9g, "
                "\"hasParticles\": %d,\n",
                l.lightOptionA, l.noLookupTable, l.lightOptionB, l.edgeAngle, l.hasParticles);
    std::printf("     \"hasFlare\": %d, \"flareFlags\": %d, \"flareIntensity\": %.9g, \"ringSize\": %.9g, \"ringColour\": "
                "[%d, %d, %d], \"flareElements\": %d,\n",
                l.hasFlare, l.flareFlags, l.flareIntensity, l.ringSize, l.ringColour[0], l.ringColour[1],
                l.ringColour[2], l.flareElements);
    std::printf("     \"motionKeys\": %d, \"intensityKeys\": %d, \"coneKeys\": %d}", l.motion.count, l.intensity.count,
                l.coneAngle.count);
  }
  std::printf("\n  ],\n");
}

// A bone's parent is an index into the bones array. The member ends without a comma so that the
// caller decides what follows.
void printBones(const Scene& s) {
  std::printf("  \"bones\": [");
  for (int i = 0; i < s.boneCount; i++) {
    const Bone& b = s.bones[i];
    std::printf("%s\n    {\"parent\": %d, \"restPosition\": %s, \"restRotation\": %s, \"restLength\": %.9g, "
                "\"strength\": %.9g, \"scaleStrength\": %d, \"tip\": %s, \"motionKeys\": %d}",
                i ? "," : "", indexOf(b.parent, s.bones), jsonFloats(b.restPosition, 3).c_str(),
                jsonFloats(b.restRotation, 3).c_str(), b.restLength, b.strength, b.scaleStrength,
                jsonFloats(b.tip, 3).c_str(), b.motion.count);
  }
  std::printf("\n  ]");
}

// Accepts NAME alone, or NAME followed by "--frame F", where F must parse completely as a finite
// number. For example, "12.5" passes, while "12x" (end stops at 'x') and "inf" (not finite) both
// lead to the usage error with status 2.
int inspectScene(int argc, char** argv) {
  double frame = 0.0;
  bool atFrame = argc == 5 && std::strcmp(argv[3], "--frame") == 0;
  char* end = nullptr;
  if (atFrame) frame = std::strtod(argv[4], &end);
  // Short-circuiting means that end is only read when atFrame is true, which is the only case
  // where strtod has set it.
  if (!(argc == 3 || (atFrame && end != argv[4] && *end == 0 && std::isfinite(frame)))) {
    std::fprintf(stderr, "usage: inspect scene DIR NAME [--frame F]\n");
    return 2;
  }
  auto data = std::make_unique<InspectData>(argv[1]);
  initEngineTables();
  // A one-scene meta-scene is built here. The zero-initialised meta leaves sceneIndex[0] at 0,
  // which is the only slot.
  auto slots = std::make_unique<SceneSlot[]>(1);
  std::snprintf(slots[0].name, sizeof slots[0].name, "%s", argv[2]);
  slots[0].inMeta = 1;
  MetaSlot meta = {};
  meta.sceneCount = 1;
  int status = 1;
  if (loadMeta(&data->archive, slots.get(), 1, &meta, selectFillers)) {
    const Scene& s = slots[0].scene;
    std::printf("{\n  \"name\": %s,\n  \"objectCount\": %d,\n  \"cameraCount\": %d,\n  \"lightCount\": %d,\n",
                jsonString(argv[2]).c_str(), s.objectCount, s.cameraCount, s.lightCount);
    std::printf("  \"boneCount\": %d,\n  \"firstFrame\": %d,\n  \"lastFrame\": %d,\n  \"framesPerSecond\": %.9g,\n",
                s.boneCount, s.firstFrame, s.lastFrame, s.framesPerSecond);
    std::printf("  \"ambient\": %s,\n  \"specularExponent\": %d,\n  \"visibilityCount\": %d,\n",
                jsonFloats(s.ambient, 3).c_str(), s.specularExponent, s.visibilityCount);
    // These counts come from the meta tables, so they cover everything the load put there, not one
    // object.
    std::printf("  \"meshCount\": %d,\n  \"surfaceCount\": %d,\n  \"textureCount\": %d,\n", meta.meshCount,
                meta.surfaceCount, meta.textureCount);
    printObjects(s, meta);
    printCameras(s);
    printLights(s);
    printBones(s);
    // printBones leaves no separator, so the comma is added here. printSceneFrame prints neither a
    // leading nor a trailing one.
    if (atFrame) {
      std::printf(",\n");
      printSceneFrame(&slots[0].scene, frame);
    }
    std::printf("\n}\n");
    status = 0;
  } else {
    // A failed load reports on standard error and keeps status 1. The meta-scene is still freed
    // below.
    std::fprintf(stderr, "inspect: %s: the scene could not be loaded\n", argv[2]);
  }
  // freeMeta and releaseEngineTables run on both paths, matching the init before the load.
  freeMeta(&data->archive, slots.get(), 1, &meta);
  releaseEngineTables();
  return status;
}

}  // namespace

static InspectCommand cmd("scene", "scene DIR NAME [--frame F]", inspectScene);
