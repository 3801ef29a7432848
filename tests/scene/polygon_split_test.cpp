// Polygons of more than 64 corners: split at load into convex pieces that cover exactly the
// polygon's outline, keep each corner's records, and smooth as one face.
#include "scene/polygon_split.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "programs.h"
#include "scene/load_notes.h"
#include "scene_test_util.h"
#include "writers/file_util.h"
#include "writers/lwo_writer.h"
#include "writers/scene_writer.h"

namespace {

using Flat = std::vector<std::array<double, 2>>;

Bytes sub(const char* id, const Bytes& data) {
  Bytes out;
  lwoSubchunk(out, id, data);
  return out;
}

// The axis of the outline's Newell normal's largest component; sign is the normal's sign on it.
int dropAxis(const std::vector<Point3>& points, const std::vector<unsigned>& outline, double* sign) {
  double n[3] = {0, 0, 0};
  for (size_t i = 0; i < outline.size(); i++) {
    const Point3& p = points[outline[i]];
    const Point3& q = points[outline[(i + 1) % outline.size()]];
    for (int a = 0; a < 3; a++) n[a] += (double(p[(a + 1) % 3]) - q[(a + 1) % 3]) * (double(p[(a + 2) % 3]) + q[(a + 2) % 3]);
  }
  int drop = 0;
  for (int a = 1; a < 3; a++)
    if (std::fabs(n[a]) > std::fabs(n[drop])) drop = a;
  *sign = n[drop] < 0 ? -1.0 : 1.0;
  return drop;
}

// The points of ring in the plane across axis drop (the other two axes in cyclic order).
Flat flatAlong(const std::vector<Point3>& points, const std::vector<unsigned>& ring, int drop) {
  Flat out;
  for (unsigned i : ring) out.push_back({points[i][size_t(drop + 1) % 3], points[i][size_t(drop + 2) % 3]});
  return out;
}

// The outline in the plane of its Newell normal.
Flat flatten(const std::vector<Point3>& points, const std::vector<unsigned>& outline) {
  double sign;
  return flatAlong(points, outline, dropAxis(points, outline, &sign));
}

bool insideEvenOdd(const Flat& poly, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const auto &a = poly[i], &b = poly[j];
    if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
  }
  return in;
}

double twiceArea(const Flat& poly) {
  double s = 0;
  for (size_t i = 0; i < poly.size(); i++) {
    const auto &a = poly[i], &b = poly[(i + 1) % poly.size()];
    s += a[0] * b[1] - b[0] * a[1];
  }
  return s;
}

std::vector<Point3> meshPoints(const Mesh* m) {
  std::vector<Point3> out;
  for (int i = 0; i < m->pointCount; i++) out.push_back({m->points[i].position[0], m->points[i].position[1], m->points[i].position[2]});
  return out;
}

std::vector<unsigned> pieceOutline(const Polygon& p) {
  std::vector<unsigned> out;
  for (int k = 0; k < p.vertexCount; k++) out.push_back(unsigned(p.vertices[k].pointIndex));
  return out;
}

