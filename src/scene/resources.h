// Allocation helpers of the scene loaders and the name lookups of a meta-scene's shared
// tables (exact, case-sensitive comparison, linear scan in insertion order).
#pragma once
#include <cstddef>
#include <cstdint>

#include "scene/scene.h"

// Zeroed block from the accounting allocator; null for 0 bytes. A failed allocation is fatal.
void* sceneAlloc(size_t bytes);
template <class T>
T* sceneAllocArray(size_t count) {
  return static_cast<T*>(sceneAlloc(count * sizeof(T)));
}
void sceneFree(void* block);
// v truncated toward zero; values beyond the int range saturate and NaN gives 0 (file values
// may be anything, and converting those would be undefined).
inline int32_t truncateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}
// A colour channel: truncated, limited to 0..255.
inline int32_t channelValue(double v) {
  int32_t c = truncateToInt(v);
  return c < 0 ? 0 : c > 255 ? 255 : c;
}

// A fresh copy of a zero-terminated text.
char* sceneCopyText(const char* text);

// Index of the entry with that name, or -1.
int findMesh(const MeshEntry* table, int count, const char* name);
int findSurface(const SurfaceEntry* table, int count, const char* name);
int findTexture(const TextureEntry* table, int count, const char* name);

// A surface in its initial state: opacity 256, projection -1, everything else 0.
Surface* newSurface();
// Copies text into a fixed name field, always terminated, truncating what does not fit.
void copyName(char* field, int size, const char* text);
// Whether text fits a name field of size bytes with its terminator. Names of the shared
// tables must fit: cut short, two names differing only past the field would share an entry.
bool nameFits(const char* text, int size);

// Frees a mesh loaded from an object file with everything it owns (not its surfaces).
void freeMesh(Mesh* mesh);
// Frees a surface with its bump table and texts (not its textures).
void freeSurface(Surface* surface);
