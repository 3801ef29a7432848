// Deforming a 7000-point object skinned by 4 bones and rippled, once per frame (goal: under
// 0.5 ms per frame), with the single ripple and with the three interfering ripples; the bone
// and displacement stages include the normals of the final mesh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "core/engine_tables.h"
#include "scene/animation.h"
#include "scene/bind_bones.h"
#include "scene/deform.h"
#include "scene/resources.h"

namespace {

// Point i sits at column i % 70 and row i / 70, so the grid is 70 wide in x and 100 deep in z.
constexpr int COLUMNS = 70, ROWS = 100;  // 7000 points, 13662 triangles

// A wavy sheet in the x-z plane, one unit between points, two triangles per grid cell.
Mesh* sheet() {
  Mesh* mesh = sceneAllocArray<Mesh>(1);
  mesh->pointCount = COLUMNS * ROWS;
  mesh->points = sceneAllocArray<MeshPoint>(mesh->pointCount);
  for (int z = 0; z < ROWS; z++)
    for (int x = 0; x < COLUMNS; x++) {
      float* p = mesh->points[z * COLUMNS + x].position;
      // Centres the sheet in x: columns 0..69 land on x = -35..34.
      p[0] = x - COLUMNS / 2.0f;
      // The height stays within -1..1. Point 0 (x = 0, z = 0) gets sin(0) * cos(0) = 0.
      p[1] = std::sin(x * 0.3f) * std::cos(z * 0.2f);
      p[2] = static_cast<float>(z);
    }
  mesh->polygonCount = 2 * (COLUMNS - 1) * (ROWS - 1);
  mesh->polygons = sceneAllocArray<Polygon>(mesh->polygonCount);
  int n = 0;
  for (int z = 0; z + 1 < ROWS; z++)
    for (int x = 0; x + 1 < COLUMNS; x++) {
      // a is the cell's corner, b the next point in x, c the next row, d the diagonal. For the
      // first cell a = 0, b = 1, c = 70, d = 71, which gives triangles (0, 70, 1) and (1, 70, 71).
      int a = z * COLUMNS + x, b = a + 1, c = a + COLUMNS, d = c + 1;
      const int corners[2][3] = {{a, c, b}, {b, c, d}};
      for (const auto& tri : corners) {
        Polygon& poly = mesh->polygons[n++];
        poly.vertexCount = 3;
        poly.vertices = sceneAllocArray<PolygonVertex>(3);
        for (int k = 0; k < 3; k++) poly.vertices[k].pointIndex = tri[k];
        poly.frontChild = poly.backChild = -1;
      }
    }
  return mesh;
}

// The bone and displacement meshes: the sheet's header with their own points and polygons.
Mesh* derivedMesh(const Mesh* source) {
  Mesh* mesh = sceneAllocArray<Mesh>(1);
  *mesh = *source;
  mesh->points = sceneAllocArray<MeshPoint>(source->pointCount);
  mesh->polygons = sceneAllocArray<Polygon>(source->polygonCount);
  std::memcpy(mesh->polygons, source->polygons, source->polygonCount * sizeof(Polygon));
  return mesh;
}

// Allocates two keys but sets count to 1, so the list holds one constant key, and the second slot
// holds a copy of it.
void setKeys(KeyList& list, const float* values, int frame, int channels) {
  list.keys = sceneAllocArray<Key>(2);
  for (int c = 0; c < channels; c++) list.keys[0].values[c] = values[c];
  list.keys[0].frame = frame;
  list.keys[1] = list.keys[0];
  list.count = 1;
  list.lastFrame = frame;
}

// Two keys 100 frames apart, repeating.
void swing(Motion& motion, const float* from, const float* to) {
  motion.keys = sceneAllocArray<Key>(3);
  for (int i = 0; i < 2; i++) {
    Key& k = motion.keys[i];
    for (int c = 0; c < 9; c++) k.values[c] = (i == 0 ? from : to)[c];
    k.frame = 100 * i;
  }
  for (int i = 0; i < 2; i++) {
    Key& k = motion.keys[i];
    const Key& other = motion.keys[1 - i];
    // Key 0 links forward to key 1 (frame 100) and back to itself (frame 0). Key 1 links back to
    // key 0 and forward to itself. Both keys therefore end with nextFrame 100 and prevFrame 0.
    k.nextFrame = i == 0 ? other.frame : k.frame;
    k.prevFrame = i == 1 ? other.frame : k.frame;
    for (int c = 0; c < 9; c++) {
      k.nextValues[c] = i == 0 ? other.values[c] : k.values[c];
      k.prevValues[c] = i == 1 ? other.values[c] : k.values[c];
    }
  }
  // The third allocated key is a copy of the last one, outside count.
  motion.keys[2] = motion.keys[1];
  motion.count = 2;
  motion.lastFrame = 100;
  motion.endBehaviour = 1;
}

struct DeformScene {
  Scene scene{};
  SceneObject object{};
  Bone bones[4]{};

