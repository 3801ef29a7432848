// The second LightWave object form ("LWO2"): tags, points of all layers as one mesh, face and
// metaball polygons with their surface tags, UV and colour maps, image clips and surfaces
// with texture blocks. The file is read whole; working tables live for one read.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/paq.h"
#include "scene/byte_cursor.h"
#include "scene/object.h"
#include "scene/resources.h"
#include "scene/surface_notes.h"

namespace {

// These limits size the fixed arrays of Lwo2Read. Going past the tag, polygon or vertex-map limit
// fails the read; clips beyond MAX_CLIPS are ignored.
constexpr int MAX_TAGS = 200;
constexpr int MAX_POLYGON_LIST = 7000;
constexpr int MAX_CLIPS = 100;
constexpr int MAX_VERTEX_MAPS = 20;

enum PolygonType { POLY_OTHER, POLY_FACE, POLY_MBAL };

// Every polygon of a POLS chunk is listed, including the types that are not kept, so that PTAG
// indices, which count from the start of that chunk, still point at the right entry.
struct ListedPolygon {
  PolygonVertex* vertices;  // kept for faces and metaballs only
  int32_t count;
  int32_t type;
  int32_t tag;
};

struct VertexMap {
  char name[SURFACE_NAME_SIZE];
  int32_t pointCount;  // entries of each array
  float* channels[3];  // u, v (times 256) or red, green, blue
};

// One Lwo2Read is allocated per LoadLWO2 call and freed when the call ends; only the mesh, meta,
// archive and object name are set before the chunks are read.
struct Lwo2Read {
  Mesh* mesh;
  MetaSlot* meta;
  paqbinfile* archive;
  const char* objectName;
  // The surface description being read: read aside (no texture loaded) when an earlier one
  // defined the surface; the image files of its colour and bump blocks; what is not drawn.
  bool comparing;
  const char* colourImage;
  const char* bumpImage;
  DroppedProperties* dropped;
  Surface* tagSurfaces[MAX_TAGS];
  char tagNames[MAX_TAGS][SURFACE_NAME_SIZE];
  int tagCount;
  ListedPolygon polygons[MAX_POLYGON_LIST];
  int polygonListCount;
  int polsBase;      // list index of the first polygon of the latest "POLS"
  int32_t layerBase;  // points before the latest "PNTS"
  int32_t faceCount, lineCount, metaballCount;
  char* clips[MAX_CLIPS];  // image paths as read, whole
  int clipCount;
  VertexMap uvMaps[MAX_VERTEX_MAPS];
  int uvCount;
  VertexMap colourMaps[MAX_VERTEX_MAPS];
  int colourCount;
};

// Compares exactly four bytes, so chunk ids need no terminator.
bool idIs(const uint8_t* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

// A zero-terminated, even-padded text at the cursor, copied into out; false when it was cut
// to fit.
bool readPaddedText(ByteCursor& c, char* out, int size) {
  // Reading goes on to the terminator even after out is full, so the cursor always ends past the
  // whole text. Text "ab" takes 3 bytes, which is odd, so one pad byte is skipped and 4 are
  // consumed in all. size must be at least 1.
  int n = 0, taken = 0;
  bool whole = true;
  for (;;) {
    if (c.atEnd()) break;
    uint8_t ch = c.u8();
    taken++;
    if (!ch) break;
    if (n < size - 1) out[n++] = static_cast<char>(ch);
    else whole = false;
  }
  if ((taken & 1) && !c.atEnd()) c.skip(1);
  out[n] = 0;
  return whole;
}

// The same text as a fresh copy of its whole length.
char* copyPaddedText(ByteCursor& c) {
  // Counts the bytes up to the terminator or the chunk end and allocates one more, so the read
  // that follows is never cut short.
  int32_t n = 0;
  while (n < c.left() && c.base[c.position + n]) n++;
  char* text = static_cast<char*>(sceneAlloc(n + 1));
  readPaddedText(c, text, n + 1);
  return text;
}

// Surface names are shared by name within the meta-scene; one cut short could be another's.
int readSurfaceName(ByteCursor& c, char* name) {
  if (readPaddedText(c, name, SURFACE_NAME_SIZE)) return 1;
  logLine("LoadLWO2: ERROR - surface name too long!");
  return 0;
}

// Tags are numbered in the order they are read, across all TAGS chunks, and PTAG entries refer to
// those numbers. Each name is found in, or added to, the meta-scene's surfaces; a failure there
// fails the read.
int readTags(ByteCursor chunk, Lwo2Read& r) {
  while (!chunk.atEnd()) {
    char name[SURFACE_NAME_SIZE];
    if (!readSurfaceName(chunk, name)) return 0;
    Surface* s = r.tagCount < MAX_TAGS ? findOrCreateSurface(r.meta, name, 1.0f) : nullptr;
    if (!s) {
      logLine("LoadLWO2: ERROR - maximum number of surfaces exceeded!");
      return 0;
    }
    std::strcpy(r.tagNames[r.tagCount], name);
    r.tagSurfaces[r.tagCount++] = s;
  }
  return 1;
}

// Points of a layer are appended to the mesh; the layer's indices are offset by layerBase.
int readPoints(ByteCursor chunk, Lwo2Read& r) {
  Mesh* mesh = r.mesh;
  int32_t count = chunk.length / 12;
  MeshPoint* points = sceneAllocArray<MeshPoint>(mesh->pointCount + count);
  if (mesh->pointCount) std::memcpy(points, mesh->points, mesh->pointCount * sizeof(MeshPoint));
  for (int i = 0; i < count; i++)
    for (int a = 0; a < 3; a++) points[mesh->pointCount + i].position[a] = chunk.f32be();
  sceneFree(mesh->points);
  mesh->points = points;
  r.layerBase = mesh->pointCount;
  mesh->pointCount += count;
  return 1;
}

int readPolygons(ByteCursor chunk, Lwo2Read& r) {
  const uint8_t* typeId = chunk.take(4);
  // A chunk too short to hold its type id is accepted with nothing read.
  if (!typeId) return 1;
  int type = idIs(typeId, "FACE") ? POLY_FACE : idIs(typeId, "MBAL") ? POLY_MBAL : POLY_OTHER;
  r.polsBase = r.polygonListCount;
  while (!chunk.atEnd()) {
    // The top six bits are flags. Faces of more than MAX_POLYGON_VERTICES corners are kept
    // whole here and split into pieces when the object has been read.
    int n = chunk.u16be() & 0x03FF;
    // The length is checked before anything is allocated, so a damaged count cannot run the reads
    // past the chunk.
    if (chunk.left() < 2 * n) {
      logLine("LoadLWO2: ERROR - polygon runs past the end of its chunk!");
      return 0;
    }
    if (r.polygonListCount >= MAX_POLYGON_LIST) {
      logLine("LoadLWO2: ERROR - maximum number of polygons exceeded!");
      return 0;
    }
    ListedPolygon& p = r.polygons[r.polygonListCount++];
    p = {nullptr, n, type, 0};
    // Only faces and one-point metaballs keep their corners. Every other polygon is listed without
    // vertices, which keeps the PTAG numbering aligned.
    bool keep = type == POLY_FACE || (type == POLY_MBAL && n == 1);
    if (keep && n) p.vertices = sceneAllocArray<PolygonVertex>(n);
    for (int k = 0; k < n; k++) {
      int32_t index = chunk.u16be() + r.layerBase;
      // Each corner starts with uv 0 and a white shade; applyMaps may overwrite these later.
      if (p.vertices) p.vertices[k] = {index, 0.0f, 0.0f, {1.0f, 1.0f, 1.0f}};
    }
    // A face of one point is kept but counted as neither a face nor a line, so buildMesh places it
    // nowhere and freeWorkingTables frees it.
    if (type == POLY_FACE && n >= 3) r.faceCount++;
    if (type == POLY_FACE && n == 2) r.lineCount++;
    if (type == POLY_MBAL && n == 1) r.metaballCount++;
  }
  return 1;
}

void readPolygonTags(ByteCursor chunk, Lwo2Read& r) {
  const uint8_t* typeId = chunk.take(4);
  // Only PTAG chunks of type SURF assign surfaces; other types are skipped. Each entry is a
  // polygon index and a tag, two bytes each.
  if (!typeId || !idIs(typeId, "SURF")) return;
  while (chunk.left() >= 4) {
    int polygon = chunk.u16be(), tag = chunk.u16be();
    // Entries naming a polygon that the latest polygon chunk does not hold are dropped.
    if (r.polsBase + polygon < r.polygonListCount) r.polygons[r.polsBase + polygon].tag = tag;
  }
}

// Only TXUV and COLR maps are stored; any other map type is accepted and skipped. The arrays are
// sized to the mesh's point count at this moment, so points from a later PNTS chunk fall outside
// the map and applyMaps leaves them alone.
int readVertexMap(ByteCursor chunk, Lwo2Read& r) {
  const uint8_t* typeId = chunk.take(4);
  int dimension = chunk.u16be();
  if (chunk.failed) return 1;
  bool uv = idIs(typeId, "TXUV");
  if (!uv && !idIs(typeId, "COLR")) return 1;
  int& count = uv ? r.uvCount : r.colourCount;
  if (count >= MAX_VERTEX_MAPS) {
    logLine(uv ? "LoadLWO2: ERROR - maximum number of TXUVs exceeded!"
               : "LoadLWO2: ERROR - maximum number of COLRs exceeded!");
    return 0;
  }
  VertexMap& map = (uv ? r.uvMaps : r.colourMaps)[count++];
  readPaddedText(chunk, map.name, sizeof map.name);
  int channels = uv ? 2 : 3;
  map.pointCount = r.mesh->pointCount;
  for (int c = 0; c < channels; c++) map.channels[c] = sceneAllocArray<float>(map.pointCount);
  // For dimension 2 an entry is 10 bytes: the point index and two floats. Floats beyond the map's
  // channels are read and dropped, and channels the entry lacks stay 0. With dimension 0 no entry
  // is read.
  int entryBytes = 2 + 4 * dimension;
  while (chunk.left() >= entryBytes && entryBytes > 2) {
    int32_t point = chunk.u16be() + r.layerBase;
    float values[3] = {0, 0, 0};
    for (int d = 0; d < dimension; d++) {
      float f = chunk.f32be();
      if (d < channels) values[d] = f;
    }
    if (point >= map.pointCount) continue;  // a point the file does not have
    for (int c = 0; c < channels; c++) map.channels[c][point] = uv ? values[c] * 256.0f : values[c];
  }
  return 1;
}

// IMAG subchunks refer to clips by number starting at 1, and readBlockImage takes clip n from slot
// n - 1. Only a STIL subchunk stores a path. Subchunk lengths are 16-bit, padded to even.
void readClip(ByteCursor chunk, Lwo2Read& r) {
  chunk.skip(4);  // clip index: clips are numbered in order of appearance
  while (chunk.left() >= 6) {
    const uint8_t* id = chunk.take(4);
    int length = chunk.u16be();
    ByteCursor data(chunk.take(length), length);
    if (chunk.failed) return;
    if ((length & 1) && !chunk.atEnd()) chunk.skip(1);
    if (idIs(id, "STIL") && r.clipCount < MAX_CLIPS) r.clips[r.clipCount++] = copyPaddedText(data);
  }
}

// CH_UNKNOWN holds until a block header names a channel. CH_INERT makes readBlock stop at the next
// subchunk.
enum Channel { CH_UNKNOWN, CH_COLOUR, CH_BUMP, CH_INERT };

// The channel of a texture block header ("IMAP", "PROC", "GRAD", "SHDR"): its "CHAN"
// subchunk, also kept as its four characters in name.
void readBlockHeader(ByteCursor header, Channel& channel, char* name) {
  char ordinal[64];
  readPaddedText(header, ordinal, sizeof ordinal);
  while (header.left() >= 6) {
    const uint8_t* id = header.take(4);
    int length = header.u16be();
    ByteCursor data(header.take(length), length);
    if (header.failed) return;
    if ((length & 1) && !header.atEnd()) header.skip(1);
    if (idIs(id, "CHAN")) {
      const uint8_t* id4 = data.take(4);
      if (!id4) continue;
      channel = idIs(id4, "COLR") ? CH_COLOUR : idIs(id4, "BUMP") ? CH_BUMP : CH_INERT;
      std::memcpy(name, id4, 4);
      name[4] = 0;
    }
  }
}

// CNTR and SIZE each hold three floats; a field that is short of its 12 bytes changes nothing.
void readTextureMap(ByteCursor data, Surface* s) {
  while (data.left() >= 6) {
    const uint8_t* id = data.take(4);
    int length = data.u16be();
    ByteCursor field(data.take(length), length);
    if (data.failed) return;
    if ((length & 1) && !data.atEnd()) data.skip(1);
    if (!idIs(id, "CNTR") && !idIs(id, "SIZE")) continue;
    float v[3] = {field.f32be(), field.f32be(), field.f32be()};
    if (!field.failed) std::memcpy(idIs(id, "CNTR") ? s->centre : s->size, v, sizeof v);
  }
}

// A clip number above the clips read makes the block inert with a warning, rather than indexing
// past the table.
void readBlockImage(ByteCursor data, Surface* s, Channel& channel, Lwo2Read& r) {
  int clip = data.u16be();
  if (data.failed) return;
  if (clip == 0) {
    // No image: the surface's projection is turned off whichever channel the block is for.
    s->projection = PROJ_NONE;
    channel = CH_INERT;
    return;
  }
  if (channel != CH_COLOUR && channel != CH_BUMP) return;
  if (clip > r.clipCount) {
    logLine("LoadLWO2: WARNING - texture block names a clip that was not read");
    channel = CH_INERT;
    return;
  }
  // A description that is only being compared loads no texture, but still records the image file
  // name, which compareSurfaceDescription checks.
  Texture* t = r.comparing ? nullptr : loadTexture(r.archive, r.clips[clip - 1], r.meta);
  (channel == CH_COLOUR ? r.colourImage : r.bumpImage) = imageFileName(r.clips[clip - 1]);
  if (channel == CH_COLOUR) {
    s->colourTexture = t;
    s->flags |= SF_TEXTURED;
  } else {
    s->bumpTexture = t;
    s->flags |= SF_BUMP;
  }
}

// The name of a texture channel for the notes.
std::string channelName(const char* chan) {
  const char* const names[][2] = {{"COLR", "colour"},       {"DIFF", "diffuse"},      {"LUMI", "luminosity"},
                                  {"SPEC", "specular"},     {"GLOS", "glossiness"},   {"REFL", "reflection"},
                                  {"TRAN", "transparency"}, {"RIND", "refraction"},   {"TRNL", "translucency"},
                                  {"BUMP", "bump"}};
  for (const auto& n : names)
    if (std::strcmp(chan, n[0]) == 0) return n[1];
  return std::string("\"") + chan + "\"";
}

// Subchunks act in file order, so TMAP, PROJ, AXIS, WRPW, WRPH and VMAP take effect only once a
// header read earlier has made the block a colour block. TAMP multiplies the bump amplitude on top
// of the surface's BUMP value: BUMP 0.5 and TAMP 2 give 1.0, starting from 1.
void readBlock(ByteCursor block, Surface* s, Lwo2Read& r) {
  Channel channel = CH_UNKNOWN;
  while (block.left() >= 6) {
    const uint8_t* id = block.take(4);
    int length = block.u16be();
    ByteCursor data(block.take(length), length);
    if (block.failed) return;
    if ((length & 1) && !block.atEnd()) block.skip(1);
    if (channel == CH_INERT) return;
    // This is taken before the subchunk is handled, so the header that sets the channel does not
    // affect its own test.
    bool colour = channel == CH_COLOUR;
    char chan[5] = "";
    if (idIs(id, "IMAP")) {
      readBlockHeader(data, channel, chan);
      if (channel == CH_INERT) r.dropped->add(channelName(chan) + " texture");
    } else if (idIs(id, "PROC") || idIs(id, "GRAD") || idIs(id, "SHDR")) {
      // Procedural textures, gradients and shaders are not drawn: the block is inert.
      readBlockHeader(data, channel, chan);
      const char* kind = idIs(id, "PROC") ? "procedural " : idIs(id, "GRAD") ? "gradient " : "shader ";
      r.dropped->add(kind + (chan[0] ? channelName(chan) + " " : std::string()) + "texture");
      channel = CH_INERT;
    } else if (idIs(id, "TMAP") && colour) {
      readTextureMap(data, s);
    } else if (idIs(id, "PROJ") && colour) {
      int p = data.u16be();
      // 4 and 5 are mapped to PROJ_PLANAR and PROJ_UV; any other value is stored as it stands.
      if (!data.failed) s->projection = p == 4 ? PROJ_PLANAR : p == 5 ? PROJ_UV : p;
    } else if (idIs(id, "AXIS") && colour) {
      int a = data.u16be();
      if (!data.failed && a <= 2) s->axis = a;  // other values name no axis
    } else if (idIs(id, "IMAG")) {
      readBlockImage(data, s, channel, r);
    } else if ((idIs(id, "WRPW") || idIs(id, "WRPH")) && colour) {
      float v = data.f32be();
      if (!data.failed) (idIs(id, "WRPW") ? s->tileU : s->tileV) = v;
    } else if (idIs(id, "VMAP") && colour) {
      char name[SURFACE_NAME_SIZE];
      readPaddedText(data, name, sizeof name);
      sceneFree(s->uvMapName);
      s->uvMapName = sceneCopyText(name);
    } else if (idIs(id, "TAMP") && channel == CH_BUMP) {
      float v = data.f32be();
      if (!data.failed) s->bumpAmplitude *= v;
    }
  }
}

// Properties of the surface chunk that the engine does not draw, when they are in use.
void noteUndrawn(const uint8_t* id, ByteCursor data, Lwo2Read& r) {
  const char* const valued[][2] = {{"TRAN", "transparency"}, {"REFL", "reflection"}, {"TRNL", "translucency"},
                                   {"GLOW", "glow"},         {"GVAL", "glow"},       {"LINE", "outline"}};
  for (const auto& v : valued)
    if (idIs(id, v[0])) {
      float f = idIs(id, "LINE") ? 1.0f : data.f32be();
      if (!data.failed && f > 0.0f) r.dropped->add(v[1]);
      return;
    }
  if (idIs(id, "SIDE")) {
    int sides = data.u16be();
    if (!data.failed && sides == 3) r.dropped->add("back side");
  } else if (idIs(id, "RIMG")) {
    int clip = data.u16be();
    if (data.failed || clip == 0) return;
    r.dropped->add(clip <= r.clipCount ? std::string("reflection picture \"") + r.clips[clip - 1] + "\""
                                       : std::string("reflection picture"));
  }
}

void readSurfaceFields(ByteCursor& chunk, Surface* s, Lwo2Read& r) {
  while (chunk.left() >= 6) {
    const uint8_t* id = chunk.take(4);
    int length = chunk.u16be();
    ByteCursor data(chunk.take(length), length);
    if (chunk.failed) break;
    if ((length & 1) && !chunk.atEnd()) chunk.skip(1);
    if (idIs(id, "COLR")) {
      float c[3] = {data.f32be(), data.f32be(), data.f32be()};
      if (data.failed) continue;
      s->red = c[0];
      s->green = c[1];
      s->blue = c[2];
      // Channels outside 0..1 are limited to their byte instead of spilling into the others.
      s->colour = channelValue(255.0f * c[0]) << 16 | channelValue(255.0f * c[1]) << 8 | channelValue(255.0f * c[2]);
    } else if (idIs(id, "DIFF") || idIs(id, "LUMI") || idIs(id, "SPEC") || idIs(id, "ADTR") ||
               idIs(id, "BUMP")) {
      float v = data.f32be();
      if (data.failed) continue;
      if (idIs(id, "DIFF")) s->diffuse = v;
      if (idIs(id, "LUMI")) s->luminosity = v;
      if (idIs(id, "SPEC") && v >= 0.5f) s->flags |= SF_HIGHLIGHT;
      if (idIs(id, "ADTR") && v >= 0.5f) s->flags |= SF_ADDITIVE;
      if (idIs(id, "BUMP")) s->bumpAmplitude *= v;
    } else if (idIs(id, "BLOK")) {
      readBlock(data, s, r);
    } else {
      noteUndrawn(id, data, r);
    }
  }
}

// The surface must already be known from a TAGS chunk, this object's or an earlier one's. The
// first description fills the kept surface, marks it defined, logs its undrawn properties and is
// remembered. A later description is read into a scratch surface, compared with that first one and
// freed; its undrawn properties are gathered but not noted.
int readSurface(ByteCursor chunk, Lwo2Read& r) {
  char name[SURFACE_NAME_SIZE], source[SURFACE_NAME_SIZE];
  if (!readSurfaceName(chunk, name)) return 0;
  readPaddedText(chunk, source, sizeof source);  // the source name (unused), even-padded like the name
  int index = findSurface(r.meta->surfaceTable, r.meta->surfaceCount, name);
  if (index < 0) {
    logLine("LoadLWO2: ERROR - surface not found!");
    return 0;
  }
  Surface* kept = r.meta->surfaceTable[index].surface;
  // A surface that an earlier description defined keeps it: this one is read aside and only
  // compared with it.
  Surface* s = kept;
  if (kept->defined) {
    s = newSurface();
    // The scratch surface starts with a bump amplitude of 1, so BUMP and TAMP multiply from 1.
    s->bumpAmplitude = 1.0f;
  }
  DroppedProperties dropped;
  r.comparing = s != kept;
  r.colourImage = r.bumpImage = nullptr;
  r.dropped = &dropped;
  readSurfaceFields(chunk, s, r);
  if (s != kept) {
    compareSurfaceDescription("loadLWO2", kept, name, *s, r.objectName, r.colourImage, r.bumpImage);
    freeSurface(s);
    return 1;
  }
  s->defined = 1;
  dropped.note("loadLWO2", name, r.objectName);
  rememberSurfaceDescription(s, r.objectName, r.colourImage, r.bumpImage);
  return 1;
}

// A chunk is a 4-byte id and a 32-bit size, padded to even; unknown ids are skipped. Because
// chunks are handled in file order, TAGS must precede the SURF and PTAG chunks that use them, PNTS
// the POLS and VMAP chunks of its layer, and CLIP the surfaces that name it.
int readChunks(ByteCursor file, Lwo2Read& r) {
  while (!file.atEnd()) {
    const uint8_t* id = file.take(4);
    uint32_t size = file.u32be();
    if (file.failed || size > static_cast<uint32_t>(file.left())) {
      logLine("LoadLWO2: ERROR - chunk runs past the end of the file!");
      return 0;
    }
    ByteCursor chunk(file.take(static_cast<int32_t>(size)), static_cast<int32_t>(size));
    if ((size & 1) && !file.atEnd()) file.skip(1);
    int ok = 1;
    if (idIs(id, "TAGS")) ok = readTags(chunk, r);
    else if (idIs(id, "PNTS")) ok = readPoints(chunk, r);
    else if (idIs(id, "BBOX")) {
      // Each BBOX overwrites the box, so the last one read is the one the mesh keeps.
      for (int a = 0; a < 3; a++) r.mesh->boxMin[a] = chunk.f32be();
      for (int a = 0; a < 3; a++) r.mesh->boxMax[a] = chunk.f32be();
    } else if (idIs(id, "POLS")) ok = readPolygons(chunk, r);
    else if (idIs(id, "PTAG")) readPolygonTags(chunk, r);
    else if (idIs(id, "VMAP")) ok = readVertexMap(chunk, r);
    else if (idIs(id, "CLIP")) readClip(chunk, r);
    else if (idIs(id, "SURF")) ok = readSurface(chunk, r);
    if (!ok) return 0;
  }
  return 1;
}

// The last match wins. In prefix mode, tag "Skin" matches both "Skin" and "SkinDark", and
// whichever of those comes later is returned.
const VertexMap* lastMapNamed(const VertexMap* maps, int count, const char* name, bool prefix) {
  const VertexMap* found = nullptr;
  size_t n = std::strlen(name);
  for (int i = 0; i < count; i++)
    if (prefix ? std::strncmp(maps[i].name, name, n) == 0 : std::strcmp(maps[i].name, name) == 0) found = &maps[i];
  return found;
}

// Every listed face and metaball must name existing points and tags.
int checkPolygonList(const Lwo2Read& r) {
  for (int i = 0; i < r.polygonListCount; i++) {
    const ListedPolygon& p = r.polygons[i];
    if (!p.vertices) continue;
    if (p.tag >= r.tagCount) {
      logLine("LoadLWO2: ERROR - polygon tag names no surface!");
      return 0;
    }
    for (int k = 0; k < p.count; k++)
      if (p.vertices[k].pointIndex >= r.mesh->pointCount) {
        logLine("LoadLWO2: ERROR - point index beyond the point count!");
        return 0;
      }
  }
  return 1;
}

// mesh->surfaces follows tag order, so a polygon's surfaceIndex is its tag. The 0.001 floor on
// diffuse is written into the shared surface itself. A UV map is bound only to surfaces with UV
// projection and a map name; a colour map is matched by the tag name as a prefix.
void bindSurfaces(Lwo2Read& r, const VertexMap** uvOfTag, const VertexMap** colourOfTag) {
  Mesh* mesh = r.mesh;
  mesh->surfaceCount = r.tagCount;
  mesh->surfaces = sceneAllocArray<Surface*>(r.tagCount);
  for (int t = 0; t < r.tagCount; t++) {
    Surface* s = mesh->surfaces[t] = r.tagSurfaces[t];
    if (!s->defined) logLine("loadLWO2: WARNING - object uses undefined surface");
    mesh->surfaceFlags |= s->flags;
    if (s->diffuse < 0.001f) s->diffuse = 0.001f;
    uvOfTag[t] = s->projection == PROJ_UV && s->uvMapName ? lastMapNamed(r.uvMaps, r.uvCount, s->uvMapName, false)
                                                           : nullptr;
    colourOfTag[t] = lastMapNamed(r.colourMaps, r.colourCount, r.tagNames[t], true);
  }
}

// Points outside a map's point count keep the defaults set in readPolygons.
void applyMaps(ListedPolygon& p, const VertexMap* uv, const VertexMap* colour) {
  for (int k = 0; k < p.count; k++) {
    PolygonVertex& v = p.vertices[k];
    if (uv && v.pointIndex < uv->pointCount) {
      v.u = uv->channels[0][v.pointIndex];
      v.v = uv->channels[1][v.pointIndex];
    }
    if (colour && v.pointIndex < colour->pointCount)
      for (int c = 0; c < 3; c++) v.shade[c] = colour->channels[c][v.pointIndex];
  }
}

// The polygon and line arrays are sized from the counts made while reading. The first metaball
// allocates room for every metaball index and a weight of 1 per mesh point. The metaballs take the
// surface of the last one listed. Lines are copied by value and their listed corners are freed
// later; faces take over their corner arrays.
void buildMesh(Lwo2Read& r) {
  Mesh* mesh = r.mesh;
  mesh->polygons = sceneAllocArray<Polygon>(r.faceCount);
  mesh->lines = sceneAllocArray<Line>(r.lineCount);
  countPolygons(r.faceCount, r.lineCount);
  const VertexMap* uvOfTag[MAX_TAGS];
  const VertexMap* colourOfTag[MAX_TAGS];
  bindSurfaces(r, uvOfTag, colourOfTag);
  for (int i = 0; i < r.polygonListCount; i++) {
    ListedPolygon& p = r.polygons[i];
    if (!p.vertices) continue;
    Surface* surface = r.tagSurfaces[p.tag];
    if (p.type == POLY_MBAL) {
      if (!mesh->metaballs) {
        Metaballs* m = mesh->metaballs = sceneAllocArray<Metaballs>(1);
        m->pointIndices = sceneAllocArray<int32_t>(r.metaballCount);
        m->weights = sceneAllocArray<float>(mesh->pointCount);
        for (int k = 0; k < mesh->pointCount; k++) m->weights[k] = 1.0f;
      }
      mesh->metaballs->pointIndices[mesh->metaballs->count++] = p.vertices[0].pointIndex;
      mesh->metaballs->surface = surface;
      continue;
    }
    applyMaps(p, uvOfTag[p.tag], colourOfTag[p.tag]);
    if (p.count >= 3) {
      Polygon& poly = mesh->polygons[mesh->polygonCount++];
      poly.vertices = p.vertices;
      // Nulling the entry keeps freeWorkingTables from freeing corners the mesh now owns.
      p.vertices = nullptr;  // moved into the mesh
      poly.vertexCount = p.count;
      poly.frontChild = poly.backChild = -1;
      poly.surface = surface;
      poly.surfaceIndex = p.tag;
    } else if (p.count == 2) {
      Line& line = mesh->lines[mesh->lineCount++];
      line.vertices[0] = p.vertices[0];
      line.vertices[1] = p.vertices[1];
      line.surface = surface;
      line.surfaceIndex = p.tag;
    }
  }
  // An object with any metaball keeps no faces: they are freed here, leaving its lines in place.
  if (mesh->metaballs) {
    for (int i = 0; i < mesh->polygonCount; i++) sceneFree(mesh->polygons[i].vertices);
    sceneFree(mesh->polygons);
    mesh->polygons = nullptr;
    mesh->polygonCount = 0;
  }
}

// This runs on both success and failure. It frees the corners still owned by the list, the clip
// paths and the vertex-map channels.
void freeWorkingTables(Lwo2Read& r) {
  for (int i = 0; i < r.polygonListCount; i++) sceneFree(r.polygons[i].vertices);
  for (int i = 0; i < r.clipCount; i++) sceneFree(r.clips[i]);
  for (int i = 0; i < r.uvCount; i++)
    for (float* c : r.uvMaps[i].channels) sceneFree(c);
  for (int i = 0; i < r.colourCount; i++)
    for (float* c : r.colourMaps[i].channels) sceneFree(c);
}

}  // namespace

// The archive member is read whole. Points are counted even when reading fails, and the mesh may
// by then hold the points already appended. Returns 1 on success and 0 on failure.
int LoadLWO2(paqbinfile* archive, Mesh* mesh, MetaSlot* meta, const char* name) {
  int32_t length = 0;
  unsigned char* data = readRestOfMember(archive, &length);
  Lwo2Read* r = sceneAllocArray<Lwo2Read>(1);
  r->mesh = mesh;
  r->meta = meta;
  r->archive = archive;
  r->objectName = name;
  int ok = readChunks(ByteCursor(data, length), *r);
  // Every layer's points belong to this one mesh, so the point statistics count them together.
  countPoints(mesh->pointCount);
  // The short-circuit skips the check once reading has failed.
  ok = ok && checkPolygonList(*r);
  if (ok) buildMesh(*r);
  freeWorkingTables(*r);
  sceneFree(r);
  sceneFree(data);
  return ok;
}
