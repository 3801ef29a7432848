/*
 * Checks the face walkers that turn visible polygons into triangle fill calls. Each Surface from
 * recordingSurface sends all four fill slots to record<Name>, which appends the slot name, the
 * surface, copies of the three corners and their addresses to the global calls list. Tests then
 * check how many calls were made, in which order, and what the corners held. Point records are
 * written straight into renderContext.vertexTable by placePoint instead of by a transform, and
 * WalkRun restarts the renderer and empties calls before each test.
 */
#include "render/walk_faces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/clip.h"
#include "render/render_context.h"

namespace {

// corners are copies taken at the moment of the call; pointers show which records the walker
// passed, such as vertex table entries in the unclipped fan.
struct Call {
  const char* slot;
  Surface* surface;
  TransformedVertex corners[3];
  const TransformedVertex* pointers[3];
};
// Global because the fill slots are plain function pointers with no user argument; WalkRun clears
// it.
std::vector<Call> calls;

// Named arrays, so they can be template arguments; slots are compared by content with
// EXPECT_STREQ.
constexpr char kMain[] = "main", kDissolve[] = "dissolve", kSeam[] = "seam", kProjected[] = "projected";

// One instantiation per slot name, so each slot records under its own name.
template <const char* Name>
void record(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  calls.push_back({Name, s, {*a, *b, *c}, {a, b, c}});
}

struct WalkRun {
  WalkRun() {
    rendererStart(640, 480);
    calls.clear();
  }
  ~WalkRun() { rendererStop(); }
};

// The two clip slots point at the library clip tables; only the fill slots record.
Surface recordingSurface(uint32_t flags) {
  Surface s{};
  s.flags = flags;
  s.fillMain = record<kMain>;
  s.fillDissolve = record<kDissolve>;
  s.fillSeam = record<kSeam>;
  s.fillProjected = record<kProjected>;
  s.clipMain = &clipTableHighlight;
  s.clipProjected = &clipTableProjected;
  return s;
}

// A mesh of faces over points whose vertex records the test fills in directly.
struct TestMesh {
  std::vector<MeshPoint> points;
  std::vector<Polygon> polygons;
  std::vector<std::vector<PolygonVertex>> corners;
  Mesh mesh{};
  // Corner i gets u = u0 + i, v = 0 and colour 1; -1 children mean no BSP children.
  void addFace(Surface* s, std::vector<int> pointIndices, float u0 = 0.0f) {
    std::vector<PolygonVertex> c;
    for (size_t i = 0; i < pointIndices.size(); i++) c.push_back({pointIndices[i], u0 + float(i), 0.0f, {1, 1, 1}});
    corners.push_back(c);
    Polygon p{};
    p.surface = s;
    p.vertexCount = int32_t(pointIndices.size());
    p.frontChild = p.backChild = -1;
    polygons.push_back(p);
  }
  // Links each polygon to its corner list, so it must come after the last addFace.
  Mesh* finish(int pointCount) {
    // Points are left at their default values: the walkers under test read vertexTable, filled by
    // placePoint.
    points.resize(size_t(pointCount));
    for (size_t i = 0; i < polygons.size(); i++) polygons[i].vertices = corners[i].data();
    mesh.pointCount = pointCount;
    mesh.points = points.data();
    mesh.polygonCount = int32_t(polygons.size());
    mesh.polygons = polygons.data();
    return &mesh;
  }
};

// An inside point at screen (x, y) with camera depth z.
void placePoint(int i, float x, float y, float z, float lit = 100.0f) {
  // The record is zeroed first, which leaves clipCode 0 (inside).
  TransformedVertex& v = renderContext.vertexTable[i];
  std::memset(&v, 0, sizeof v);
  v.screenX = x;
  v.screenY = y;
  v.camZ = z;
  v.invZ = 1.0f / z;
  // Camera x and y are rebuilt from the screen position, so camera and screen coordinates agree
  // for the clipper.
  v.camX = (x - renderContext.halfWidth) / renderContext.halfWidth * z;
  v.camY = (y - renderContext.halfHeight) / renderContext.halfHeight * z;
  v.litColour[0] = v.litColour[1] = v.litColour[2] = lit;
}

// 250 + 10 = 260 is clamped to 253; (100 + 10) x 0.5 = 55.
TEST(Walkers, CornerShadeClampsAt253) {
  EXPECT_EQ(cornerShade(250.0f, 10.0f, 1.0f), 253.0f);
  EXPECT_EQ(cornerShade(100.0f, 10.0f, 0.5f), 55.0f);
}

// A five-corner face becomes a fan of three triangles from corner 0: (0,1,2), (0,2,3), (0,3,4),
// passed as pointers into vertexTable.
TEST(Walkers, FanInCornerOrder) {
  WalkRun run;
  Surface s = recordingSurface(0);
  TestMesh m;
  m.addFace(&s, {0, 1, 2, 3, 4});
  Mesh* mesh = m.finish(5);
  for (int i = 0; i < 5; i++) placePoint(i, 10.0f * i, 5.0f * i, 2.0f);
  renderContext.faceVisible[0] = 1;
  walkFaces(mesh, 0.0f);
  ASSERT_EQ(calls.size(), 3u);
  const TransformedVertex* v = renderContext.vertexTable;
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(calls[k].pointers[0], &v[0]);
    EXPECT_EQ(calls[k].pointers[1], &v[k + 1]);
    EXPECT_EQ(calls[k].pointers[2], &v[k + 2]);
  }
  EXPECT_EQ(renderContext.counters.trianglesFilled, 3);
  EXPECT_EQ(renderContext.counters.facesWalked, 1);
  // Invisible faces are not drawn.
  calls.clear();
  renderContext.faceVisible[0] = 0;
  walkFaces(mesh, 0.0f);
  EXPECT_TRUE(calls.empty());
}

