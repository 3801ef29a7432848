// Helpers of the animation and deformation tests: key lists built in memory with the
// neighbour fields the scene loader fills, and the engine's sine tables.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/engine_tables.h"
#include "scene/resources.h"
#include "scene/scene.h"

struct TestKey {
  int frame;
  std::vector<float> values;  // 9 for a motion, 1 for an envelope
  int linear = 0;
  float tension = 0, continuity = 0, bias = 0;
};

// Fills list with the keys (count + 1 allocated, the neighbours linked, lastFrame the frame of
// the last key), as the scene loader does.
inline void setKeys(KeyList& list, const std::vector<TestKey>& keys, int endBehaviour = 0) {
  int n = static_cast<int>(keys.size());
  list.keys = sceneAllocArray<Key>(n + 1);
  for (int i = 0; i < n; i++) {
    Key& k = list.keys[i];
    for (size_t c = 0; c < keys[i].values.size() && c < 9; c++) k.values[c] = keys[i].values[c];
    k.frame = keys[i].frame;
    k.linear = keys[i].linear;
    k.tension = keys[i].tension;
    k.continuity = keys[i].continuity;
    k.bias = keys[i].bias;
  }
  if (n > 0) list.keys[n] = list.keys[n - 1];
  list.count = n;
  list.lastFrame = n > 0 ? list.keys[n - 1].frame : 0;
  list.endBehaviour = endBehaviour;
  for (int i = 0; i < n; i++) {
    Key& k = list.keys[i];
    const Key& next = list.keys[i + 1 < n ? i + 1 : i];
    const Key& prev = list.keys[i > 0 ? i - 1 : i];
    k.nextFrame = next.frame;
    k.prevFrame = prev.frame;
    std::memcpy(k.nextValues, next.values, sizeof k.nextValues);
    std::memcpy(k.prevValues, prev.values, sizeof k.prevValues);
  }
}

// One motion key: position, heading/pitch/bank in degrees, scale.
inline TestKey motionKey(int frame, std::array<float, 3> position, std::array<float, 3> rotation = {0, 0, 0},
                         std::array<float, 3> scale = {1, 1, 1}) {
  TestKey k{frame, {}};
  for (float v : position) k.values.push_back(v);
  for (float v : rotation) k.values.push_back(v);
  for (float v : scale) k.values.push_back(v);
  return k;
}

// A motion that stays at one place and orientation.
inline void setStill(Motion& motion, std::array<float, 3> position, std::array<float, 3> rotation = {0, 0, 0},
                     std::array<float, 3> scale = {1, 1, 1}) {
  setKeys(motion, {motionKey(0, position, rotation, scale)});
}

inline void setConstant(Envelope& envelope, float value) { setKeys(envelope, {TestKey{0, {value}}}); }

// A derived mesh as the scene loader makes it: the source's header with its own point array
// and its own copy of the polygons (vertex lists shared).
inline Mesh* derivedMesh(const Mesh* source) {
  Mesh* mesh = sceneAllocArray<Mesh>(1);
  *mesh = *source;
  mesh->points = sceneAllocArray<MeshPoint>(source->pointCount);
  mesh->polygons = sceneAllocArray<Polygon>(source->polygonCount);
  if (source->polygonCount) std::memcpy(mesh->polygons, source->polygons, source->polygonCount * sizeof(Polygon));
  return mesh;
}

// The engine's sine and cosine tables, built once per test program.
inline void ensureEngineTables() {
  if (!sineTable) initEngineTables();
}