// Polygons first .. first + count - 1 of the mesh are the pieces of outline: each has 3 to 64
// corners, is convex (corners on a straight line allowed) and winds as the outline does, its
// second corner is a sharp one (the face normal's corner), their areas add up to the
// outline's, and a grid of samples lies inside exactly one piece where it lies inside the
// outline (even-odd rule) and in none elsewhere.
void expectPiecesCover(const Mesh* m, const std::vector<Point3>& points, const std::vector<unsigned>& outline,
                       int first, int count) {
  double sign = 1;
  int drop = dropAxis(points, outline, &sign);
  Flat flat = flatAlong(points, outline, drop);
  double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
  for (const auto& p : flat)
    for (int a = 0; a < 2; a++) lo[a] = std::fmin(lo[a], p[a]), hi[a] = std::fmax(hi[a], p[a]);
  // Corners that turn back by less than this (twice a triangle's area) count as straight: the
  // points are single-precision numbers.
  double straight = 1e-9 * std::pow(std::fmax(hi[0] - lo[0], hi[1] - lo[1]), 2);
  std::vector<Flat> pieces;
  double pieceArea = 0;
  for (int i = first; i < first + count; i++) {
    const Polygon& p = m->polygons[i];
    ASSERT_GE(p.vertexCount, 3);
    ASSERT_LE(p.vertexCount, 64);
    Flat piece = flatAlong(points, pieceOutline(p), drop);
    for (size_t k = 0; k < piece.size(); k++) {
      const auto &a = piece[k], &b = piece[(k + 1) % piece.size()], &c = piece[(k + 2) % piece.size()];
      double turn = (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
      double scale = std::hypot(b[0] - a[0], b[1] - a[1]) * std::hypot(c[0] - b[0], c[1] - b[1]);
      if (k == 0) {
        EXPECT_GT(turn * sign, 1e-3 * scale) << "piece " << i;
      }
      EXPECT_GE(turn * sign, -straight) << "piece " << i << " corner " << k;
    }
    pieceArea += twiceArea(piece);
    pieces.push_back(piece);
  }
  EXPECT_NEAR(pieceArea, twiceArea(flat), 1e-6 * std::fabs(twiceArea(flat)));
  int wrong = 0, inside = 0;
  const int grid = 211;
  for (int gy = 0; gy < grid; gy++)
    for (int gx = 0; gx < grid; gx++) {
      double x = lo[0] + (hi[0] - lo[0]) * (gx + 0.3183) / grid, y = lo[1] + (hi[1] - lo[1]) * (gy + 0.5772) / grid;
      int hits = 0;
      for (const Flat& piece : pieces) hits += insideEvenOdd(piece, x, y);
      bool in = insideEvenOdd(flat, x, y);
      inside += in;
      wrong += hits != (in ? 1 : 0);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(inside, 0);
}

// A star of n corners alternating between radius 10 and 4 in the plane z = 0 (concave).
std::vector<Point3> star(int n, float z = 0.0f) {
  std::vector<Point3> p;
  for (int i = 0; i < n; i++) {
    double a = 2 * M_PI * i / n, r = i % 2 ? 4.0 : 10.0;
    p.push_back({float(r * std::cos(a)), float(r * std::sin(a)), z});
  }
  return p;
}

std::vector<unsigned> iota(unsigned n, unsigned from = 0) {
  std::vector<unsigned> v;
  for (unsigned i = 0; i < n; i++) v.push_back(from + i);
  return v;
}

class PolygonSplit : public SceneFiles {
 protected:
  void SetUp() override {
    SceneFiles::SetUp();
    splitStatistics = {};
    keepLoadNotes(true);
    clearLoadNotes();
  }
  void TearDown() override {
    keepLoadNotes(false);
    clearLoadNotes();
    SceneFiles::TearDown();
  }
};

TEST_F(PolygonSplit, ConcaveStarBecomesConvexPiecesWithItsCornersUvs) {
  Lwo2Object o;
  o.tags = {"Star"};
  Lwo2Layer layer;
  layer.points = star(80);
  layer.points.push_back({0, 0, 5});  // a triangle after the star keeps its place behind the pieces
  Lwo2Polygons polygons;
  polygons.polygons = {iota(80), {0, 1, 80}};
  layer.polygonChunks = {polygons};
  Lwo2VertexMap uv{"TXUV", 2, "uv", {}};
  for (unsigned i = 0; i < 81; i++) uv.entries.push_back({i, {0.01f * float(i), 1.0f - 0.01f * float(i)}});
  layer.vertexMaps = {uv};
  o.layers = {layer};
  o.surfaces = {{"Star", "", lwoConcat({sub("BLOK", lwo2Block("COLR", lwoConcat({sub("PROJ", lwoU16(5)),
                                                                                  sub("VMAP", lwoText("uv"))})))})}};
  put("star.lwo", writeLwo2(o));
  LoadStatistics before = loadStatistics;
  Mesh* m = load("star.lwo");
  ASSERT_NE(m, nullptr) << log.text();
  ASSERT_EQ(splitStatistics.splitPolygons, 1);
  int pieces = splitStatistics.pieces;
  EXPECT_EQ(m->polygonCount, pieces + 1);
  // A star of 40 spikes needs at least 40 convex pieces; joining keeps it well below the 78
  // triangles of a plain triangulation.
  EXPECT_GE(pieces, 40);
  EXPECT_LT(pieces, 78);
  EXPECT_EQ(loadStatistics.totalPolygons - before.totalPolygons, pieces + 1);
  expectPiecesCover(m, meshPoints(m), iota(80), 0, pieces);
  for (int i = 0; i < pieces; i++) {
    const Polygon& p = m->polygons[i];
    EXPECT_EQ(p.surface, surface("Star"));
    EXPECT_EQ(p.surfaceIndex, 0);
    EXPECT_GT(p.normal[2], 0.99f);  // faces as the star does (counter-clockwise about +z)
    for (int k = 0; k < p.vertexCount; k++) {
      int point = p.vertices[k].pointIndex;
      EXPECT_FLOAT_EQ(p.vertices[k].u, 2.56f * float(point)) << point;
      EXPECT_FLOAT_EQ(p.vertices[k].v, 256.0f - 2.56f * float(point)) << point;
    }
  }
  EXPECT_EQ(m->polygons[pieces].vertexCount, 3);
  EXPECT_EQ(m->polygons[pieces].vertices[2].pointIndex, 80);
  EXPECT_TRUE(logged("loadLWO: Note - object \"star.lwo\": 1 polygon of more than 64 points split into "));
  EXPECT_TRUE(loadNotes().empty());  // a split loses nothing
}

// Each corner of the first-form object's companion file (shades and front-projection
// coordinates, by the file's polygon order) reaches the pieces' copies of that corner.
TEST_F(PolygonSplit, CompanionRecordsReachThePiecesCorners) {
  LwobObject o;
  o.points = star(70);
  o.points.push_back({20, 20, 0});
  o.polygons = {{{0, 1, 70}, 1}, {iota(70), 1}, {{1, 2, 70}, 1}};
  o.surfaceNames = {"Front"};
  o.surfaces = {{"Front", lwoConcat({sub("DIFF", lwoU16(256)), sub("CTEX", lwoText("Front Projection Image Map"))})}};
  put("front.lwo", writeLwob(o));
  XxoFile x;
  x.withUv = true;
  XxoShade shade{1, {}};
  XxoUv uv{1, {}};
  for (int k = 0; k < 70; k++) {
    shade.shades.push_back({0.5f, 0.25f, float(k) / 100.0f});
    uv.uv.push_back({float(k), float(-k)});
  }
  x.shades = {shade};
  x.uvs = {{0, {{0, 0}, {0, 0}, {0, 0}}}, uv, {2, {{7, 7}, {7, 7}, {7, 7}}}};
  put("front.xxo", writeXxo(x));
  Mesh* m = load("front.lwo");
  ASSERT_NE(m, nullptr) << log.text();
  int pieces = splitStatistics.pieces;
  ASSERT_EQ(m->polygonCount, pieces + 2);
  EXPECT_FLOAT_EQ(m->polygons[pieces + 1].vertices[0].u, 7 * 256.0f);  // the polygon after the pieces
  for (int i = 1; i <= pieces; i++)
    for (int k = 0; k < m->polygons[i].vertexCount; k++) {
      const PolygonVertex& v = m->polygons[i].vertices[k];
      EXPECT_FLOAT_EQ(v.u, 256.0f * float(v.pointIndex));
      EXPECT_FLOAT_EQ(v.v, -256.0f * float(v.pointIndex));
      EXPECT_FLOAT_EQ(v.shade[2], float(v.pointIndex) / 100.0f);
    }
  expectPiecesCover(m, meshPoints(m), iota(70), 1, pieces);
}

TEST_F(PolygonSplit, PolygonWithoutAreaBecomesNoPieceAndOneNote) {
  struct Case {
    const char* name;
    std::vector<unsigned> ring;
  };
  std::vector<Point3> points;
  for (int i = 0; i < 70; i++) points.push_back({float(i), float(2 * i), 0});  // all on one line
  points.push_back({0, 5, 0});
  std::vector<unsigned> backAndForth = iota(35);
  for (unsigned i = 35; i-- > 0;) backAndForth.push_back(i);
  const Case cases[] = {{"line.lwo", iota(70)},
                        {"repeat.lwo", std::vector<unsigned>(66, 3)},
                        {"back.lwo", backAndForth}};
  for (const Case& c : cases) {
    clearLoadNotes();
    LwobObject o;
    o.points = points;
    o.polygons = {{c.ring, 1}, {{0, 1, 70}, 1}};
    o.surfaceNames = {"S"};
    put(c.name, writeLwob(o));
    Mesh* m = load(c.name);
    ASSERT_NE(m, nullptr) << c.name << log.text();
    EXPECT_EQ(m->polygonCount, 1) << c.name;
    EXPECT_EQ(m->polygons[0].vertices[2].pointIndex, 70);
    ASSERT_EQ(loadNotes().size(), 1u) << c.name;
    EXPECT_EQ(loadNotes()[0], "loadLWO: Note - object \"" + std::string(c.name) + "\": a polygon of " +
                                  std::to_string(c.ring.size()) + " points has no area and is left out");
  }
  EXPECT_EQ(splitStatistics.dropped, 3);
  EXPECT_EQ(splitStatistics.splitPolygons, 0);
}

// Point normals count a split polygon's normal once per point, as they would count the whole
// polygon: a point shared with a side face gets the normalised sum of the two normals.
TEST_F(PolygonSplit, SplitPolygonSmoothsAsOneFace) {
  LwobObject o;
  o.points = star(80);
  o.points.push_back({10, 0, -10});
  o.polygons = {{iota(80), 1}, {{1, 0, 80}, 1}};
  o.surfaceNames = {"S"};
  put("smooth.lwo", writeLwob(o));
  Mesh* m = load("smooth.lwo");
  ASSERT_NE(m, nullptr);
  ASSERT_GT(splitStatistics.pieces, 1);
  const Polygon& side = m->polygons[m->polygonCount - 1];
  float sum[3] = {side.normal[0], side.normal[1], side.normal[2] + 1.0f};
  float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  // Point 1 is a reflex corner of the star, so it lies in at least two (convex) pieces.
  for (int c = 0; c < 3; c++) EXPECT_NEAR(m->points[1].normal[c], sum[c] / length, 1e-6f) << c;
  for (int c = 0; c < 3; c++) EXPECT_NEAR(m->points[41].normal[c], c == 2 ? 1.0f : 0.0f, 1e-6f);
}

// Corners on the straight sides of a polygon stay in the pieces (with their texture
// coordinates), in the one whose side they lie on.
TEST_F(PolygonSplit, StraightCornersStayInThePieces) {
  LwobObject o;
  for (int i = 0; i < 35; i++) o.points.push_back({float(i), 0, 0});        // bottom, left to right
  for (int i = 34; i >= 0; i--) o.points.push_back({float(i), 3.0f, 0});    // top, right to left
  o.polygons = {{iota(70), 1}};
  o.surfaceNames = {"S"};
  put("long.lwo", writeLwob(o));
  Mesh* m = load("long.lwo");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->polygonCount, 2);  // one convex outline of 70 corners: two pieces of at most 64
  std::vector<int> seen(70, 0);
  for (int i = 0; i < m->polygonCount; i++)
    for (int k = 0; k < m->polygons[i].vertexCount; k++) seen[size_t(m->polygons[i].vertices[k].pointIndex)]++;
  for (int point = 0; point < 70; point++) EXPECT_GE(seen[size_t(point)], 1) << point;
  expectPiecesCover(m, meshPoints(m), iota(70), 0, m->polygonCount);
  for (int i = 0; i < m->polygonCount; i++) EXPECT_NEAR(m->polygons[i].normal[2], 1.0f, 1e-6f);
}

// A polygon of a thousand corners splits (in quadratic time) and keeps its outline.
TEST_F(PolygonSplit, ThousandCornerPolygon) {
  LwobObject o;
  o.points = star(1000);
  o.polygons = {{iota(1000), 1}};
  o.surfaceNames = {"S"};
  put("big.lwo", writeLwob(o));
  Mesh* m = load("big.lwo");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->polygonCount, splitStatistics.pieces);
  expectPiecesCover(m, meshPoints(m), iota(1000), 0, m->polygonCount);
}

