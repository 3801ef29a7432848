// The object-file dispatcher with the meta-scene's mesh table, the shared surface table, the
// texture loader, the render maps and the run-wide load statistics.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/paq.h"
#include "scene/image.h"
#include "scene/mesh_finish.h"
#include "scene/object.h"
#include "scene/polygon_split.h"
#include "scene/resources.h"
#include "scene/surface_notes.h"

// Run-wide totals and largest counts, added to by every object file read and not reset in this
// file.
LoadStatistics loadStatistics;

void countPoints(int32_t points) {
  loadStatistics.totalPoints += points;
  if (points > loadStatistics.largestPointCount) loadStatistics.largestPointCount = points;
}

void countPolygons(int32_t polygons, int32_t lines) {
  loadStatistics.totalPolygons += polygons;
  if (polygons > loadStatistics.largestPolygonCount) loadStatistics.largestPolygonCount = polygons;
  loadStatistics.totalLines += lines;
  if (lines > loadStatistics.largestLineCount) loadStatistics.largestLineCount = lines;
}

unsigned char* readRestOfMember(paqbinfile* archive, int32_t* length) {
  // The 12 bytes taken off are the form header that readObjectFile has already read; a smaller
  // member clamps to an empty buffer.
  int32_t size = archive->size() - 12;
  if (size < 0) size = 0;
  unsigned char* data = static_cast<unsigned char*>(sceneAlloc(size));
  // A short or failed read gives the count actually read, with a negative result counted as 0; the
  // buffer keeps its full size either way.
  int32_t got = size ? archive->read(data, size) : 0;
  archive->close();
  *length = got > 0 ? got : 0;
  return data;
}

Surface* findOrCreateSurface(MetaSlot* meta, const char* name, float bumpAmplitude) {
  if (!nameFits(name, SURFACE_NAME_SIZE)) return nullptr;  // the readers refuse such names first
  int index = findSurface(meta->surfaceTable, meta->surfaceCount, name);
  if (index >= 0) return meta->surfaceTable[index].surface;
  // A full table returns null without a message, and surfaceCount grows only when an entry is
  // created.
  if (meta->surfaceCount >= SURFACE_TABLE_SIZE) return nullptr;
  SurfaceEntry& e = meta->surfaceTable[meta->surfaceCount++];
  copyName(e.name, SURFACE_NAME_SIZE, name);
  e.surface = newSurface();
  e.surface->bumpAmplitude = bumpAmplitude;
  return e.surface;
}

// The first bad index stops the walk, so polygons before it are already bound; lines report their
// surface fault with the polygon message.
int bindMeshSurfaces(Mesh* mesh, const char* module) {
  char message[120];
  for (int i = 0; i < mesh->polygonCount; i++) {
    Polygon& p = mesh->polygons[i];
    if (p.surfaceIndex < 0 || p.surfaceIndex >= mesh->surfaceCount) {
      std::snprintf(message, sizeof message, "%s: ERROR - polygon uses a surface that is not listed!", module);
      logLine(message);
      return 0;
    }
    p.surface = mesh->surfaces[p.surfaceIndex];
    // Every corner's point index must lie in 0 to pointCount - 1.
    for (int k = 0; k < p.vertexCount; k++)
      if (p.vertices[k].pointIndex < 0 || p.vertices[k].pointIndex >= mesh->pointCount) {
        std::snprintf(message, sizeof message, "%s: ERROR - point index beyond the point count!", module);
        logLine(message);
        return 0;
      }
  }
  for (int i = 0; i < mesh->lineCount; i++) {
    Line& l = mesh->lines[i];
    if (l.surfaceIndex < 0 || l.surfaceIndex >= mesh->surfaceCount) {
      std::snprintf(message, sizeof message, "%s: ERROR - polygon uses a surface that is not listed!", module);
      logLine(message);
      return 0;
    }
    l.surface = mesh->surfaces[l.surfaceIndex];
    // A line always has exactly two vertices.
    for (int k = 0; k < 2; k++)
      if (l.vertices[k].pointIndex < 0 || l.vertices[k].pointIndex >= mesh->pointCount) {
        std::snprintf(message, sizeof message, "%s: ERROR - point index beyond the point count!", module);
        logLine(message);
        return 0;
      }
  }
  return 1;
}

