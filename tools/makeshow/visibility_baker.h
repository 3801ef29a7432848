// The visibility baker: renders a loaded scene through the frame pipeline's polygon-id mode at a
// coarse size, slice by slice of 8 frames, and records which objects and polygons can be seen,
// as the tables of a visibility file (writeVisibility).
#pragma once
#include <vector>

#include "scene/scene.h"
#include "writers/scene_writer.h"

using VisibilityTables = std::vector<std::vector<VisibilityRecord>>;

struct BakeOptions {
  // The coarse target; the projection is the same 4:3 view as at any other size.
  int width = 160;
  int height = 120;
  // One table with every object and every polygon visible: for a scene that is also drawn from
  // another viewpoint than its camera (the source of a mirror).
  bool keepWhole = false;
};

struct BakeCounts {
  int slices = 0;
  int renders = 0;        // scene renders, both passes
  int judged = 0;         // objects judged by their faces
  int polygonsListed = 0; // flags set over all tables
  int polygonsTotal = 0;  // flags written over all tables
};

// Whether the visibility of an object can be judged by the faces the camera sees. Not: objects
// without polygons (always visible anyway), height fields, deformed meshes (rebuilt every
// frame), meshes with translucent or additive surfaces (drawn as a face tree, their flags
// unused), dissolve-drawn objects, lines, shadow casters (their silhouettes fall on what is
// seen), and the mirror and tv objects (whose maps are rendered only when they are listed).
// Such objects are listed in every table with every polygon flagged.
bool judgedByFaces(const Scene* scene, const SceneObject* object);

// Bakes the tables of scene: slices 0 .. lastFrame / 8. The renderer's tables are used (it is
// started and stopped here when it is not running); the scene's targets, clear modes, time and visibility are restored
// afterwards, the render hooks too (maps, height fields and light effects are not drawn while
// baking: none of them hides a face).
VisibilityTables bakeVisibility(Scene* scene, const BakeOptions& options, BakeCounts* counts = nullptr);

// The sample times of slice k of a scene with the given frame range: every half frame from
// 8k - 0.5 to 8k + 8, kept to the times the main loop can give the scene.
std::vector<double> bakeSampleTimes(int slice, int firstFrame, int lastFrame);