// The points and the first face of an LWO2 file, read here on their own.
bool readFirstFace(const std::string& path, std::vector<Point3>* points, std::vector<unsigned>* face) {
  Bytes d;
  if (!readWholeFile(path, d)) return false;
  auto u16 = [&](size_t p) { return unsigned(d[p]) << 8 | d[p + 1]; };
  auto u32 = [&](size_t p) { return u16(p) << 16 | u16(p + 2); };
  for (size_t p = 12; p + 8 <= d.size();) {
    size_t size = u32(p + 4), body = p + 8;
    if (body + size > d.size()) return false;
    if (!std::memcmp(&d[p], "PNTS", 4))
      for (size_t q = body; q + 12 <= body + size; q += 12) {
        Point3 pt;
        for (int a = 0; a < 3; a++) {
          uint32_t bits = u32(q + 4 * size_t(a));
          std::memcpy(&pt[size_t(a)], &bits, 4);
        }
        points->push_back(pt);
      }
    if (!std::memcmp(&d[p], "POLS", 4) && face->empty()) {
      unsigned n = u16(body + 4) & 0x3FF;
      for (unsigned k = 0; k < n; k++) face->push_back(u16(body + 6 + 2 * k));
    }
    p = body + size + (size & 1);
  }
  return !face->empty();
}