namespace {
// The object file being read, named in the texture loader's messages (empty between reads).
char objectBeingRead[MESH_NAME_SIZE];

// "loadLWO: ERROR - <what> "<picture>" of object "<object>"" (the object when one is being read).
void logTextureError(const char* what, const char* picture, bool bracketed) {
  // The object part stays empty between reads: unbracketed, the message is loadLWO: ERROR - could
  // not load texture "a.iff"; bracketed, it is loadLWO: ERROR - image width != 256 ("a.iff").
  char object[MESH_NAME_SIZE + 16] = "";
  char message[TEXTURE_NAME_SIZE + sizeof object + 48];
  if (objectBeingRead[0]) std::snprintf(object, sizeof object, " of object \"%s\"", objectBeingRead);
  if (bracketed)
    std::snprintf(message, sizeof message, "loadLWO: ERROR - %s (\"%s\"%s)", what, picture, object);
  else
    std::snprintf(message, sizeof message, "loadLWO: ERROR - %s \"%s\"%s", what, picture, object);
  logLine(message);
}
}  // namespace

Texture* loadTexture(paqbinfile* archive, const char* path, MetaSlot* meta) {
  // Folders are stripped before the lookup, so the same image reached through different folders
  // shares one entry.
  const char* name = imageFileName(path);
  if (!nameFits(name, TEXTURE_NAME_SIZE)) {
    logLine("loadLWO: ERROR - texture name too long!");
    return nullptr;
  }
  int index = findTexture(meta->textureTable, meta->textureCount, name);
  if (index >= 0) return meta->textureTable[index].texture;
  if (meta->textureCount >= TEXTURE_TABLE_SIZE) {
    logLine("loadLWO: ERROR - maximum number of textures exceeded!");
    return nullptr;
  }
  // The slot is filled before the load but counted only after it succeeds, so a failed load leaves
  // it free for the next texture.
  TextureEntry& e = meta->textureTable[meta->textureCount];
  copyName(e.name, TEXTURE_NAME_SIZE, name);
  Texture* texture = loadImage(archive, e.name, 1, 1);
  if (!texture) {
    logTextureError("could not load texture", e.name, false);
    return nullptr;
  }
  e.texture = texture;
  // Counting comes before the width check, so the entry stays in the table even when this call
  // returns null.
  meta->textureCount++;
  if (texture->width != 256) {
    logTextureError("image width != 256", e.name, true);
    return nullptr;
  }
  return texture;
}

