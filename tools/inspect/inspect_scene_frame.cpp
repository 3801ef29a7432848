/*
 * Evaluates a loaded scene at one frame and prints the result as the JSON member "frame".
 * printSceneFrame sets the scene time and visibility slice and runs animateScene. It then prints
 * each object's motion values, rotation order and world matrix, then the first camera, the lights,
 * and the leading points of each deformed mesh. The print helpers only read state that the
 * animation already set, except printDeformed, which calls deformObject with the scene time set
 * beforehand.
 */
#include "inspect/inspect_scene_frame.h"

#include <cstdio>

#include "inspect/inspect_data.h"
#include "scene/animation.h"
#include "scene/deform.h"

namespace {

// Caps the points printed per deformed object. Meshes with fewer points print all of them.
constexpr int DEFORMED_POINTS_SHOWN = 4;

// Formats n integers as a JSON array, giving "[]" when n is 0.
std::string ints(const int32_t* v, int n) {
  std::string out = "[";
  for (int i = 0; i < n; i++) out += (i ? ", " : "") + std::to_string(v[i]);
  return out + "]";
}

void printObjects(const Scene& s) {
  std::printf("    \"objects\": [");
  for (int i = 0; i < s.objectCount; i++) {
    const SceneObject& o = s.objects[i];
    std::printf("%s\n      {\"index\": %d, \"motionValues\": %s, \"rotationIndex\": %s,\n       \"worldMatrix\": %s}",
                i ? "," : "", o.index, jsonFloats(o.motionValues, 9).c_str(), ints(o.rotationIndex, 3).c_str(),
                jsonFloats(o.worldMatrix, 12).c_str());
  }
  std::printf("\n    ],\n");
}

// Only camera 0 is shown. A scene without cameras gets "camera": null, so the member is always
// present.
void printCamera(const Scene& s) {
  if (s.cameraCount <= 0) {
    std::printf("    \"camera\": null,\n");
    return;
  }
  const Camera& c = s.cameras[0];
  float angles[3] = {c.heading, c.pitch, c.bank}, zoom[2] = {c.zoomX, c.zoomY};
  std::printf("    \"camera\": {\"motionValues\": %s, \"angles\": %s, \"zoom\": %s,\n", jsonFloats(c.motionValues, 9).c_str(),
              jsonFloats(angles, 3).c_str(), jsonFloats(zoom, 2).c_str());
  std::printf("      \"viewMatrix\": %s, \"worldPosition\": %s},\n", jsonFloats(c.viewMatrix, 12).c_str(),
              jsonFloats(c.worldPosition, 3).c_str());
}

void printLights(const Scene& s) {
  std::printf("    \"lights\": [");
  for (int i = 0; i < s.lightCount; i++) {
    const Light& l = s.lights[i];
    std::printf("%s\n      {\"motionValues\": %s, \"intensity\": %.9g, \"rotationIndex\": %s,\n", i ? "," : "",
                jsonFloats(l.motionValues, 9).c_str(), l.intensityValue, ints(l.rotationIndex, 3).c_str());
    std::printf("       \"direction\": %s, \"worldPosition\": %s, \"worldDirection\": %s}", jsonFloats(l.direction, 3).c_str(),
                jsonFloats(l.worldPosition, 3).c_str(), jsonFloats(l.worldDirection, 3).c_str());
  }
  std::printf("\n    ],\n");
}

// Only objects that have a mesh and bones, an active morph or radial displacement are deformed.
// The printed counter drives the commas, so skipped objects leave no stray separators.
void printDeformed(Scene* s) {
  std::printf("    \"deformed\": [");
  int printed = 0;
  for (int i = 0; i < s->objectCount; i++) {
    SceneObject* o = &s->objects[i];
    if (!o->mesh || !(o->boneCount > 0 || o->morphActive || o->radialDisplace)) continue;
    const Mesh* mesh = deformObject(s, o, s->time);
    std::printf("%s\n      {\"index\": %d, \"points\": [", printed++ ? "," : "", o->index);
    for (int p = 0; p < mesh->pointCount && p < DEFORMED_POINTS_SHOWN; p++)
      std::printf("%s%s", p ? ", " : "", jsonFloats(mesh->points[p].position, 3).c_str());
    std::printf("]}");
  }
  std::printf("\n    ]\n");
}

}  // namespace

void printSceneFrame(Scene* scene, double frame) {
  scene->time = frame;
  // The visibility slice of the frame, as the main loop picks it.
  int slice = static_cast<int>(frame / 8);
  if (slice >= scene->visibilityCount) slice = scene->visibilityCount - 1;
  scene->visibilityFrame = slice < 0 ? 0 : slice;
  animateScene(scene, 1);
  std::printf("  \"frame\": {\n    \"time\": %.9g,\n", frame);
  printObjects(*scene);
  printCamera(*scene);
  printLights(*scene);
  printDeformed(scene);
  std::printf("  }");
}