// Worked: corner 0 has u = 10; frame 100 adds 100 to u and v, giving 110 and 100, each times invZ
// = 1/4. Corner 1 has u = 11, giving 111/4. Shades: 250 + 10 clamps to 253; 100 + 10 = 110.
TEST(Walkers, ScrollingAtFrame100) {
  WalkRun run;
  Surface s = recordingSurface(SF_TEXTURED | SF_SCROLL);
  s.luminosityTerm = 10.0f;
  TestMesh m;
  m.addFace(&s, {0, 1, 2}, 10.0f);
  Mesh* mesh = m.finish(3);
  placePoint(0, 10, 10, 4.0f, 250.0f);
  placePoint(1, 50, 10, 4.0f);
  placePoint(2, 10, 50, 4.0f);
  renderContext.faceVisible[0] = 1;
  walkFaces(mesh, 100.0f);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].corners[0].texU, 110.0f / 4.0f);
  EXPECT_EQ(calls[0].corners[0].texV, 100.0f / 4.0f);
  EXPECT_EQ(calls[0].corners[1].texU, 111.0f / 4.0f);
  EXPECT_EQ(calls[0].corners[0].shadeColour[0], 253.0f);
  EXPECT_EQ(calls[0].corners[1].shadeColour[0], 110.0f);
}

// envV runs from 5 to 140, a spread of 135, more than 127.5: only the clipping walker switches to
// the seam slot; the plain and dissolve walkers keep their own slots.
TEST(Walkers, SeamSwitchInTheClippingWalker) {
  WalkRun run;
  Surface s = recordingSurface(SF_TEXTURED | SF_HIGHLIGHT);
  TestMesh m;
  m.addFace(&s, {0, 1, 2});
  Mesh* mesh = m.finish(3);
  placePoint(0, 10, 10, 4.0f);
  placePoint(1, 50, 10, 4.0f);
  placePoint(2, 10, 50, 4.0f);
  renderContext.vertexTable[0].envV = 5.0f;
  renderContext.vertexTable[1].envV = 130.0f;
  renderContext.vertexTable[2].envV = 140.0f;
  renderContext.faceVisible[0] = 1;
  walkFacesClipped(mesh, 0.0f);
  walkFaces(mesh, 0.0f);
  walkDissolveClipped(mesh, 0.0f);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_STREQ(calls[0].slot, kSeam);
  EXPECT_STREQ(calls[1].slot, kMain);
  EXPECT_STREQ(calls[2].slot, kDissolve);
  // Within 127.5 no switch.
  calls.clear();
  // Spread 132 - 5 = 127, inside 127.5.
  renderContext.vertexTable[2].envV = 132.0f;
  walkFacesClipped(mesh, 0.0f);
  EXPECT_STREQ(calls[0].slot, kMain);
}

