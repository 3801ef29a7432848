// The first LightWave object form ("LWOB"): points, polygons (read in two passes), the
// surface name list and the surface descriptions with their texture subchunks.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/paq.h"
#include "scene/byte_cursor.h"
#include "scene/object.h"
#include "scene/resources.h"
#include "scene/surface_notes.h"

namespace {

// Bound of one object's surface list (names repeated in "SRFS" count again).
constexpr int MAX_OBJECT_SURFACES = 200;

// The texture that the texture subchunks describe; only colour and bump are drawn.
enum CurrentTexture { TEX_NONE, TEX_COLOUR, TEX_BUMP };

// Texture subchunks of channels the engine does not draw, with the channel's name.
const char* const OTHER_CHANNELS[][2] = {{"DTEX", "diffuse texture"},     {"LTEX", "luminosity texture"},
                                         {"RTEX", "reflection texture"},  {"STEX", "specular texture"},
                                         {"TTEX", "transparency texture"}};

const char* const PROJECTION_NAMES[] = {"Planar Image Map", "Cylindrical Image Map", "Spherical Image Map",
                                        "Cubic Image Map", "Front Projection Image Map"};

struct LwobRead {
  Mesh* mesh;
  MetaSlot* meta;
  const char* objectName;
  Surface* list[MAX_OBJECT_SURFACES];
  int listCount;
};

int readPoints(ByteCursor chunk, Mesh* mesh) {
  int32_t count = chunk.length / 12;
  MeshPoint* points = sceneAllocArray<MeshPoint>(count);
  for (int i = 0; i < count; i++)
    for (int a = 0; a < 3; a++) points[i].position[a] = chunk.f32be();
  sceneFree(mesh->points);  // a second point chunk replaces the first
  mesh->points = points;
  mesh->pointCount = count;
  countPoints(count);
  return 1;
}

// Appends room for more polygons and lines to the mesh's arrays.
void growPolygons(Mesh* mesh, int32_t polygons, int32_t lines) {
  if (polygons) {
    Polygon* grown = sceneAllocArray<Polygon>(mesh->polygonCount + polygons);
    if (mesh->polygonCount) std::memcpy(grown, mesh->polygons, mesh->polygonCount * sizeof(Polygon));
    sceneFree(mesh->polygons);
    mesh->polygons = grown;
  }
  if (lines) {
    Line* grown = sceneAllocArray<Line>(mesh->lineCount + lines);
    if (mesh->lineCount) std::memcpy(grown, mesh->lines, mesh->lineCount * sizeof(Line));
    sceneFree(mesh->lines);
    mesh->lines = grown;
  }
}

// Polygons of more than MAX_POLYGON_VERTICES corners are kept whole here and split into
// pieces when the object has been read (one record each until then).
int readPolygons(ByteCursor chunk, Mesh* mesh) {
  // Pass 1: count polygons and lines, check the chunk's extent.
  ByteCursor walk = chunk;
  int32_t polygons = 0, lines = 0;
  while (!walk.atEnd()) {
    int n = walk.u16be();
    walk.skip(2 * n + 2);
    if (walk.failed) {
      logLine("LoadLWOB: ERROR - polygon runs past the end of its chunk!");
      return 0;
    }
    if (n >= 3) polygons++;
    if (n == 2) lines++;
  }
  growPolygons(mesh, polygons, lines);
  countPolygons(polygons, lines);
  // Pass 2: fill the records.
  while (!chunk.atEnd()) {
    int n = chunk.u16be();
    PolygonVertex pair[2];
    PolygonVertex* corners = n >= 3 ? sceneAllocArray<PolygonVertex>(n) : pair;
    for (int k = 0; k < n; k++) {
      PolygonVertex v = {chunk.u16be(), 0.0f, 0.0f, {1.0f, 1.0f, 1.0f}};
      if (k < 2 || n >= 3) corners[k] = v;
    }
    int32_t surfaceIndex = static_cast<int32_t>(chunk.u16be()) - 1;
    if (n >= 3) {
      Polygon& p = mesh->polygons[mesh->polygonCount++];
      p.vertices = corners;
      p.vertexCount = n;
      p.frontChild = p.backChild = -1;
      p.surfaceIndex = surfaceIndex;
    } else if (n == 2) {
      Line& l = mesh->lines[mesh->lineCount++];
      l.vertices[0] = corners[0];
      l.vertices[1] = corners[1];
      l.surfaceIndex = surfaceIndex;
    }
  }
  return 1;
}

int refuseLongSurfaceName() {
  logLine("LoadLWOB: ERROR - surface name too long!");
  return 0;
}

int readSurfaceNames(ByteCursor chunk, LwobRead& r) {
  // Zero bytes separate the names; empty pieces (the padding) are ignored.
  while (!chunk.atEnd()) {
    char name[SURFACE_NAME_SIZE];
    int n = 0;
    bool tooLong = false;
    while (!chunk.atEnd()) {
      uint8_t ch = chunk.u8();
      if (ch == 0 || ch == 0xFF) break;
      if (n < SURFACE_NAME_SIZE - 1) name[n++] = static_cast<char>(ch);
      else tooLong = true;
    }
    if (tooLong) return refuseLongSurfaceName();
    if (n == 0) continue;
    name[n] = 0;
    Surface* s = findOrCreateSurface(r.meta, name, 0.0f);
    if (!s || r.listCount >= MAX_OBJECT_SURFACES) {
      logLine("LoadLWOB: ERROR - maximum number of surfaces exceeded!");
      return 0;
    }
    r.list[r.listCount++] = s;
  }
  return 1;
}

// A zero-terminated text inside a subchunk of length bytes (terminated here if it is not).
void subchunkText(const uint8_t* data, int length, char* out, int size) {
  int n = 0;
  while (n < length && n < size - 1 && data[n]) {
    out[n] = static_cast<char>(data[n]);
    n++;
  }
  out[n] = 0;
}

void readTextureName(Surface* s, CurrentTexture current, const char* name) {
  if (std::strcmp(name, "(none)") == 0) return;
  if (current == TEX_COLOUR) {
    sceneFree(s->colourImageName);
    s->colourImageName = sceneCopyText(name);
    s->flags |= SF_TEXTURED;
  } else if (current == TEX_BUMP) {
    sceneFree(s->bumpImageName);
    s->bumpImageName = sceneCopyText(name);
    s->flags |= SF_BUMP;
  }
}

// One subchunk of a surface description; data holds length bytes. What the engine does not
// draw is added to dropped.
void readSurfaceField(Surface* s, const uint8_t* id, ByteCursor data, CurrentTexture& current,
                      DroppedProperties& dropped) {
  auto is = [&](const char* name) { return std::memcmp(id, name, 4) == 0; };
  char text[256];
  if (is("COLR")) {
    int r = data.u8(), g = data.u8(), b = data.u8();
    s->colour = r << 16 | g << 8 | b;
    s->red = r * 0.00390625f;
    s->green = g * 0.00390625f;
    s->blue = b * 0.00390625f;
  } else if (is("FLAG")) {
    int f = data.u16be();
    if (f & 0x2) s->flags |= SF_SCROLL;
    if (f & 0x8) s->flags |= SF_TVMAP;
    if (f & 0x80) s->flags |= SF_CUTOUT;
    if (f & 0x100) s->doubleSided = 1;
    if (f & 0x200) s->flags |= SF_ADDITIVE;
  } else if (is("LUMI")) {
    s->luminosity = data.u16be() * 0.00390625f;
  } else if (is("DIFF")) {
    s->diffuse = data.u16be() * 0.00390625f;
  } else if (is("SPEC")) {
    if (static_cast<int16_t>(data.u16be()) > 127) s->flags |= SF_HIGHLIGHT;
  } else if (is("REFL")) {
    int r = static_cast<int16_t>(data.u16be());
    if (r > 127) s->flags |= SF_MAP;
    else if (r > 0) dropped.add("reflection");  // only a strong reflection is drawn, as a mirror
  } else if (is("RIMG")) {
    subchunkText(data.base, data.length, text, sizeof text);
    if (text[0] && std::strcmp(text, "(none)") != 0) dropped.add(std::string("reflection picture \"") + text + "\"");
  } else if (is("TRAN")) {
    int t = static_cast<int16_t>(data.u16be());
    s->opacity = static_cast<float>(256 - t);
    if (t > 0) s->flags |= SF_TRANSLUCENT;
  } else if (is("GLOS")) {
    s->glossiness = data.u16be();
  } else if (is("CTEX")) {
    current = TEX_COLOUR;
    subchunkText(data.base, data.length, text, sizeof text);
    bool image = false;
    for (int i = 0; i < 5; i++)
      if (std::strcmp(text, PROJECTION_NAMES[i]) == 0) s->projection = i, image = true;
    if (!image) dropped.add(std::string("colour texture \"") + text + "\"");
  } else if (is("BTEX")) {
    current = TEX_BUMP;
    s->flags |= SF_HIGHLIGHT;
    subchunkText(data.base, data.length, text, sizeof text);
    bool image = false;
    for (const char* name : PROJECTION_NAMES) image |= std::strcmp(text, name) == 0;
    if (!image) dropped.add(std::string("bump texture \"") + text + "\"");
  } else if (is("DTEX") || is("LTEX") || is("RTEX") || is("STEX") || is("TTEX")) {
    current = TEX_NONE;
    for (const auto& channel : OTHER_CHANNELS)
      if (is(channel[0])) dropped.add(channel[1]);
  } else if (is("TIMG")) {
    // The whole path, however long: the texture loader keeps only its file name.
    char* path = static_cast<char*>(sceneAlloc(data.length + 1));
    subchunkText(data.base, data.length, path, data.length + 1);
    if (std::strcmp(path, "(none)") == 0) {
      current = TEX_NONE;
      s->projection = PROJ_NONE;
    } else {
      readTextureName(s, current, path);
    }
    sceneFree(path);
  } else if (is("TFLG")) {
    if (current != TEX_COLOUR) return;
    int f = data.u16be();
    for (int axis = 0; axis < 3; axis++)
      if (f & (1 << axis)) s->axis = axis;
  } else if (is("TSIZ") || is("TCTR")) {
    if (current != TEX_COLOUR) return;
    float* out = is("TSIZ") ? s->size : s->centre;
    float v[3] = {data.f32be(), data.f32be(), data.f32be()};
    if (!data.failed) std::memcpy(out, v, sizeof v);
  } else if (is("TFP0") || is("TFP1")) {
    if (current != TEX_COLOUR) return;
    float v = data.f32be();
    if (!data.failed) (is("TFP0") ? s->tileU : s->tileV) = v;
  } else if (is("TAMP")) {
    float v = data.f32be();
    if (!data.failed) s->bumpAmplitude = v;
  }
}

int readSurfaceFields(ByteCursor& chunk, Surface* s, CurrentTexture& current, DroppedProperties& dropped) {
  while (chunk.left() >= 6) {
    const uint8_t* id = chunk.take(4);
    int length = chunk.u16be();
    const uint8_t* data = chunk.take(length);
    if (!data) {
      logLine("LoadLWOB: ERROR - surface subchunk runs past the end of its chunk!");
      return 0;
    }
    readSurfaceField(s, id, ByteCursor(data, length), current, dropped);
    if ((length & 1) && chunk.left() > 0) chunk.skip(1);  // subchunks are padded to even lengths
  }
  return 1;
}

int readSurface(ByteCursor chunk, LwobRead& r) {
  // The name is read two bytes at a time until the second byte of a pair is zero.
  char name[SURFACE_NAME_SIZE];
  int n = 0;
  bool ended = false, tooLong = false;
  for (;;) {
    const uint8_t* pair = chunk.take(2);
    if (!pair) {
      logLine("LoadLWOB: ERROR - surface chunk ends inside its name!");
      return 0;
    }
    for (int k = 0; k < 2; k++) {
      if (!pair[k]) ended = true;
      if (ended) continue;
      if (n < SURFACE_NAME_SIZE - 1) name[n++] = static_cast<char>(pair[k]);
      else tooLong = true;
    }
    if (!pair[1]) break;
  }
  if (tooLong) return refuseLongSurfaceName();
  name[n] = 0;
  int index = findSurface(r.meta->surfaceTable, r.meta->surfaceCount, name);
  if (index < 0) {
    logLine("LoadLWOB: ERROR - surface not found!");
    return 0;
  }
  Surface* kept = r.meta->surfaceTable[index].surface;
  // A surface that an earlier description defined keeps it: this one is read aside and only
  // compared with it.
  Surface* s = kept->defined ? newSurface() : kept;
  CurrentTexture current = TEX_NONE;
  DroppedProperties dropped;
  int ok = readSurfaceFields(chunk, s, current, dropped);
  if (s != kept) {
    if (ok)
      compareSurfaceDescription("loadLWOB", kept, name, *s, r.objectName, imageFileName(s->colourImageName),
                                imageFileName(s->bumpImageName));
    freeSurface(s);
    return 1;
  }
  if (!ok) return 0;
  s->defined = 1;
  dropped.note("loadLWOB", name, r.objectName);
  rememberSurfaceDescription(s, r.objectName, imageFileName(s->colourImageName), imageFileName(s->bumpImageName));
  return 1;
}

int readChunks(ByteCursor file, LwobRead& r) {
  while (!file.atEnd()) {
    const uint8_t* id = file.take(4);
    uint32_t size = file.u32be();
    if (file.failed || size > static_cast<uint32_t>(file.left())) {
      logLine("LoadLWOB: ERROR - chunk runs past the end of the file!");
      return 0;
    }
    ByteCursor chunk(file.take(static_cast<int32_t>(size)), static_cast<int32_t>(size));
    if ((size & 1) && file.left() > 0) file.skip(1);  // chunks are padded to even lengths
    int ok = 1;
    if (file.is(id, "PNTS"))
      ok = readPoints(chunk, r.mesh);
    else if (file.is(id, "POLS"))
      ok = readPolygons(chunk, r.mesh);
    else if (file.is(id, "SRFS"))
      ok = readSurfaceNames(chunk, r);
    else if (file.is(id, "SURF"))
      ok = readSurface(chunk, r);
    if (!ok) return 0;
  }
  return 1;
}

// Surfaces of the finished list: warnings, flags, diffuse floor, map projection, textures.
// Returns whether a surface uses front projection.
int prepareSurfaces(paqbinfile* archive, Mesh* mesh, MetaSlot* meta) {
  int front = 0;
  for (int i = 0; i < mesh->surfaceCount; i++) {
    Surface* s = mesh->surfaces[i];
    if (!s->defined) logLine("loadLWOB: WARNING - object uses undefined surface");
    mesh->surfaceFlags |= s->flags;
    if (s->diffuse < 0.001f) s->diffuse = 0.001f;
    if (s->flags & (SF_MAP | SF_TVMAP)) s->projection = PROJ_MAP;
    if (s->colourImageName) s->colourTexture = loadTexture(archive, s->colourImageName, meta);
    if (s->bumpImageName) s->bumpTexture = loadTexture(archive, s->bumpImageName, meta);
    sceneFree(s->colourImageName);
    sceneFree(s->bumpImageName);
    s->colourImageName = s->bumpImageName = nullptr;
    if (s->projection == PROJ_FRONT) front = 1;
  }
  return front;
}

}  // namespace

int LoadLWOB(paqbinfile* archive, Mesh* mesh, MetaSlot* meta, const char* name) {
  int32_t length = 0;
  unsigned char* data = readRestOfMember(archive, &length);
  LwobRead* r = sceneAllocArray<LwobRead>(1);
  r->mesh = mesh;
  r->meta = meta;
  r->objectName = name;
  int ok = readChunks(ByteCursor(data, length), *r);
  sceneFree(data);
  if (ok) {
    mesh->surfaceCount = r->listCount;
    mesh->surfaces = sceneAllocArray<Surface*>(r->listCount);
    if (r->listCount) std::memcpy(mesh->surfaces, r->list, r->listCount * sizeof(Surface*));
    ok = bindMeshSurfaces(mesh, "LoadLWOB");
  }
  sceneFree(r);
  if (!ok) return 0;
  int front = prepareSurfaces(archive, mesh, meta);
  if (!readCompanion(archive, mesh, name, front)) {
    logLine("loadLWOB: ERROR - corrupt XXO file (probably the LWO geometry was modified)!");
    return 0;
  }
  return 1;
}
