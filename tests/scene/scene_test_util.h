// Helpers of the scene tests: meshes built in memory, archives in a temporary folder.
#pragma once
#include <array>
#include <vector>

#include "core/engine_tables.h"
#include "scene/resources.h"
#include "scene/scene.h"

// A mesh with the given points and polygons (each a list of point indices); every polygon
// gets surface 0 of the mesh, which is created with default values.
inline Mesh* buildMesh(const std::vector<std::array<float, 3>>& points, const std::vector<std::vector<int>>& polygons,
                       Surface* surface = nullptr) {
  Mesh* mesh = sceneAllocArray<Mesh>(1);
  mesh->pointCount = static_cast<int>(points.size());
  mesh->points = sceneAllocArray<MeshPoint>(points.size());
  for (size_t i = 0; i < points.size(); i++)
    for (int a = 0; a < 3; a++) mesh->points[i].position[a] = points[i][a];
  if (!surface) {
    surface = newSurface();
    surface->diffuse = 1.0f;
  }
  mesh->surfaceCount = 1;
  mesh->surfaces = sceneAllocArray<Surface*>(1);
  mesh->surfaces[0] = surface;
  mesh->surfaceFlags = surface->flags;
  for (const auto& p : polygons) {
    if (p.size() == 2) mesh->lineCount++;
    else mesh->polygonCount++;
  }
  mesh->polygons = sceneAllocArray<Polygon>(mesh->polygonCount);
  mesh->lines = sceneAllocArray<Line>(mesh->lineCount);
  int pi = 0, li = 0;
  for (const auto& p : polygons) {
    if (p.size() == 2) {
      Line& l = mesh->lines[li++];
      for (int k = 0; k < 2; k++) l.vertices[k] = {p[k], 0, 0, {1, 1, 1}};
      l.surface = surface;
      continue;
    }
    Polygon& poly = mesh->polygons[pi++];
    poly.vertexCount = static_cast<int>(p.size());
    poly.vertices = sceneAllocArray<PolygonVertex>(p.size());
    for (size_t k = 0; k < p.size(); k++) poly.vertices[k] = {p[k], 0, 0, {1, 1, 1}};
    poly.frontChild = poly.backChild = -1;
    poly.surface = surface;
  }
  return mesh;
}

#include <deque>
#include <string>

#include "core/paq.h"
#include "demo/script.h"
#include "scene/meta_tables.h"
#include "scene/object.h"
#include "test_util.h"
#include "writers/file_util.h"

// A data folder of plain files read through an archive stream without an archive, one
// meta-scene's tables, one scene and its objects, and the log captured.
class SceneFiles : public ::testing::Test {
 protected:
  // Scenes load after the start-up has built the engine tables (sines for light vectors).
  void SetUp() override {
    initEngineTables();
    setPlainFileFolder(dir.path().c_str());
    allocateMetaTables(&meta);
    scene.specularExponent = 16;
  }
  void TearDown() override {
    freeMetaTables(&meta);
    setPlainFileFolder(".");
    releaseEngineTables();
  }
  void put(const std::string& name, const std::vector<unsigned char>& bytes) { writeWholeFile(dir.file(name), bytes); }
  // Loads an object file for a fresh object of the scene; the mesh, or null on failure.
  Mesh* load(const std::string& name) {
    objects.push_back(SceneObject{});
    SceneObject& o = objects.back();
    return loadObjectFile(&archive, name.c_str(), &o, &scene, &meta) ? o.mesh : nullptr;
  }
  bool logged(const std::string& text) const { return log.text().find(text) != std::string::npos; }
  Surface* surface(const char* name) {
    int i = findSurface(meta.surfaceTable, meta.surfaceCount, name);
    return i < 0 ? nullptr : meta.surfaceTable[i].surface;
  }

  LogCapture log;
  TempDir dir;
  paqbinfile archive;
  MetaSlot meta{};
  Scene scene{};
  std::deque<SceneObject> objects;  // stable addresses
};