// One corner beyond the left plane is cut off: the triangle becomes a quadrilateral, drawn as two
// fan triangles.
TEST(Walkers, ClippedTriangleReachesTheFillerInsideTheScreen) {
  WalkRun run;
  Surface s = recordingSurface(SF_TEXTURED);
  TestMesh m;
  m.addFace(&s, {0, 1, 2}, 0.0f);
  Mesh* mesh = m.finish(3);
  // Camera-space corners: one beyond the left plane.
  float p[3][3] = {{-3, 0, 1}, {0.5f, 0, 1}, {0, 0.5f, 1}};
  for (int i = 0; i < 3; i++) {
    TransformedVertex& v = renderContext.vertexTable[i];
    std::memset(&v, 0, sizeof v);
    v.camX = p[i][0];
    v.camY = p[i][1];
    v.camZ = p[i][2];
    v.clipCode = clipCodeOf(v.camX, v.camY, v.camZ);
    v.invZ = 1.0f;
    // invZ is 1, so screen positions and texture u (0, 1, 2) pass through unscaled; clipped
    // corners must land on or right of screen x 0 and keep u between 0 and 2.
    v.screenX = renderContext.halfWidth + v.camX * renderContext.halfWidth;
    v.screenY = renderContext.halfHeight + v.camY * renderContext.halfHeight;
  }
  renderContext.faceVisible[0] = 1;
  walkFacesClipped(mesh, 0.0f);
  ASSERT_EQ(calls.size(), 2u);  // the clipped quadrilateral as a fan of two
  bool onEdge = false;
  for (const Call& c : calls)
    for (const TransformedVertex& v : c.corners) {
      EXPECT_GE(v.screenX, 0.0f);
      onEdge |= v.screenX == 0.0f;
      EXPECT_GE(v.texU, 0.0f);
      EXPECT_LE(v.texU, 2.0f);
    }
  EXPECT_TRUE(onEdge);
}

// Three faces over the same points; face 0 is the root with face 1 in front and face 2 behind.
TEST(Walkers, BspOrderFromBehind) {
  WalkRun run;
  Surface a = recordingSurface(0), b = recordingSurface(0), c = recordingSurface(0);
  TestMesh m;
  m.addFace(&a, {0, 1, 2});
  m.addFace(&b, {0, 1, 2});
  m.addFace(&c, {0, 1, 2});
  m.polygons[0].frontChild = 1;
  m.polygons[0].backChild = 2;
  Mesh* mesh = m.finish(3);
  placePoint(0, 10, 10, 4.0f);
  placePoint(1, 50, 10, 4.0f);
  placePoint(2, 10, 50, 4.0f);
  // Seen from behind the root: front subtree, root, back subtree.
  renderContext.faceVisible[0] = 0;
  walkBsp(mesh, 0.0f);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].surface, &b);
  EXPECT_EQ(calls[1].surface, &a);
  EXPECT_EQ(calls[2].surface, &c);
  EXPECT_EQ(renderContext.counters.facesWalked, 3);
  // From the front: back subtree first.
  calls.clear();
  // Root facing the viewer: back subtree c first, front subtree b last.
  renderContext.faceVisible[0] = 1;
  walkBsp(mesh, 0.0f);
  EXPECT_EQ(calls[0].surface, &c);
  EXPECT_EQ(calls[2].surface, &b);
  // A tree with a cycle ends.
  calls.clear();
  // Face 1 now points back to the root twice; the walk must still end, checked by fewer than 20
  // calls.
  m.polygons[1].frontChild = 0;
  m.polygons[1].backChild = 0;
  walkBsp(mesh, 0.0f);
  EXPECT_LT(calls.size(), 20u);
}

// Clip bits shifted by CLIP_PROJECTOR_SHIFT describe the projector's volume. Face 0 has only one
// corner outside it and uses the projected slot; face 1 has all corners outside on the same side
// and uses the main slot.
TEST(Walkers, ReceiversUseTheProjectedSlotInsideTheProjectorVolume) {
  WalkRun run;
  Surface s = recordingSurface(SF_TEXTURED);
  TestMesh m;
  m.addFace(&s, {0, 1, 2});
  m.addFace(&s, {3, 4, 5});
  Mesh* mesh = m.finish(6);
  for (int i = 0; i < 6; i++) placePoint(i, 10.0f + i, 10.0f + 7 * (i % 3), 4.0f);
  // Face 1 lies wholly left of the projector's volume.
  for (int i = 3; i < 6; i++) renderContext.vertexTable[i].clipCode = CLIP_LEFT << CLIP_PROJECTOR_SHIFT;
  renderContext.vertexTable[0].clipCode = CLIP_LEFT << CLIP_PROJECTOR_SHIFT;  // touches it still
  renderContext.faceVisible[0] = renderContext.faceVisible[1] = 1;
  walkReceiver(mesh, 0.0f);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_STREQ(calls[0].slot, kProjected);
  EXPECT_STREQ(calls[1].slot, kMain);
}

// Point index 7 lies beyond the mesh's three points, so the face is dropped without any call.
TEST(Walkers, FacesWithPointsOutsideTheMeshAreSkipped) {
  WalkRun run;
  Surface s = recordingSurface(0);
  TestMesh m;
  m.addFace(&s, {0, 1, 7});
  Mesh* mesh = m.finish(3);
  renderContext.faceVisible[0] = 1;
  walkFaces(mesh, 0.0f);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
