/*
 * Creates and releases a meta-scene's shared mesh, surface and texture tables. allocateMetaTables
 * zeroes the counts and render maps and allocates fixed-size tables. freeMetaTables frees each
 * entry up to its count, then the tables, and resets every field, so a second call finds nothing
 * to free.
 */
#include "scene/meta_tables.h"


#include "scene/resources.h"
#include "scene/texture.h"

void allocateMetaTables(MetaSlot* meta) {
  meta->meshCount = meta->surfaceCount = meta->textureCount = 0;
  meta->mirrorMap = meta->tvMap = nullptr;
  meta->meshTable = sceneAllocArray<MeshEntry>(MESH_TABLE_SIZE);
  meta->surfaceTable = sceneAllocArray<SurfaceEntry>(SURFACE_TABLE_SIZE);
  meta->textureTable = sceneAllocArray<TextureEntry>(TEXTURE_TABLE_SIZE);
}

void freeMetaTables(MetaSlot* meta) {
  // The null-table tests let a second freeMetaTables, after the fields were reset, skip the loops.
  for (int i = 0; meta->meshTable && i < meta->meshCount; i++) freeMesh(meta->meshTable[i].mesh);
  sceneFree(meta->meshTable);
  for (int i = 0; meta->surfaceTable && i < meta->surfaceCount; i++) freeSurface(meta->surfaceTable[i].surface);
  sceneFree(meta->surfaceTable);
  bool mirrorListed = false, tvListed = false;
  for (int i = 0; meta->textureTable && i < meta->textureCount; i++) {
    Texture* t = meta->textureTable[i].texture;
    // A mirror or TV map that is also entered in the texture table is freed by this loop; the
    // flags keep it from being freed a second time below.
    mirrorListed |= t && t == meta->mirrorMap;
    tvListed |= t && t == meta->tvMap;
    freeTexture(t);
  }
  sceneFree(meta->textureTable);
  if (!mirrorListed) freeTexture(meta->mirrorMap);
  if (!tvListed) freeTexture(meta->tvMap);
  meta->meshTable = nullptr;
  meta->surfaceTable = nullptr;
  meta->textureTable = nullptr;
  meta->mirrorMap = meta->tvMap = nullptr;
  meta->meshCount = meta->surfaceCount = meta->textureCount = 0;
}
