#include <gtest/gtest.h>

#include <cmath>

#include "scene/mesh_finish.h"
#include "scene_test_util.h"
#include "test_util.h"

namespace {

Surface* texturedSurface(int projection, int axis, float size, float tileU = 1, float tileV = 1) {
  Surface* s = newSurface();
  s->diffuse = 1.0f;
  s->projection = projection;
  s->axis = axis;
  for (int a = 0; a < 3; a++) s->size[a] = size;
  s->tileU = tileU;
  s->tileV = tileV;
  return s;
}

TEST(FinishMesh, BoxAndCornersInTheirOrder) {
  Mesh* m = buildMesh({{1, -2, 3}, {-1, 5, 0}, {0, 0, 7}}, {{0, 1, 2}});
  finishMesh(m);
  EXPECT_EQ(m->boxMin[0], -1);
  EXPECT_EQ(m->boxMin[1], -2);
  EXPECT_EQ(m->boxMin[2], 0);
  EXPECT_EQ(m->boxMax[0], 1);
  EXPECT_EQ(m->boxMax[1], 5);
  EXPECT_EQ(m->boxMax[2], 7);
  const float corners[8][3] = {{-1, -2, 0}, {-1, -2, 7}, {-1, 5, 0}, {-1, 5, 7},
                               {1, -2, 0},  {1, -2, 7},  {1, 5, 0},  {1, 5, 7}};
  for (int c = 0; c < 8; c++)
    for (int a = 0; a < 3; a++) EXPECT_EQ(m->boxCorners[c][a], corners[c][a]) << c << "," << a;
  freeMesh(m);
}

TEST(FinishMesh, DiffuseIsBakedIntoShades) {
  Surface* s = newSurface();
  s->diffuse = 0.25f;
  Mesh* m = buildMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, s);
  m->polygons[0].vertices[1].shade[2] = 2.0f;
  finishMesh(m);
  EXPECT_FLOAT_EQ(m->polygons[0].vertices[0].shade[0], 0.25f);
  EXPECT_FLOAT_EQ(m->polygons[0].vertices[1].shade[2], 0.5f);
  freeMesh(m);
  freeSurface(s);
}

TEST(FinishMesh, PlanarSize256MapsUnitsToTexelsAroundTheCentre) {
  struct Case {
    int axis;
    float u, v;  // of the point (3, 5, 7)
  } cases[] = {{0, 128 + 7, 128 + 5}, {1, 128 + 3, 128 + 7}, {2, 128 + 3, 128 + 5}};
  for (const Case& c : cases) {
    Surface* s = texturedSurface(PROJ_PLANAR, c.axis, 256);
    Mesh* m = buildMesh({{0, 0, 0}, {3, 5, 7}, {1, 0, 0}}, {{0, 1, 2}}, s);
    finishMesh(m);
    EXPECT_FLOAT_EQ(m->polygons[0].vertices[0].u, 128) << c.axis;
    EXPECT_FLOAT_EQ(m->polygons[0].vertices[0].v, 128) << c.axis;
    EXPECT_FLOAT_EQ(m->polygons[0].vertices[1].u, c.u) << c.axis;
    EXPECT_FLOAT_EQ(m->polygons[0].vertices[1].v, c.v) << c.axis;
    freeMesh(m);
    freeSurface(s);
  }
}

TEST(FinishMesh, CylindricalSeamKeepsNeighboursWithinHalfATexture) {
  // Around the y axis the angle is atan2(x, z); points just either side of -z straddle it.
  Surface* s = texturedSurface(PROJ_CYLINDRICAL, 1, 256, 2.0f);
  Mesh* m = buildMesh({{-0.1f, 0, -1}, {0.1f, 0, -1}, {0.1f, 1, -1}}, {{0, 1, 2}}, s);
  finishMesh(m);
  const PolygonVertex* v = m->polygons[0].vertices;
  double a0 = std::atan2(-0.1, -1.0);
  double u0 = (1 - a0 / (2 * M_PI)) * 256;
  EXPECT_NEAR(v[0].u, u0 * 2, 1e-3);
  EXPECT_LT(std::fabs(v[1].u - v[0].u), 2 * 128);
  EXPECT_LT(std::fabs(v[2].u - v[1].u), 2 * 128);
  // Unwrapped, vertex 1 lies on the other side of the seam (about 256 texels before tiling).
  EXPECT_NEAR(v[1].u, 2 * ((1 - std::atan2(0.1, -1.0) / (2 * M_PI)) * 256 + 256), 1e-3);
  // v is the height (not tiled): point 2 at y 1 with size 1 texel.
  EXPECT_FLOAT_EQ(v[2].v, 129);
  freeMesh(m);
  freeSurface(s);
}

TEST(FinishMesh, SphericalMapsPolesAndEquator) {
  Surface* s = texturedSurface(PROJ_SPHERICAL, 1, 256, 1, 2);
  Mesh* m = buildMesh({{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 1, 2}}, s);
  finishMesh(m);
  const PolygonVertex* v = m->polygons[0].vertices;
  // Around y, elevation atan2(-y, ...): the top pole gives v = (0.5 + 0.5) * 256 * tileV.
  EXPECT_NEAR(v[0].v, 512, 1e-3);
  EXPECT_NEAR(v[1].v, 256, 1e-3);
  EXPECT_NEAR(v[1].u, 256, 1e-3);       // angle 0
  EXPECT_NEAR(v[2].u, 256 - 64, 1e-3);  // angle pi/2
  freeMesh(m);
  freeSurface(s);
}

