/*
 * Unit tests that call single render steps directly with hand-made inputs, with no scene loaded.
 * They cover the visibility step chosen from a time and a count, the order that draw list keys
 * give after sortDrawList, clearTarget's gradient, black and leave-alone modes, and drawPointCloud
 * into a small target. CopperGradient turns rounding on and PointClouds starts the renderer, and
 * each restores that state at its end.
 */
#include "render/render_scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The cases pin the edges: 15.9 gives 1 but 16.0 gives 2, 7.99 and every negative time give 0, and
// 500 stays at 9, one below the count of 10.
TEST(RenderSteps, VisibilityStep) {
  struct Case {
    double t;
    int count, step;
  } cases[] = {{15.9, 10, 1}, {-3.0, 10, 0}, {16.0, 10, 2}, {7.99, 10, 0}, {500.0, 10, 9}, {-20.0, 10, 0}};
  for (const Case& c : cases) EXPECT_EQ(visibilityStep(c.t, c.count), c.step) << c.t;
}

TEST(RenderSteps, DrawListOrder) {
  DrawEntry e[5];
  int ids[5] = {0, 1, 2, 3, 4};
  e[0] = {drawListKey(false, 0, false, 20.0f), &ids[0]};  // opaque far
  e[1] = {drawListKey(false, 0, true, 10.0f), &ids[1]};   // translucent near
  e[2] = {drawListKey(false, 0, false, 10.0f), &ids[2]};  // opaque near
  e[3] = {drawListKey(false, 0, true, 20.0f), &ids[3]};   // translucent far
  e[4] = {drawListKey(true, 5.0f, false, 20.0f), &ids[4]};  // in the projector's view, near it
  sortDrawList(e, 5);
  // Expected order: the entry in the projector's view first, then opaque entries nearest first,
  // then translucent ones farthest first.
  int expected[5] = {4, 2, 0, 3, 1};
  for (int i = 0; i < 5; i++) EXPECT_EQ(*static_cast<int*>(e[i].object), expected[i]) << i;
}

TEST(RenderSteps, SortManyKeys) {
  std::vector<DrawEntry> e(100);
  // 37 and 100 share no factor, so the keys are each value from -50 to 49 once, in scrambled
  // order.
  for (int i = 0; i < 100; i++) e[i] = {float((i * 37) % 100) - 50.0f, nullptr};
  sortDrawList(e.data(), 100);
  for (int i = 1; i < 100; i++) EXPECT_LE(e[i - 1].key, e[i].key);
}

TEST(RenderSteps, CopperGradient) {
  renderRoundingOn();  // the render runs rounding up
  std::vector<uint32_t> colour(640 * 480, 1), depth(640 * 480, 5);
  // Mode 2 draws the gradient and leaves depth alone, mode 1 with the depth flag set zeroes both
  // buffers, and mode 0 leaves colour untouched.
  clearTarget(colour.data(), depth.data(), 640, 480, 2, 0);
  EXPECT_EQ(colour[0], 0x242332u);              // (36, 35, 50)
  EXPECT_EQ(colour[479 * 640 + 639], 0x484662u);  // (72, 70, 98)
  EXPECT_EQ(depth[0], 5u);
  clearTarget(colour.data(), depth.data(), 640, 480, 1, 1);
  EXPECT_EQ(colour[1234], 0u);
  EXPECT_EQ(depth[1234], 0u);
  colour[7] = 9;
  clearTarget(colour.data(), depth.data(), 640, 480, 0, 0);
  EXPECT_EQ(colour[7], 9u);
  renderRoundingOff();
}

TEST(RenderSteps, PointClouds) {
  rendererStart(64, 48);
  std::vector<uint32_t> colour(64 * 48, 0), depth(64 * 48, 0);
  setRenderTarget(colour.data(), depth.data(), 64, 48, 0);
  const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  MeshPoint points[3] = {{{0, 0, 2}, {0, 0, 0}}, {{0.5f, 0.5f, 2}, {0, 0, 0}}, {{0, 0, -2}, {0, 0, 0}}};
  Mesh mesh{};
  mesh.points = points;
  mesh.pointCount = 1;
  // With pointCount 1 the whole colour buffer stays zero.
  drawPointCloud(&mesh, identity);  // one point: nothing
  for (uint32_t c : colour) ASSERT_EQ(c, 0u);
  mesh.pointCount = 3;
  drawPointCloud(&mesh, identity);
  int drawn = 0;
  for (uint32_t c : colour) drawn += c == 0x707070u;
  EXPECT_EQ(drawn, 2);  // the point behind the eye is not drawn
  // Centre: halfWidth 31.875, halfHeight 23.875, rounded up.
  EXPECT_EQ(colour[24 * 64 + 32], 0x707070u);
  rendererStop();
}

}  // namespace