namespace {

// A 256 x 256 map of 32-bit pixels, cleared, entered in the texture table under an empty name
// (kept only in the meta-scene's field when the table is full; freeMeta frees it there).
Texture* createRenderMap(MetaSlot* meta) {
  Texture* map = static_cast<Texture*>(sceneAlloc(sizeof(Texture)));
  map->width = 256;
  map->height = 256;
  // 256 x 256 pixels x 4 bytes is 262144 bytes.
  map->base = sceneAlloc(256 * 256 * 4);
  map->pixels = static_cast<uint8_t*>(map->base);
  // With the table full, the map is not entered, and the caller's meta field alone holds it.
  if (meta->textureCount < TEXTURE_TABLE_SIZE) {
    TextureEntry& e = meta->textureTable[meta->textureCount++];
    e.name[0] = 0;
    e.texture = map;
  }
  return map;
}

// Specular exponent, mirror and screen maps of the mesh's surfaces, for this scene and object.
void applySharedSurfaces(Mesh* mesh, SceneObject* object, Scene* scene, MetaSlot* meta) {
  // This exits early when no surface of the mesh has a highlight, mirror or screen map.
  if (!(mesh->surfaceFlags & (SF_HIGHLIGHT | SF_MAP | SF_TVMAP))) return;
  for (int i = 0; i < mesh->surfaceCount; i++) {
    Surface* s = mesh->surfaces[i];
    // When several surfaces qualify, the last one in the mesh's order sets the exponent.
    if ((s->flags & SF_HIGHLIGHT) && s->glossiness != 0) scene->specularExponent = s->glossiness;
    if (s->flags & SF_MAP) {
      // One mirror map is created per meta-scene and shared by every surface that asks for it; the
      // scene records the object most recently loaded with such a surface.
      if (!meta->mirrorMap) meta->mirrorMap = createRenderMap(meta);
      s->colourTexture = meta->mirrorMap;
      scene->mirrorObject = object;
      scene->mirrorMap = meta->mirrorMap;
    }
    if (s->flags & SF_TVMAP) {
      if (!meta->tvMap) meta->tvMap = createRenderMap(meta);
      s->colourTexture = meta->tvMap;
      scene->tvObject = object;
      scene->tvMap = meta->tvMap;
    }
  }
}

// Bytes 8 to 11 of the 12-byte header hold the form type. The chosen reader closes the member, and
// an unknown type closes it here. objectBeingRead names the file in texture messages only while a
// reader runs.
int readObjectFile(paqbinfile* archive, const char* name, Mesh* mesh, MetaSlot* meta) {
  if (archive->openMember(name) != 0) {
    logLine("loadLWO: ERROR - could not open object file!");
    return 0;
  }
  unsigned char header[12];
  int got = archive->read(header, 12);
  int ok = 0;
  copyName(objectBeingRead, MESH_NAME_SIZE, name);
  if (got == 12 && std::memcmp(header + 8, "LWOB", 4) == 0) {
    ok = LoadLWOB(archive, mesh, meta, name);
  } else if (got == 12 && std::memcmp(header + 8, "LWO2", 4) == 0) {
    ok = LoadLWO2(archive, mesh, meta, name);
  } else {
    archive->close();
    logLine("loadLWO: ERROR - unknown object file format!");
  }
  objectBeingRead[0] = 0;
  return ok;
}

}  // namespace

// A mesh already in the table is shared as is: it is not read, split or finished again.
int loadObjectFile(paqbinfile* archive, const char* name, SceneObject* object, Scene* scene, MetaSlot* meta) {
  if (!nameFits(name, MESH_NAME_SIZE)) {
    logLine("loadLWO: ERROR - object file name too long!");
    return 0;
  }
  int index = findMesh(meta->meshTable, meta->meshCount, name);
  Mesh* mesh;
  if (index >= 0) {
    mesh = meta->meshTable[index].mesh;
  } else {
    if (meta->meshCount >= MESH_TABLE_SIZE) {
      logLine("loadLWO: ERROR - maximum number of objects exceeded!");
      return 0;
    }
    MeshEntry& e = meta->meshTable[meta->meshCount++];
    copyName(e.name, MESH_NAME_SIZE, name);
    mesh = e.mesh = sceneAllocArray<Mesh>(1);
    // The entry is counted before the read, so a failed read still leaves it in the table under
    // this name.
    if (!readObjectFile(archive, name, mesh, meta)) return 0;
    // Polygons of more corners than are drawn become pieces only now: the readers and the
    // first form's companion file (whose records name polygons in file order and give every
    // corner) have filled the whole polygon, and each piece copies its corners.
    SplitGroups groups;
    splitLargePolygons(mesh, name, &groups);
    finishMesh(mesh);
    smoothSplitMesh(mesh, groups);
  }
  // Surfaces are applied on every call, shared meshes included, so each scene and object gets its
  // own specular, mirror and screen settings.
  applySharedSurfaces(mesh, object, scene, meta);
  object->mesh = mesh;
  return 1;
}