TEST(FinishMesh, CubicChoosesThePlaneOfTheFirstThreePoints) {
  // A polygon flat in y (extent x 2, y 0, z 3): mapped along Y (u from x, v from z).
  Surface* s = texturedSurface(PROJ_CUBIC, 0, 256);
  Mesh* m = buildMesh({{0, 0, 0}, {2, 0, 0}, {2, 0, 3}}, {{0, 1, 2}}, s);
  finishMesh(m);
  EXPECT_FLOAT_EQ(m->polygons[0].vertices[2].u, 130);
  EXPECT_FLOAT_EQ(m->polygons[0].vertices[2].v, 131);
  freeMesh(m);
  freeSurface(s);
}

TEST(FinishMesh, MirrorMapSpansTheBoundingBox) {
  Surface* s = texturedSurface(PROJ_MAP, 0, 0);
  Mesh* m = buildMesh({{-1, 0, 0}, {1, 2, 0}, {1, 0, 0}}, {{0, 1, 2}}, s);
  finishMesh(m);
  EXPECT_FLOAT_EQ(m->polygons[0].vertices[0].u, 1);
  EXPECT_FLOAT_EQ(m->polygons[0].vertices[0].v, 0);
  EXPECT_FLOAT_EQ(m->polygons[0].vertices[1].u, 256);
  EXPECT_FLOAT_EQ(m->polygons[0].vertices[1].v, 255);
  freeMesh(m);
  freeSurface(s);
}

TEST(FinishMesh, NullFaceNormalIsLoggedWithItsPoints) {
  LogCapture log;
  Mesh* m = buildMesh({{0, 0, 0}, {1, 2, 3}, {1, 2, 3}}, {{0, 1, 2}});
  finishMesh(m);
  EXPECT_EQ(m->polygons[0].normal[0], 0);
  EXPECT_EQ(m->polygons[0].normal[1], 0);
  EXPECT_EQ(m->polygons[0].normal[2], 0);
  std::string text = log.text();
  EXPECT_NE(text.find("loadLWO: WARNING - null face normal\r\n"
                      "         point 0 is: 0, x= 0.00, y= 0.00, z= 0.00\r\n"
                      "         point 1 is: 1, x= 1.00, y= 2.00, z= 3.00\r\n"
                      "         point 2 is: 2, x= 1.00, y= 2.00, z= 3.00\r\n"),
            std::string::npos)
      << text;
  // All three points then have zero normals.
  size_t count = 0;
  for (size_t at = text.find("loadLWO: WARNING - null vertex normal"); at != std::string::npos;
       at = text.find("loadLWO: WARNING - null vertex normal", at + 1))
    count++;
  EXPECT_EQ(count, 3u);
  freeMesh(m);
}

TEST(FinishMesh, FaceNormalAndPlaneDistance) {
  // normal = (p2 - p0) x (p0 - p1) = (0, 1, 0) x (-1, 0, 0) = (0, 0, 1).
  Mesh* m = buildMesh({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}, {{0, 1, 2}});
  finishMesh(m);
  EXPECT_FLOAT_EQ(m->polygons[0].normal[2], 1);
  EXPECT_FLOAT_EQ(m->polygons[0].planeDistance, 2);
  EXPECT_FLOAT_EQ(m->points[1].normal[2], 1);
  freeMesh(m);
}

TEST(FinishMesh, PointsOfLinesGetTheLineDirection) {
  LogCapture log;
  Mesh* m = buildMesh({{0, 0, 0}, {0, 3, 0}, {5, 5, 5}}, {{0, 1}});
  finishMesh(m);
  EXPECT_FLOAT_EQ(m->points[0].normal[1], -1);
  EXPECT_FLOAT_EQ(m->points[1].normal[1], 1);
  // The unused point has no normal and says so once.
  EXPECT_NE(log.text().find("loadLWO: WARNING - null vertex normal"), std::string::npos);
  freeMesh(m);
}

TEST(FinishMesh, DrawingTreeInsertsByTheSideOfEachNode) {
  Surface* s = newSurface();
  s->diffuse = 1;
  s->flags = SF_TRANSLUCENT;
  // Every polygon faces +z. Polygon 0 lies in z = 0 (distance 0): polygon 1 at z = 1 goes to
  // its front (n . c = 3 >= 0), polygon 2 at z = -1 to its back; polygon 3 at z = 2 goes to the
  // front of polygon 0 and then of polygon 1 (6 >= 3 x 1).
  std::vector<std::array<float, 3>> pts;
  for (float z : {0.0f, 1.0f, -1.0f, 2.0f}) {
    pts.push_back({0, 0, z});
    pts.push_back({1, 0, z});
    pts.push_back({0, 1, z});
  }
  Mesh* m = buildMesh(pts, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}}, s);
  finishMesh(m);
  EXPECT_EQ(m->polygons[0].frontChild, 1);
  EXPECT_EQ(m->polygons[0].backChild, 2);
  EXPECT_EQ(m->polygons[1].frontChild, 3);
  EXPECT_EQ(m->polygons[1].backChild, -1);
  EXPECT_EQ(m->polygons[2].frontChild, -1);
  freeMesh(m);

  // Without transparent or additive surfaces no tree is built.
  s->flags = 0;
  m = buildMesh(pts, {{0, 1, 2}, {3, 4, 5}}, s);
  finishMesh(m);
  EXPECT_EQ(m->polygons[0].frontChild, -1);
  EXPECT_EQ(m->polygons[0].backChild, -1);
  freeMesh(m);
  freeSurface(s);
}

}  // namespace
