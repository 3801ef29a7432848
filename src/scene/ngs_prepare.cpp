// Per-object preparation after a scene image was read: height fields, morph copies, bone
// meshes and weights, radial tables.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "scene/bind_bones.h"
#include "scene/heightfield.h"
#include "scene/ngs.h"
#include "scene/resources.h"

// Copying the whole header first carries over counts, boxes, surfaces and every other field; only
// the point and polygon arrays are then replaced. The new point array is left unfilled for the
// caller, while the polygon array is copied element by element, so each polygon's vertex pointer
// still points into the source's vertex storage.
Mesh* deriveMesh(const Mesh* source) {
  Mesh* mesh = sceneAllocArray<Mesh>(1);
  *mesh = *source;
  mesh->points = sceneAllocArray<MeshPoint>(source->pointCount);
  mesh->polygons = sceneAllocArray<Polygon>(source->polygonCount);
  if (source->polygonCount) std::memcpy(mesh->polygons, source->polygons, source->polygonCount * sizeof(Polygon));
  return mesh;
}

namespace {

// A morph towards another object's mesh; a single key of exactly 1.0 replaces the geometry
// by the target's once, here.
int prepareMorph(Scene* scene, SceneObject* o) {
  // The copy is made before the checks below, so it stays attached to the object even when the
  // call returns 0.
  o->morphMesh = deriveMesh(o->mesh);
  const SceneObject& target = scene->objects[o->morphTarget];
  // Only point counts are compared here. A target with fewer polygons is accepted, and its normals
  // are simply not copied below.
  if (!target.mesh || target.mesh->pointCount != o->mesh->pointCount) {
    logLine("         ERROR - morph source and target objects must have the same number of vertices!");
    return 0;
  }
  o->morphActive = 1;
  const Envelope& e = o->morphEnvelope;
  // Anything but one key of exactly 1.0 (two keys, or a single key of 0.5) leaves o->mesh as the
  // shared mesh, with morphMesh as a separate copy.
  if (e.count != 1 || e.keys[0].values[0] != 1.0f) return 1;
  Mesh* copy = o->morphMesh;
  const Mesh* t = target.mesh;
  // The object now draws its own copy, and the meta-scene's shared mesh keeps its geometry.
  o->mesh = copy;
  std::memcpy(copy->boxMin, t->boxMin, sizeof copy->boxMin);
  std::memcpy(copy->boxMax, t->boxMax, sizeof copy->boxMax);
  std::memcpy(copy->boxCorners, t->boxCorners, sizeof copy->boxCorners);
  if (t->pointCount) std::memcpy(copy->points, t->points, t->pointCount * sizeof(MeshPoint));
  // This guard keeps the loop from reading past the target's polygon array; otherwise the copy
  // keeps the source's normals.
  if (t->polygonCount >= copy->polygonCount)
    for (int i = 0; i < copy->polygonCount; i++)
      std::memcpy(copy->polygons[i].normal, t->polygons[i].normal, sizeof copy->polygons[i].normal);
  return 1;
}

// Per point: the unit vector from the displacement centre and the distance.
void buildRadialTable(SceneObject* o) {
  const Mesh* mesh = o->mesh;
  // Each point gets four floats, the direction and then the distance: a point at (3,4,0) with the
  // centre at the origin gives (0.6, 0.8, 0, 5).
  o->radialTable = sceneAllocArray<float>(static_cast<size_t>(mesh->pointCount) * 4);
  for (int i = 0; i < mesh->pointCount; i++) {
    float* entry = o->radialTable + 4 * i;
    for (int a = 0; a < 3; a++) entry[a] = mesh->points[i].position[a] - o->displaceCentre[a];
    float length = std::sqrt(entry[0] * entry[0] + entry[1] * entry[1] + entry[2] * entry[2]);
    // A point exactly at the centre keeps a zero direction and a distance of 0, which avoids
    // dividing by zero.
    if (length != 0.0f)
      for (int a = 0; a < 3; a++) entry[a] /= length;
    entry[3] = length;
  }
}

}  // namespace

int prepareObjects(paqbinfile* archive, Scene* scene) {
  for (int i = 0; i < scene->objectCount; i++) {
    SceneObject* o = &scene->objects[i];
    // The height field is loaded before the mesh test, so an object without a mesh still gets one.
    if (o->heightField) o->heightData = loadHeightField(archive, scene);
    if (!o->mesh) continue;
    // The morph runs first, so the bone and displacement copies below derive from the mesh it may
    // have replaced.
    if (o->morphTarget >= 0 && !prepareMorph(scene, o)) return 0;
    if (o->boneCount) {
      o->boneMesh = deriveMesh(o->mesh);
      bindBones(o);
    }
    if (o->radialDisplace) {
      o->displaceMesh = deriveMesh(o->mesh);
      buildRadialTable(o);
    }
  }
  return 1;
}

