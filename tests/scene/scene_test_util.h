// Helpers of the scene tests: meshes built in memory, archives in a temporary folder.
#pragma once
#include <array>
#include <vector>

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
