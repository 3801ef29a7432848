// inspect object DIR NAME [--polygons]: the mesh the object loaders make of an object file
// after finishing, with its surfaces and their textures, as JSON.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "demo/script.h"
#include "inspect/inspect.h"
#include "inspect/inspect_data.h"
#include "scene/load_notes.h"
#include "scene/meta_tables.h"
#include "scene/object.h"
#include "scene/polygon_split.h"

namespace {

// Returns "null" when there is no texture. Otherwise it builds an object whose name comes from the
// meta texture table, matched by pointer. The loop does not stop at a hit, so the last matching
// entry names the texture. A texture missing from the table gets an empty name.
std::string textureJson(const MetaSlot& meta, const Texture* t) {
  if (!t) return "null";
  const char* name = "";
  for (int i = 0; i < meta.textureCount; i++)
    if (meta.textureTable[i].texture == t) name = meta.textureTable[i].name;
  char buf[64];
  std::snprintf(buf, sizeof buf, ", \"width\": %d, \"height\": %d}", t->width, t->height);
  return "{\"name\": " + jsonString(name) + buf;
}

// Looks the surface up in the meta surface table by pointer and returns the first matching name,
// or an empty string when none matches.
const char* surfaceName(const MetaSlot& meta, const Surface* s) {
  for (int i = 0; i < meta.surfaceCount; i++)
    if (meta.surfaceTable[i].surface == s) return meta.surfaceTable[i].name;
  return "";
}

// Prints one surface as a JSON object. `last` drops the trailing comma so that the surfaces array
// stays valid JSON. A null uvMapName becomes JSON null rather than a string.
void printSurface(const MetaSlot& meta, const Surface* s, bool last) {
  std::printf("    {\"name\": %s, \"defined\": %d, \"flags\": %u, \"projection\": %d, \"axis\": %d,\n",
              jsonString(surfaceName(meta, s)).c_str(), s->defined, s->flags, s->projection, s->axis);
  std::printf("     \"size\": %s, \"centre\": %s, \"tileU\": %.9g, \"tileV\": %.9g,\n", jsonFloats(s->size, 3).c_str(),
              jsonFloats(s->centre, 3).c_str(), s->tileU, s->tileV);
  std::printf("     \"colourTexture\": %s, \"bumpTexture\": %s, \"uvMapName\": %s,\n",
              textureJson(meta, s->colourTexture).c_str(), textureJson(meta, s->bumpTexture).c_str(),
              s->uvMapName ? jsonString(s->uvMapName).c_str() : "null");
  std::printf("     \"colour\": %d, \"red\": %.9g, \"green\": %.9g, \"blue\": %.9g, \"opacity\": %.9g, \"luminosity\": "
              "%.9g, \"diffuse\": %.9g, \"doubleSided\": %d, \"glossiness\": %d, \"bumpAmplitude\": %.9g}%s\n",
              s->colour, s->red, s->green, s->blue, s->opacity, s->luminosity, s->diffuse, s->doubleSided,
              s->glossiness, s->bumpAmplitude, last ? "" : ",");
}

// A vertex is a flat array: point index, u, v, then the three shade values.
void printVertex(const PolygonVertex& v, bool last) {
  std::printf("[%d, %.9g, %.9g, %.9g, %.9g, %.9g]%s", v.pointIndex, v.u, v.v, v.shade[0], v.shade[1], v.shade[2],
              last ? "" : ", ");
}

// Prints the points, polygons and lines arrays. Each element after the first is preceded by a
// comma. The block ends with "],\n", so another member (the surfaces) must follow it.
void printGeometry(const Mesh* m) {
  std::printf("  \"points\": [");
  for (int i = 0; i < m->pointCount; i++)
    std::printf("%s\n    {\"position\": %s, \"normal\": %s}", i ? "," : "", jsonFloats(m->points[i].position, 3).c_str(),
                jsonFloats(m->points[i].normal, 3).c_str());
  std::printf("\n  ],\n  \"polygons\": [");
  for (int i = 0; i < m->polygonCount; i++) {
    const Polygon& p = m->polygons[i];
    std::printf("%s\n    {\"surfaceIndex\": %d, \"normal\": %s, \"planeDistance\": %.9g, \"frontChild\": %d, "
                "\"backChild\": %d, \"vertices\": [",
                i ? "," : "", p.surfaceIndex, jsonFloats(p.normal, 3).c_str(), p.planeDistance, p.frontChild,
                p.backChild);
    // A polygon with zero vertices prints an empty array, because the loop never runs.
    for (int k = 0; k < p.vertexCount; k++) printVertex(p.vertices[k], k + 1 == p.vertexCount);
    std::printf("]}");
  }
  std::printf("\n  ],\n  \"lines\": [");
  for (int i = 0; i < m->lineCount; i++) {
    std::printf("%s\n    {\"surfaceIndex\": %d, \"vertices\": [", i ? "," : "", m->lines[i].surfaceIndex);
    // A line always prints exactly its two vertices, and only the second closes without a
    // separator.
    printVertex(m->lines[i].vertices[0], false);
    printVertex(m->lines[i].vertices[1], true);
    std::printf("]}");
  }
  std::printf("\n  ],\n");
}

// Accepts exactly three arguments, or four when the fourth is "--polygons". For example, "--poly"
// gives argc 4 but fails the compare, so polygons is false, argc is not 3, and the usage error
// returns 2.
int inspectObject(int argc, char** argv) {
  bool polygons = argc == 4 && !std::strcmp(argv[3], "--polygons");
  if (argc != 3 && !polygons) {
    std::fprintf(stderr, "usage: inspect object DIR NAME [--polygons]\n");
    return 2;
  }
  auto data = std::make_unique<InspectData>(argv[1]);
  MetaSlot meta = {};
  allocateMetaTables(&meta);
  Scene scene = {};
  // The scene only carries the specular exponent through the load. It is printed afterwards, so 16
  // shows unless loading changes it.
  scene.specularExponent = 16;
  SceneObject object = {};
  // The split statistics and the load notes are global. Resetting them here makes the printed
  // counts and notes describe this load alone.
  splitStatistics = {};
  keepLoadNotes(true);
  clearLoadNotes();
  // On a failed load the meta tables are freed, nothing goes to standard output, and the exit
  // status is 1.
  if (!loadObjectFile(&data->archive, argv[2], &object, &scene, &meta)) {
    std::fprintf(stderr, "inspect: %s: the object could not be loaded\n", argv[2]);
    freeMetaTables(&meta);
    return 1;
  }
  const Mesh* m = object.mesh;
  std::printf("{\n  \"name\": %s,\n  \"pointCount\": %d,\n  \"polygonCount\": %d,\n  \"lineCount\": %d,\n",
              jsonString(argv[2]).c_str(), m->pointCount, m->polygonCount, m->lineCount);
  std::printf("  \"surfaceCount\": %d,\n  \"surfaceFlags\": %u,\n  \"metaballCount\": %d,\n", m->surfaceCount,
              m->surfaceFlags, m->metaballs ? m->metaballs->count : 0);
  std::printf("  \"boxMin\": %s,\n  \"boxMax\": %s,\n  \"specularExponent\": %d,\n", jsonFloats(m->boxMin, 3).c_str(),
              jsonFloats(m->boxMax, 3).c_str(), scene.specularExponent);
  // Polygons of more corners than are drawn become pieces; the notes say what is not drawn.
  std::printf("  \"splitPolygons\": %d,\n  \"splitPieces\": %d,\n  \"droppedPolygons\": %d,\n",
              splitStatistics.splitPolygons, splitStatistics.pieces, splitStatistics.dropped);
  std::printf("  \"notes\": [");
  const std::vector<std::string>& notes = loadNotes();
  for (size_t i = 0; i < notes.size(); i++) std::printf("%s\n    %s", i ? "," : "", jsonString(notes[i].c_str()).c_str());
  // An empty notes list prints as "[]". Otherwise the closing bracket goes on its own line.
  std::printf("%s],\n", notes.empty() ? "" : "\n  ");
  // The geometry sits between the notes and the surfaces and ends with its own comma.
  if (polygons) printGeometry(m);
  std::printf("  \"surfaces\": [\n");
  for (int i = 0; i < m->surfaceCount; i++) printSurface(meta, m->surfaces[i], i + 1 == m->surfaceCount);
  std::printf("  ]\n}\n");
  // The meta tables allocated before loading are freed on the success path too.
  freeMetaTables(&meta);
  return 0;
}

}  // namespace

static InspectCommand cmd("object", "object DIR NAME [--polygons]", inspectObject);