// Reads a PNG written by inspect render: whether each pixel is lit.
std::vector<bool> litPixels(const std::string& path, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (int(image.width) != width || int(image.height) != height ||
      !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
    return {};
  std::vector<bool> lit(size_t(width) * height);
  for (size_t i = 0; i < lit.size(); i++) lit[i] = rgb[3 * i] | rgb[3 * i + 1] | rgb[3 * i + 2];
  return lit;
}

double distanceToOutline(const Flat& poly, double x, double y) {
  double best = 1e30;
  for (size_t i = 0; i < poly.size(); i++) {
    const auto &a = poly[i], &b = poly[(i + 1) % poly.size()];
    double dx = b[0] - a[0], dy = b[1] - a[1], len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::fmax(0.0, std::fmin(1.0, ((x - a[0]) * dx + (y - a[1]) * dy) / len2)) : 0.0;
    best = std::fmin(best, std::hypot(a[0] + t * dx - x, a[1] + t * dy - y));
  }
  return best;
}

// The outline laid into the plane z = 0 and scaled into -1 .. 1 as a double-sided, luminous
// first-form object, drawn by inspect render seen from 3 units in front: the lit pixels are
// those whose centres lie inside the projected outline, but for pixels within one pixel of it.
void expectRenderCoversOutline(TempDir& dir, const Flat& outline, const char* label) {
  double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
  for (const auto& p : outline)
    for (int a = 0; a < 2; a++) lo[a] = std::fmin(lo[a], p[a]), hi[a] = std::fmax(hi[a], p[a]);
  double scale = 2.0 / std::fmax(hi[0] - lo[0], hi[1] - lo[1]);
  LwobObject o;
  for (const auto& p : outline)
    o.points.push_back({float((p[0] - (lo[0] + hi[0]) / 2) * scale), float((p[1] - (lo[1] + hi[1]) / 2) * scale), 0});
  o.polygons = {{iota(unsigned(outline.size())), 1}};
  o.surfaceNames = {"Lit"};
  o.surfaces = {{"Lit", lwoConcat({sub("COLR", Bytes{255, 255, 255, 0}), sub("LUMI", lwoU16(256)),
                                   sub("DIFF", lwoU16(256)), sub("FLAG", lwoU16(0x100))})}};
  writeWholeFile(dir.file("outline.lwo"), writeLwob(o));
  const float distance = 3.0f, zoom = 2.0f;
  NgsWriter w(1, 0, 1, 1);
  w.chunk("OBJ ", 2).id("FILE").text("outline.lwo").id("KEYS").motion(ngsStill(0, 0, 0));
  w.chunk("CAM ", 2).id("KEYS").motion(ngsStill(0, 0, -distance)).id("CFOV").envelope(ngsConstant(zoom));
  w.chunk("LITE", 2).id("KEYS").motion(ngsStill(0, 0, -10)).id("LOPT").u8(0).u8(0).floats({255, 255, 255});
  w.envelope(ngsConstant(1.0f));
  w.options(0, 10, 25, 0.2f, 0.2f, 0.2f);
  writeWholeFile(dir.file("outline.ngs"), w.bytes);
  const int width = 160, height = 120;
  std::string png = dir.file("outline.png");
  std::string command = builtProgram("inspect") + " render " + dir.path() +
                        " outline.lws --frame 0 --size 160x120 --png " + png + " >/dev/null 2>&1";
  int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << label;
  std::vector<bool> lit = litPixels(png, width, height);
  ASSERT_EQ(lit.size(), size_t(width * height)) << label;
  // Screen position of a point of the plane: the camera scales x by 0.75 * zoom and y by -zoom.
  double hw = 0.5 * (width - 0.25), hh = 0.5 * (height - 0.25);
  Flat screen;
  for (const Point3& p : o.points)
    screen.push_back({hw + hw * 0.75 * zoom * p[0] / distance, hh - hh * zoom * p[1] / distance});
  int wrong = 0, inside = 0, litCount = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      bool in = insideEvenOdd(screen, x + 0.5, y + 0.5);
      bool on = lit[size_t(y) * width + x];
      inside += in;
      litCount += on;
      if (in != on && distanceToOutline(screen, x + 0.5, y + 0.5) > 1.0) wrong++;
    }
  EXPECT_EQ(wrong, 0) << label;
  EXPECT_GT(inside, 200) << label;
  EXPECT_NEAR(litCount, inside, 0.1 * inside) << label;
}

