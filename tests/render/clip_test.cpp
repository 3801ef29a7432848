/*
 * Tests clipPolygon against its clip tables. Each test builds corners with corner(), hands
 * clipPolygon an array of pointers and a count, and checks the returned array and the updated
 * count. ClipRun must exist first: it starts the renderer at 640x480 and sets the view constants
 * that corner() and the expected screen values read from renderContext, and it stops the renderer
 * at the end of the test. Kept corners come back as the same pointers as the input, so pointer
 * comparisons tell them apart from newly made ones.
 */
#include "render/clip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

#include "render/render_context.h"

namespace {

struct ClipRun {
  ClipRun() {
    rendererStart(640, 480);
    setViewConstants(640, 480);
  }
  ~ClipRun() { rendererStop(); }
};

// A camera-space corner with its code, projected when inside.
TransformedVertex corner(float x, float y, float z) {
  TransformedVertex v;
  // Zeroing first means any attribute a test does not set reads as 0, which the attribute checks
  // of TablesCarryTheirAttributes depend on.
  std::memset(&v, 0, sizeof v);
  v.camX = x;
  v.camY = y;
  v.camZ = z;
  v.clipCode = clipCodeOf(x, y, z);
  // Only corners with code 0 get invZ and screen coordinates; outside corners keep those at zero.
  if (v.clipCode == 0) {
    v.invZ = 1.0f / z;
    v.screenX = renderContext.halfWidth + x * v.invZ * renderContext.halfWidth;
    v.screenY = renderContext.halfHeight + y * v.invZ * renderContext.halfHeight;
  }
  return v;
}

TEST(Clip, CornerBehindTheEyeGivesTwoNearCorners) {
  ClipRun run;
  TransformedVertex a = corner(0, 0, -1), b = corner(0.01f, 0, 4), c = corner(0, 0.01f, 4);
  a.shadeColour[0] = 100;
  b.shadeColour[0] = 200;
  c.shadeColour[0] = 200;
  // The test relies on a corner behind the eye having code 31.
  ASSERT_EQ(a.clipCode, 31);
  TransformedVertex* in[3] = {&a, &b, &c};
  int count = 3;
  TransformedVertex** out = clipPolygon(clipTableColour, in, count);
  // The near plane cuts both edges leaving a, so the triangle becomes four corners: b, c and two
  // new ones at camZ 1/256, where invZ is 256.
  ASSERT_EQ(count, 4);
  int nearCorners = 0;
  for (int i = 0; i < count; i++) {
    // b and c are inside, so they are returned as the very same pointers.
    if (out[i] == &b || out[i] == &c) continue;
    nearCorners++;
    EXPECT_EQ(out[i]->camZ, 1.0f / 256);
    EXPECT_EQ(out[i]->invZ, 256.0f);
    EXPECT_EQ(out[i]->screenX, renderContext.halfWidth + out[i]->camX * renderContext.nearScaleX);
    // The shade is 100 at a and 200 at b and c, so a crossing strictly between them must have a
    // value strictly between 100 and 200.
    EXPECT_GT(out[i]->shadeColour[0], 100.0f);
    EXPECT_LT(out[i]->shadeColour[0], 200.0f);
  }
  EXPECT_EQ(nearCorners, 2);
}

TEST(Clip, TriangleWhollyLeftVanishes) {
  ClipRun run;
  TransformedVertex a = corner(-5, 0, 1), b = corner(-6, 1, 2), c = corner(-7, 0, 3);
  TransformedVertex* in[3] = {&a, &b, &c};
  int count = 3;
  clipPolygon(clipTableTexture, in, count);
  EXPECT_EQ(count, 0);
}

TEST(Clip, EdgeAcrossBothSidePlanesInTravelOrder) {
  ClipRun run;
  // From beyond the right plane to beyond the left plane, the third corner inside.
  TransformedVertex a = corner(3, 0, 1), b = corner(-3, 0, 1), c = corner(0, 0.5f, 1);
  TransformedVertex* in[3] = {&a, &b, &c};
  int count = 3;
  TransformedVertex** out = clipPolygon(clipTableTexture, in, count);
  ASSERT_EQ(count, 5);
  // c -> a crosses the right plane; a -> b crosses right then left; b -> c crosses left.
  float expected[5] = {renderContext.clipMaxX, renderContext.clipMaxX, 0.0f, 0.0f, c.screenX};
  for (int i = 0; i < 5; i++) EXPECT_EQ(out[i]->screenX, expected[i]) << i;
  // a and b both have camY 0, so points on the edge between them land on the centre row.
  EXPECT_EQ(out[1]->screenY, renderContext.halfHeight);
  EXPECT_EQ(out[2]->screenY, renderContext.halfHeight);
}

TEST(Clip, WholeViewTriangleGivesExactScreenCorners) {
  ClipRun run;
  TransformedVertex a = corner(-3, -3, 1), b = corner(7, -3, 1), c = corner(-3, 7, 1);
  TransformedVertex* in[3] = {&a, &b, &c};
  int count = 3;
  TransformedVertex** out = clipPolygon(clipTableHighlight, in, count);
  // The triangle covers the whole view, so the side planes leave at least four corners, and those
  // must include the four exact screen corners.
  ASSERT_GE(count, 4);
  std::set<std::pair<float, float>> seen;
  for (int i = 0; i < count; i++) seen.insert({out[i]->screenX, out[i]->screenY});
  float mx = renderContext.clipMaxX, my = renderContext.clipMaxY;
  EXPECT_TRUE(seen.count({0.0f, 0.0f}));
  EXPECT_TRUE(seen.count({mx, 0.0f}));
  EXPECT_TRUE(seen.count({mx, my}));
  EXPECT_TRUE(seen.count({0.0f, my}));
  for (int i = 0; i < count; i++) {
    EXPECT_GE(out[i]->screenX, 0.0f);
    EXPECT_LE(out[i]->screenX, mx);
    EXPECT_GE(out[i]->screenY, 0.0f);
    EXPECT_LE(out[i]->screenY, my);
  }
}

TEST(Clip, WholeTriangleBehindTheEyeStopsAfterTheNearPass) {
  ClipRun run;
  TransformedVertex a = corner(-3, -3, -1), b = corner(7, -3, -1), c = corner(-3, 7, -2);
  TransformedVertex* in[3] = {&a, &b, &c};
  int count = 3;
  TransformedVertex** out = clipPolygon(clipTableTexture, in, count);
  EXPECT_EQ(count, 0);
  // Even with no corners left, the result is the near pass's output buffer.
  EXPECT_EQ(out, renderContext.cameraClip.out[0]);
}

TEST(Clip, NoPassForAnInsideTriangle) {
  ClipRun run;
  TransformedVertex a = corner(0, 0, 1), b = corner(0.5f, 0, 1), c = corner(0, 0.5f, 1);
  TransformedVertex* in[3] = {&a, &b, &c};
  int count = 3;
  // A triangle wholly inside is returned as the input array itself, with the count unchanged.
  EXPECT_EQ(clipPolygon(clipTableColour, in, count), in);
  EXPECT_EQ(count, 3);
}

TEST(Clip, TablesCarryTheirAttributes) {
  ClipRun run;
  // a lies beyond the left plane, so each table makes four corners. Only a has nonzero texU, envU
  // and projX, so out[0], a new corner, shows which of these each table carries.
  TransformedVertex a = corner(-3, 0, 1), b = corner(0.5f, 0, 1), c = corner(0, 0.5f, 1);
  a.texU = 10;
  a.envU = 10;
  a.projX = 10;
  TransformedVertex* in[3] = {&a, &b, &c};
  struct Case {
    const ClipTable* table;
    bool tex, env, proj;
  } cases[] = {{&clipTableColour, false, false, false},
               {&clipTableTexture, true, false, false},
               {&clipTableHighlight, true, true, false},
               {&clipTableProjected, true, false, true}};
  for (const Case& k : cases) {
    // The slots are cleared before each case so that a value left over from an earlier table
    // cannot look like one this table carried.
    for (TransformedVertex& slot : renderContext.cameraClip.slots) std::memset(&slot, 0, sizeof slot);
    int count = 3;
    TransformedVertex** out = clipPolygon(*k.table, in, count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(out[0]->texU != 0, k.tex);
    EXPECT_EQ(out[0]->envU != 0, k.env);
    EXPECT_EQ(out[0]->projX != 0, k.proj);
  }
}

TEST(Clip, ProjectorViewWritesMapPositions) {
  ClipRun run;
  TransformedVertex a, b, c;
  for (TransformedVertex* v : {&a, &b, &c}) std::memset(v, 0, sizeof *v);
  float p[3][3] = {{-3, -3, 1}, {7, -3, 1}, {-3, 7, 1}};
  TransformedVertex* in[3] = {&a, &b, &c};
  for (int i = 0; i < 3; i++) {
    in[i]->projX = p[i][0];
    in[i]->projY = p[i][1];
    in[i]->projZ = p[i][2];
    // For the projector view, the code comes from the projector coordinates, shifted left by 8.
    in[i]->clipCode = clipCodeOf(p[i][0], p[i][1], p[i][2]) << 8;
  }
  int count = 3;
  TransformedVertex** out = clipPolygon(clipTableProjectorView, in, count);
  ASSERT_GE(count, 4);
  std::set<std::pair<float, float>> seen;
  for (int i = 0; i < count; i++) seen.insert({out[i]->texU, out[i]->texV});
  EXPECT_TRUE(seen.count({0.0f, 0.0f}));
  EXPECT_TRUE(seen.count({255.75f, 0.0f}));
  EXPECT_TRUE(seen.count({255.75f, 255.75f}));
  EXPECT_TRUE(seen.count({0.0f, 255.75f}));
  // The result lands in the projector clip's third output buffer.
  EXPECT_EQ(out, renderContext.projectorClip.out[2]);
}

}  // namespace
