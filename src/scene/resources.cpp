#include "scene/resources.h"

#include <cstring>

#include <cstdlib>

#include "core/fatal.h"
#include "core/log.h"
#include "scene/surface_notes.h"

void* sceneAlloc(size_t bytes) {
  if (bytes == 0) return nullptr;
  // The process heap is the accounting allocator (the image loader and freeMeta share it).
  void* block = std::calloc(1, bytes);
  if (!block) {
    logLine("malloc: Error - Allocation failed!");
    fatalExit(TC_MEMORY, "");
  }
  return block;
}

void sceneFree(void* block) { std::free(block); }

char* sceneCopyText(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(sceneAlloc(n));
  std::memcpy(copy, text, n);
  return copy;
}

void copyName(char* field, int size, const char* text) {
  std::strncpy(field, text, size - 1);
  field[size - 1] = 0;
}

bool nameFits(const char* text, int size) { return std::strlen(text) < static_cast<size_t>(size); }

namespace {
// Whole names are compared: the loaders refuse a name that does not fit its field, so every
// stored name is complete and a longer name never matches one that is its prefix.
template <class E>
int findName(const E* table, int count, const char* name) {
  for (int i = 0; i < count; i++)
    if (std::strcmp(table[i].name, name) == 0) return i;
  return -1;
}
}  // namespace

int findMesh(const MeshEntry* table, int count, const char* name) { return findName(table, count, name); }
int findSurface(const SurfaceEntry* table, int count, const char* name) { return findName(table, count, name); }
int findTexture(const TextureEntry* table, int count, const char* name) { return findName(table, count, name); }

Surface* newSurface() {
  Surface* s = sceneAllocArray<Surface>(1);
  s->opacity = 256.0f;
  s->projection = PROJ_NONE;
  return s;
}

void freeMesh(Mesh* mesh) {
  if (!mesh) return;
  sceneFree(mesh->points);
  sceneFree(mesh->surfaces);
  for (int i = 0; i < mesh->polygonCount; i++) sceneFree(mesh->polygons[i].vertices);
  sceneFree(mesh->polygons);
  sceneFree(mesh->lines);
  if (mesh->metaballs) {
    sceneFree(mesh->metaballs->pointIndices);
    sceneFree(mesh->metaballs->weights);
    sceneFree(mesh->metaballs);
  }
  sceneFree(mesh);
}

void freeSurface(Surface* surface) {
  if (!surface) return;
  forgetSurfaceDescription(surface);
  sceneFree(surface->bumpTable);
  sceneFree(surface->uvMapName);
  sceneFree(surface->colourImageName);
  sceneFree(surface->bumpImageName);
  sceneFree(surface);
}
