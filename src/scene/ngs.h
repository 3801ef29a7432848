// NGS scene images: the chunked conversion of a LightWave scene into objects, cameras, lights
// and bones with their keyframed motions, envelopes and options.
#pragma once
#include <cstdint>
#include <vector>

#include "scene/scene.h"

class paqbinfile;

// Fills scene from the NGS image of length bytes; object files, images and height fields are
// read from archive, meshes, surfaces and textures shared through meta. Returns 1, or 0 after
// a message (the records allocated so far stay with the scene for freeScene).
int loadNGS(paqbinfile* archive, const uint8_t* image, int32_t length, Scene* scene, MetaSlot* meta);

// The steps every scene reader shares. beginSceneRecords clears the scene, takes the record
// counts (at least one camera), raises the largest-count statistics and allocates the records
// in their initial state. finishSceneRecords gives key lists left empty one key with the
// defaults, refuses parent loops, prepares objects and lights and logs the exceeded limits;
// it returns 1, or 0 after a message.
void beginSceneRecords(Scene* scene, int objects, int bones, int lights, int cameras);
int finishSceneRecords(paqbinfile* archive, Scene* scene);
// Gives a light its particle system (created on first use) with this lifetime and drift object.
void attachParticles(Light* light, float lifetime, SceneObject* drift);
// Sets each key's neighbour frames and values (its own at either end of the list).
void linkKeyNeighbours(KeyList& list);

// The first record (in array order) whose parent links never end, or -1; parentOf(i) gives
// record i's parent index (-1 for none). A walk stops at a record already known to end, so
// every record is walked once and a long chain costs its length, not its length squared.
template <class ParentOf>
int firstParentLoop(int count, ParentOf parentOf) {
  std::vector<uint8_t> state(count > 0 ? static_cast<size_t>(count) : 0, 0);  // 0 not seen, 1 on this walk, 2 ends
  std::vector<int> walk;
  for (int i = 0; i < count; i++) {
    walk.clear();
    int j = i;
    while (j >= 0 && state[static_cast<size_t>(j)] == 0) {
      state[static_cast<size_t>(j)] = 1;
      walk.push_back(j);
      j = parentOf(j);
    }
    if (j >= 0 && state[static_cast<size_t>(j)] == 1) return i;
    for (int k : walk) state[static_cast<size_t>(k)] = 2;
  }
  return -1;
}

// Per-object preparation after the chunks: height fields, morph copies, bone meshes with their
// weights, radial displacement tables. Returns 1, or 0 after a message.
int prepareObjects(paqbinfile* archive, Scene* scene);

// A derived mesh: the header of source with its own, unfilled point array and its own copy of
// the polygon array (the vertex arrays stay shared).
Mesh* deriveMesh(const Mesh* source);

// Frees everything the scene's records own (not the meshes of the meta-scene) and clears the
// record's arrays and counts.
void freeScene(Scene* scene);