// The sample folder's polygons of 66 corners (with a hole joined to its outline by a bridge)
// and of 143 corners load as pieces covering their outline, and draw as it.
TEST_F(PolygonSplit, RealFilesLoadAndDrawTheirOutline) {
  std::string folder = testdataDir("lwo");
  if (folder.empty()) GTEST_SKIP() << "no sample folder";
  const struct {
    const char* name;
    size_t corners;
  } cases[] = {{"concave_polygon.lwo", 66}, {"ngon0.lwo", 143}};
  for (const auto& c : cases) {
    std::filesystem::copy_file(folder + "/" + c.name, dir.file(c.name));
    std::vector<Point3> points;
    std::vector<unsigned> face;
    ASSERT_TRUE(readFirstFace(dir.file(c.name), &points, &face)) << c.name;
    ASSERT_EQ(face.size(), c.corners);
    splitStatistics = {};
    Mesh* m = load(c.name);
    ASSERT_NE(m, nullptr) << c.name << log.text();
    EXPECT_EQ(splitStatistics.splitPolygons, 1);
    EXPECT_EQ(m->polygonCount, splitStatistics.pieces);
    expectPiecesCover(m, points, face, 0, m->polygonCount);
    TempDir show;
    expectRenderCoversOutline(show, flatten(points, face), c.name);
  }
}

// The same check on a concave outline of the tests' own: the notch between the spikes stays
// empty.
TEST_F(PolygonSplit, ConcaveOutlineDrawsWithEmptyNotches) {
  std::vector<Point3> points = star(72);
  TempDir show;
  expectRenderCoversOutline(show, flatten(points, iota(72)), "star");
}

}  // namespace