  explicit DeformScene(int rippleMode) {
    // The tables are built only when sineTable is still null, so several scenes in one process
    // share a single initialisation.
    if (!sineTable) initEngineTables();
    scene.objects = &object;
    scene.objectCount = 1;
    scene.bones = bones;
    scene.boneCount = 4;
    object.mesh = sheet();
    object.morphTarget = -1;
    const float still[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    setKeys(object.motion, still, 0, 9);
    // A chain of four bones along the sheet, each bending at its base.
    object.boneCount = 4;
    object.bones = bones;
    object.boneFalloff = 2;
    for (int i = 0; i < 4; i++) {
      Bone& b = bones[i];
      b.restLength = 25.0f;
      b.strength = 1.0f;
      // Every bone but the first has a rest z of 25, equal to restLength, and each links to the
      // previous bone as its parent.
      b.restPosition[2] = i == 0 ? 0.0f : 25.0f;
      b.parent = i == 0 ? nullptr : &bones[i - 1];
      float from[9] = {0, 0, b.restPosition[2], 0, 0, 0, 1, 1, 1};
      // The two poses differ only in channels 3..5. The fourth bone swings to 40, -15 and 5 there,
      // and the first to 10, -15 and 5.
      float to[9] = {0, 0, b.restPosition[2], 10.0f * (i + 1), -15.0f, 5.0f, 1, 1, 1};
      swing(b.motion, from, to);
    }
    // Binding runs once the rest positions, lengths and parent links of all four bones are set.
    bindBones(&object);
    object.boneMesh = derivedMesh(object.mesh);
    object.radialDisplace = 1;
    // The two benchmarks pass 0 for the single ripple and 2 for the three ripples.
    object.displaceAxis = rippleMode;
    object.displaceB[0] = 0.5f;
    object.displaceB[1] = 12.0f;
    object.displaceCentre[2] = 50.0f;
    const float amplitude = 0.8f;
    setKeys(object.displaceEnvelope, &amplitude, 0, 1);
    object.displaceMesh = derivedMesh(object.mesh);
    // Four floats per point: the unit direction from displaceCentre, then the distance. Point 0 at
    // (-35, 0, 0) against centre (0, 0, 50) gives r = sqrt(3725) ≈ 61.03 and direction ≈ (-0.573,
    // 0, -0.819).
    object.radialTable = sceneAllocArray<float>(4 * object.mesh->pointCount);
    for (int i = 0; i < object.mesh->pointCount; i++) {
      float* e = object.radialTable + 4 * i;
      for (int a = 0; a < 3; a++) e[a] = object.mesh->points[i].position[a] - object.displaceCentre[a];
      float r = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
      // A point lying exactly on the centre gets a zero direction instead of a division by zero.
      for (int a = 0; a < 3; a++) e[a] = r != 0 ? e[a] / r : 0.0f;
      e[3] = r;
    }
  }
};

void runDeform(benchmark::State& state, int rippleMode) {
  DeformScene d(rippleMode);
  double time = 0.0;
  for (auto _ : state) {
    // The scene time is set before animateScene, and deformObject receives the same time, so both
    // stages see one instant per iteration.
    d.scene.time = time;
    animateScene(&d.scene, 0);
    Mesh* out = deformObject(&d.scene, &d.object, time);
    // Reading one output coordinate keeps the deformed mesh observable to the compiler.
    benchmark::DoNotOptimize(out->points[1234].position[1]);
    time += 0.4;
  }
  // Counts points per iteration, so the reported rate is deformed points per second.
  state.SetItemsProcessed(state.iterations() * d.object.mesh->pointCount);
}

void BM_DeformBonesSingleRipple(benchmark::State& state) { runDeform(state, 0); }
void BM_DeformBonesThreeRipples(benchmark::State& state) { runDeform(state, 2); }

}  // namespace

BENCHMARK(BM_DeformBonesSingleRipple)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeformBonesThreeRipples)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
