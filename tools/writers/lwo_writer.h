// Writers of LightWave object files of both forms and of the companion "xxo" file, for the
// tests' round trips and the show builder. Objects are described field by field; surface
// descriptions are lists of subchunks made with the helpers below.
#pragma once
#include <array>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;
using Point3 = std::array<float, 3>;

// One subchunk with a big-endian u16 length (padded to an even length).
void lwoSubchunk(Bytes& out, const char* id, const Bytes& data);
Bytes lwoU16(unsigned v);
Bytes lwoFloats(std::initializer_list<float> values);
// Zero-terminated text padded to an even length.
Bytes lwoText(const std::string& text);
Bytes lwoConcat(std::initializer_list<Bytes> parts);

struct LwobPolygon {
  std::vector<unsigned> indices;
  unsigned surface;  // 1-based number in the surface list
};

struct LwobSurface {
  std::string name;
  Bytes subchunks;  // made with lwoSubchunk
};

struct LwobObject {
  std::vector<Point3> points;
  std::vector<LwobPolygon> polygons;
  std::vector<std::string> surfaceNames;  // the "SRFS" list
  std::vector<LwobSurface> surfaces;      // "SURF" chunks
};
Bytes writeLwob(const LwobObject& object);

struct Lwo2VertexMap {
  std::string type;  // "TXUV", "COLR", ...
  int dimension;
  std::string name;
  std::vector<std::pair<unsigned, std::vector<float>>> entries;  // point index, values
};

struct Lwo2Polygons {
  std::string type = "FACE";
  std::vector<std::vector<unsigned>> polygons;
  std::vector<std::pair<unsigned, unsigned>> surfaceTags;  // "PTAG SURF": polygon, tag
};

struct Lwo2Layer {
  std::vector<Point3> points;
  std::vector<Lwo2VertexMap> vertexMaps;  // written after the points
  std::vector<Lwo2Polygons> polygonChunks;
};

struct Lwo2Surface {
  std::string name;
  std::string source;  // usually empty
  Bytes subchunks;
};

struct Lwo2Object {
  std::vector<std::string> tags;
  std::vector<Lwo2Layer> layers;
  std::vector<std::string> clips;  // "CLIP" chunks with one "STIL" each, numbered from 1
  std::vector<Lwo2Surface> surfaces;
  std::string formType = "LWO2";
};
Bytes writeLwo2(const Lwo2Object& object);
// A texture block: the "IMAP" header with its channel, then the given subchunks.
Bytes lwo2Block(const char* channel, const Bytes& subchunks);

// Companion file records.
struct XxoShade {
  unsigned polygon;
  std::vector<Point3> shades;
};
struct XxoUv {
  unsigned polygon;
  std::vector<std::array<float, 2>> uv;
};
struct XxoFile {
  std::vector<XxoShade> shades;
  bool withUv = false;
  std::vector<XxoUv> uvs;
};
Bytes writeXxo(const XxoFile& file);
