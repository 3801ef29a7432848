// Loading objects: the whole LWO2 read and finish of a 7000-face object (the table limit), and
// finishMesh alone, with and without the drawing-order tree of translucent meshes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/paq.h"
#include "demo/script.h"
#include "scene/mesh_finish.h"
#include "scene/meta_tables.h"
#include "scene/object.h"
#include "scene/resources.h"
#include "writers/file_util.h"
#include "writers/lwo_writer.h"

namespace {

// A sphere-like grid of 3 x 7000 / 2 quads split into 7000 triangles.
Lwo2Object gridObject() {
  // 51 x 71 = 3621 points and 50 x 70 = 3500 quads, giving 7000 triangles.
  Lwo2Object o;
  o.tags = {"Skin"};
  Lwo2Layer layer;
  const int rows = 50, columns = 70;
  for (int r = 0; r <= rows; r++)
    for (int c = 0; c <= columns; c++) {
      // a runs around the full circle and b from pole to pole. Column 70 repeats column 0's
      // position, and rows 0 and 50 collapse onto the poles.
      float a = c * 6.2831853f / columns, b = r * 3.1415926f / rows;
      layer.points.push_back({std::sin(b) * std::cos(a), std::cos(b), std::sin(b) * std::sin(a)});
    }
  Lwo2Polygons faces;
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < columns; c++) {
      unsigned p = r * (columns + 1) + c;
      // With p = 0 the two triangles are (0, 1, 72) and (0, 72, 71). 72 is the point diagonally
      // across the cell.
      faces.polygons.push_back({p, p + 1, p + columns + 2});
      faces.polygons.push_back({p, p + columns + 2, p + columns + 1});
    }
  layer.polygonChunks = {faces};
  o.layers = {layer};
  return o;
}

void BM_LoadLwo2Grid7000(benchmark::State& state) {
  char folder[] = "/tmp/zynbench-XXXXXX";
  // If the temporary folder cannot be made, the benchmark returns before its loop.
  if (!mkdtemp(folder)) return;
  // The file is written once, outside the timed loop.
  writeWholeFile(std::string(folder) + "/grid.lwo", writeLwo2(gridObject()));
  setPlainFileFolder(folder);
  auto archive = std::make_unique<paqbinfile>();
  for (auto _ : state) {
    // Fresh meta tables, scene and object in each iteration, with the tables freed at the end of
    // the iteration, so every load starts from empty state.
    MetaSlot meta = {};
    allocateMetaTables(&meta);
    Scene scene = {};
    SceneObject object = {};
    loadObjectFile(archive.get(), "grid.lwo", &object, &scene, &meta);
    benchmark::DoNotOptimize(object.mesh);
    freeMetaTables(&meta);
  }
  // The file is removed after the loop, then the folder.
  std::remove((std::string(folder) + "/grid.lwo").c_str());
  rmdir(folder);
}
BENCHMARK(BM_LoadLwo2Grid7000)->Unit(benchmark::kMillisecond);

// finishMesh over a mesh of 7000 triangles; range(0) 1: translucent (tree built).
void BM_FinishMesh7000(benchmark::State& state) {
  Lwo2Object o = gridObject();
  const Lwo2Layer& layer = o.layers[0];
  Surface* surface = newSurface();
  surface->diffuse = 1;
  // range(0) 1 sets SF_TRANSLUCENT on the surface and mirrors it into the mesh.
  surface->flags = state.range(0) ? static_cast<int>(SF_TRANSLUCENT) : 0;
  Mesh mesh = {};
  mesh.pointCount = static_cast<int>(layer.points.size());
  mesh.points = sceneAllocArray<MeshPoint>(mesh.pointCount);
  mesh.polygonCount = static_cast<int>(layer.polygonChunks[0].polygons.size());
  mesh.polygons = sceneAllocArray<Polygon>(mesh.polygonCount);
  mesh.surfaceFlags = surface->flags;
  // The vector owns the polygons' vertex storage and lives until the function returns. That is why
  // only the points and polygons are freed with sceneFree.
  std::vector<PolygonVertex> vertices(3 * mesh.polygonCount);
  for (int i = 0; i < mesh.polygonCount; i++) {
    Polygon& p = mesh.polygons[i];
    p.vertices = &vertices[3 * i];
    p.vertexCount = 3;
    p.surface = surface;
    for (int k = 0; k < 3; k++) p.vertices[k].pointIndex = static_cast<int>(layer.polygonChunks[0].polygons[i][k]);
  }
  for (auto _ : state) {
    // Positions are restored, normals zeroed and children reset in each iteration, inside the
    // timing, so every finishMesh call gets the same input.
    for (int i = 0; i < mesh.pointCount; i++)
      for (int a = 0; a < 3; a++) {
        mesh.points[i].position[a] = layer.points[i][a];
        mesh.points[i].normal[a] = 0;
      }
    for (int i = 0; i < mesh.polygonCount; i++) mesh.polygons[i].frontChild = mesh.polygons[i].backChild = -1;
    finishMesh(&mesh);
    benchmark::DoNotOptimize(mesh.polygons[0].frontChild);
  }
  sceneFree(mesh.points);
  sceneFree(mesh.polygons);
  freeSurface(surface);
}
BENCHMARK(BM_FinishMesh7000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
