// Freeing a scene: everything its records own (the meshes, surfaces and textures belong to the
// meta-scene and are freed with it).
#include <cstdlib>

#include "scene/ngs.h"
#include "scene/resources.h"

namespace {

// Frees one of an object's own mesh copies: its point and polygon arrays first, then the record; a
// null pointer means the object has no such copy.
void freeDerivedMesh(Mesh* mesh) {
  if (!mesh) return;
  sceneFree(mesh->points);
  sceneFree(mesh->polygons);
  sceneFree(mesh);
}

// Resets the list after freeing so it reads as empty (null keys, count 0) to any later use.
void freeKeys(KeyList& list) {
  sceneFree(list.keys);
  list.keys = nullptr;
  list.count = 0;
}

void freeObject(SceneObject& o) {
  // The weights first: a constant morph makes the object's mesh its morph copy.
  if (o.boneWeights) {
    // One weight array per point of o.mesh, so o.mesh must be set whenever boneWeights is;
    // morphMesh is freed only after this loop because o.mesh may point at it.
    for (int p = 0; p < o.mesh->pointCount; p++) sceneFree(o.boneWeights[p]);
    sceneFree(o.boneWeights);
  }
  // Released with the C library's free rather than sceneFree, so heightData must come from
  // malloc-family allocation.
  std::free(o.heightData);
  freeDerivedMesh(o.morphMesh);
  freeDerivedMesh(o.boneMesh);
  freeDerivedMesh(o.displaceMesh);
  sceneFree(o.radialTable);
  sceneFree(o.renderBuffer);
  freeKeys(o.motion);
  freeKeys(o.displaceEnvelope);
  freeKeys(o.dissolve);
  freeKeys(o.morphEnvelope);
}

void freeLight(Light& l) {
  freeKeys(l.motion);
  freeKeys(l.intensity);
  freeKeys(l.coneAngle);
  sceneFree(l.flareGradient);
  sceneFree(l.streakTables);
  sceneFree(l.lightTable);
  sceneFree(l.spotTable);
  // The inner particle array is freed before its owning record, whose field would be unreadable
  // once the record is gone.
  if (l.particles) {
    sceneFree(l.particles->particles);
    sceneFree(l.particles);
  }
}

}  // namespace

void freeScene(Scene* scene) {
  // Each loop tests the array pointer as well as the count, so a set count with no array frees
  // nothing.
  for (int i = 0; i < scene->objectCount && scene->objects; i++) freeObject(scene->objects[i]);
  sceneFree(scene->objects);
  for (int t = 0; t < scene->visibilityCount && scene->visibility; t++) {
    // Each table holds objectCount entries, so objectCount must still be the count used at
    // allocation; it is reset only after every table is freed.
    if (scene->visibility[t])
      for (int i = 0; i < scene->objectCount; i++) sceneFree(scene->visibility[t][i].polygonFlags);
    sceneFree(scene->visibility[t]);
  }
  sceneFree(scene->visibility);
  for (int i = 0; i < scene->cameraCount && scene->cameras; i++) {
    freeKeys(scene->cameras[i].motion);
    freeKeys(scene->cameras[i].zoom);
  }
  sceneFree(scene->cameras);
  for (int i = 0; i < scene->lightCount && scene->lights; i++) freeLight(scene->lights[i]);
  sceneFree(scene->lights);
  for (int i = 0; i < scene->boneCount && scene->bones; i++) freeKeys(scene->bones[i].motion);
  sceneFree(scene->bones);
  // Clearing pointers and counts leaves an empty scene, so a second freeScene frees nothing.
  scene->objects = nullptr;
  scene->cameras = nullptr;
  scene->lights = nullptr;
  scene->bones = nullptr;
  scene->visibility = nullptr;
  scene->objectCount = scene->cameraCount = scene->lightCount = scene->boneCount = 0;
  scene->visibilityCount = 0;
}
