// The companion "xxo" file of an object: per-vertex shades baked by the content tools, and the
// texture coordinates of front-projected surfaces (little-endian).
#include <cstring>

#include "core/paq.h"
#include "scene/byte_cursor.h"
#include "scene/object.h"
#include "scene/resources.h"

namespace {

// Must be the first little-endian 16-bit value of the companion file.
constexpr uint16_t COMPANION_MAGIC = 0xBEBA;

// Each record holds a polygon index, its vertex count and three floats per vertex. A short read,
// an out-of-range polygon or a vertex count that differs from the mesh returns 0, and any records
// before it stay written.
int readShades(ByteCursor& c, Mesh* mesh) {
  int count = c.u16le();
  for (int i = 0; i < count; i++) {
    int polygon = c.u16le(), vertices = c.u16le();
    if (c.failed || polygon >= mesh->polygonCount || vertices != mesh->polygons[polygon].vertexCount) return 0;
    for (int k = 0; k < vertices; k++)
      for (int ch = 0; ch < 3; ch++) mesh->polygons[polygon].vertices[k].shade[ch] = c.f32le();
    if (c.failed) return 0;
  }
  return 1;
}

int readFrontCoordinates(ByteCursor& c, Mesh* mesh) {
  int count = c.u16le();
  for (int i = 0; i < count; i++) {
    int polygon = c.u16le(), vertices = c.u16le();
    if (c.failed || polygon >= mesh->polygonCount) return 0;
    Polygon& p = mesh->polygons[polygon];
    if (!p.surface || p.surface->projection != PROJ_FRONT) {
      // Records for polygons that are not front-projected still take two floats (8 bytes) per
      // vertex, so they are skipped to reach the next record.
      if (!c.skip(vertices * 8)) return 0;
      continue;
    }
    if (vertices != p.vertexCount) return 0;
    for (int k = 0; k < vertices; k++) {
      p.vertices[k].u = c.f32le() * 256.0f;
      p.vertices[k].v = c.f32le() * 256.0f;
    }
    if (c.failed) return 0;
  }
  return 1;
}

}  // namespace

int readCompanion(paqbinfile* archive, Mesh* mesh, const char* objectName, int frontProjection) {
  char name[MESH_NAME_SIZE + 4];
  copyName(name, MESH_NAME_SIZE, objectName);
  size_t n = std::strlen(name);
  // Copies four bytes so the terminator comes along: "tree.lwo" becomes "tree.xxo", and a name
  // shorter than three characters gets "xxo" appended.
  std::memcpy(name + (n >= 3 ? n - 3 : n), "xxo", 4);
  // A missing companion fails only when front projection needs its coordinates.
  if (!archive->memberExists(name)) return frontProjection ? 0 : 1;
  if (archive->openMember(name) != 0) return 0;
  int32_t size = archive->size();
  unsigned char* data = static_cast<unsigned char*>(sceneAlloc(size > 0 ? size : 0));
  int32_t got = size > 0 ? archive->read(data, size) : 0;
  archive->close();
  ByteCursor c(data, got > 0 ? got : 0);
  // The && chain stops at the first failure, so shades are read only after the magic matches.
  int ok = c.u16le() == COMPANION_MAGIC && !c.failed && readShades(c, mesh);
  if (ok && frontProjection) ok = readFrontCoordinates(c, mesh);
  sceneFree(data);
  return ok;
}
