#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/engine_tables.h"
#include "image_test_util.h"
#include "scene/heightfield.h"

namespace {
constexpr int W = HEIGHT_FIELD_WIDTH, H = HEIGHT_FIELD_HEIGHT;

uint8_t lane(uint32_t texel, int n) { return static_cast<uint8_t>(texel >> (8 * n)); }

TEST(HeightField, LevelLayout) {
  EXPECT_EQ(heightFieldLevelStart(0), 174762);
  EXPECT_EQ(heightFieldLevelStart(1), 43690);
  EXPECT_EQ(heightFieldLevelStart(9), 0);
  for (int a = 1; a < HEIGHT_FIELD_LEVELS; a++)
    EXPECT_EQ(heightFieldLevelStart(a) + (W >> a) * (H >> a), heightFieldLevelStart(a - 1)) << a;
  // Level 0 and the 513 spare texels the landscape sampler reads past it.
  EXPECT_EQ(HEIGHT_FIELD_BYTES, 4 * (174762 + W * H + 513));
}

TEST(HeightField, LightVectorFromHeadingAndPitch) {
  initEngineTables();
  float l[3];
  heightFieldLightVector(0.0f, 90.0f, l);  // pitch 90: straight down
  EXPECT_NEAR(l[0], 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(l[1], -1.0f);
  EXPECT_NEAR(l[2], 0.0f, 1e-6);
  heightFieldLightVector(90.0f, 0.0f, l);
  EXPECT_FLOAT_EQ(l[0], 1.0f);
  EXPECT_FLOAT_EQ(l[1], 0.0f);
  EXPECT_NEAR(l[2], 0.0f, 1e-6);
  // -1 degree: -91.02 truncates to -91, masked to 32677.
  heightFieldLightVector(-1.0f, 0.0f, l);
  EXPECT_EQ(l[0], sineTable[32677]);
  EXPECT_EQ(l[2], cosineTable[32677]);
  // Pitch -30: 30 x 32768 / 360 = 2730.67, truncated to 2730.
  heightFieldLightVector(0.0f, -30.0f, l);
  EXPECT_EQ(l[1], sineTable[2730]);
  EXPECT_EQ(l[2], cosineTable[2730]);
  releaseEngineTables();
}

// A flat map lit from straight above: every colour gets ambient plus the full diffuse term;
// each coarser level of 3 x 3 equal texels loses one unit per byte ((9v x 7281) >> 16).
TEST(HeightField, FlatMapLitFromAbove) {
  std::vector<uint32_t> colour(W * H, 0x00C8643Cu);  // 200, 100, 60
  std::vector<uint8_t> heights(W * H, 100);
  float light[3] = {0.0f, -1.0f, 0.0f};  // straight down
  float ambient[3] = {51.0f, 0.0f, 25.5f};  // 0.2, 0, 0.1
  uint32_t* field = buildHeightFieldFromMaps(colour.data(), heights.data(), light, ambient);
  uint32_t expected = 100u << 24 | 240u << 16 | 100u << 8 | 66u;
  for (int i = 0; i < W * H; i++) ASSERT_EQ(field[heightFieldLevelStart(0) + i], expected) << i;
  for (int a = 1; a < HEIGHT_FIELD_LEVELS; a++) {
    uint32_t down = static_cast<uint32_t>(100 - a) << 24 | static_cast<uint32_t>(240 - a) << 16 |
                    static_cast<uint32_t>(100 - a) << 8 | static_cast<uint32_t>(66 - a);
    for (int i = 0; i < (W >> a) * (H >> a); i++) ASSERT_EQ(field[heightFieldLevelStart(a) + i], down) << a << " " << i;
  }
  for (int i = 174762 + W * H; i < HEIGHT_FIELD_BYTES / 4; i++) ASSERT_EQ(field[i], 0u);
  free(field);
}

// Heights rising by 1 every second column: b = 6 x 95 / 255 away from the side edges, so the
// light term from above is 12 / sqrt(b^2 + 144) and 200 becomes round(196.62) = 197; within 6
// columns of an edge the slope counts as 0. The colour saturates at 255.
TEST(HeightField, SlopeLightingAndSaturation) {
  std::vector<uint32_t> colour(W * H, 0x00C8FF00u);  // 200, 255, 0
  std::vector<uint8_t> heights(W * H);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) heights[y * W + x] = static_cast<uint8_t>(x / 2);
  float light[3] = {0.0f, -1.0f, 0.0f};
  float ambient[3] = {0.0f, 128.0f, 0.0f};
  uint32_t* level0 = colour.data();
  lightHeightField(level0, heights.data(), light, ambient);
  EXPECT_EQ(lane(level0[100 * W + 5], 2), 200);
  EXPECT_EQ(lane(level0[100 * W + 6], 2), 197);
  EXPECT_EQ(lane(level0[100 * W + W - 7], 2), 197);
  EXPECT_EQ(lane(level0[100 * W + W - 6], 2), 200);
  EXPECT_EQ(lane(level0[100 * W + 100], 1), 255);
  EXPECT_EQ(lane(level0[100 * W + 100], 0), 0);
  EXPECT_EQ(lane(level0[100 * W + 100], 3), 50);
  // A light from below lights nothing: only ambient remains.
  std::vector<uint32_t> again(W * H, 0x00C8FF00u);
  float fromBelow[3] = {0.0f, 1.0f, 0.0f};
  lightHeightField(again.data(), heights.data(), fromBelow, ambient);
  EXPECT_EQ(lane(again[100 * W + 100], 2), 0);
  EXPECT_EQ(lane(again[100 * W + 100], 1), 128);  // round(255 x 128 / 255)
}

// Row and column -1 repeat the centre row and column: a lone value at texel (0, 0) counts
// four times in texel (0, 0) of level 1 and not at all in its neighbours.
TEST(HeightField, PyramidEdgeRuleAndTopLevelMean) {
  uint32_t* field = static_cast<uint32_t*>(calloc(HEIGHT_FIELD_BYTES, 1));
  field[heightFieldLevelStart(0)] = 90;
  field[heightFieldLevelStart(0) + 2 * W + 2] = 0xFF000000u;  // one neighbour of (1, 1)
  buildHeightFieldLevels(field);
  const uint32_t* level1 = field + heightFieldLevelStart(1);
  EXPECT_EQ(level1[0], (360u * 7281) >> 16);
  EXPECT_EQ(level1[1], 0u);
  EXPECT_EQ(level1[W / 2], 0u);
  EXPECT_EQ(level1[W / 2 + 1], ((255u * 7281) >> 16) << 24);
  const uint32_t* top = field + heightFieldLevelStart(9);
  EXPECT_EQ(top[0], top[1]);
  free(field);

  // Level 9 evens out its two texels per byte with (a + b) >> 1.
  uint32_t* ramp = static_cast<uint32_t*>(calloc(HEIGHT_FIELD_BYTES, 1));
  for (int i = 0; i < W * H; i++) ramp[heightFieldLevelStart(0) + i] = i < W * H / 2 ? 0x01010101u * 200 : 0;
  buildHeightFieldLevels(ramp);
  const uint32_t* t9 = ramp + heightFieldLevelStart(9);
  const uint32_t* l8 = ramp + heightFieldLevelStart(8);
  EXPECT_EQ(t9[0], t9[1]);
  EXPECT_GT(lane(t9[0], 0), 0);
  EXPECT_LT(lane(t9[0], 0), lane(l8[0], 0));
  free(ramp);
}

// The maps read as the loader reads them: the colour JPEG's last decoded row lands first.
TEST(HeightField, ColourRowsStoredBottomFirst) {
  std::vector<uint32_t> colour(W * H, 0);
  for (int x = 0; x < W; x++) colour[(H - 1) * W + x] = 0x00102030u;  // bottom image row
  std::vector<uint8_t> heights(W * H, 7);
  float light[3] = {0.0f, -1.0f, 0.0f}, ambient[3] = {0.0f, 0.0f, 0.0f};
  uint32_t* field = buildHeightFieldFromMaps(colour.data(), heights.data(), light, ambient);
  EXPECT_EQ(field[heightFieldLevelStart(0)], 0x07102030u);
  EXPECT_EQ(field[heightFieldLevelStart(0) + W], 0x07000000u);
  free(field);
}
}  // namespace
