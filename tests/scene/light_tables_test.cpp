#include <gtest/gtest.h>

#include <vector>

#include "core/engine_tables.h"
#include "scene/light_tables.h"
#include "scene/ngs.h"
#include "scene/resources.h"

namespace {

// Distinct highlight maps (filled with 1, 2, 3) and a falloff profile starting at 255, in place
// of the engine tables while a test runs.
struct Sources {
  uint8_t* saved[6] = {highlightMaps[0], highlightMaps[1], highlightMaps[2], radialMap, rayMap, falloffTable};
  std::vector<uint8_t> maps[3];
  std::vector<uint8_t> falloff;
  uint8_t radial[4] = {}, ray[4] = {};
  Sources() {
    for (int m = 0; m < 3; m++) maps[m].assign(65536, static_cast<uint8_t>(m + 1));
    maps[0][5] = 255;
    falloff.resize(256);
    for (int l = 0; l < 256; l++) falloff[l] = static_cast<uint8_t>(255 - l);
    for (int m = 0; m < 3; m++) highlightMaps[m] = maps[m].data();
    radialMap = radial;
    rayMap = ray;
    falloffTable = falloff.data();
  }
  ~Sources() {
    for (int m = 0; m < 3; m++) highlightMaps[m] = saved[m];
    radialMap = saved[3];
    rayMap = saved[4];
    falloffTable = saved[5];
  }
};

void setKey(KeyList& e, float value) {
  e.keys = sceneAllocArray<Key>(2);
  e.keys[0].values[0] = value;
  e.count = 1;
}

Scene* sceneWithLight(int type, float r, float g, float b) {
  Scene* s = sceneAllocArray<Scene>(1);
  s->specularExponent = 16;
  s->lightCount = 1;
  s->lights = sceneAllocArray<Light>(1);
  Light& l = s->lights[0];
  l.type = type;
  l.colour[0] = r;
  l.colour[1] = g;
  l.colour[2] = b;
  setKey(l.intensity, 1.0f);
  setKey(l.coneAngle, 30.0f);
  setKey(l.motion, 0.0f);
  return s;
}

void release(Scene* s) {
  freeScene(s);
  sceneFree(s);
}

TEST(LightTables, ExponentChoosesTheHighlightMap) {
  Sources src;
  struct Case {
    int exponent;
    uint32_t expected;  // entry 0 of a white light: map value v gives v in every channel
  } cases[] = {{16, 0x010101}, {20, 0x020202}, {256, 0x020202}, {257, 0x030303}};
  for (const Case& c : cases) {
    Scene* s = sceneWithLight(0, 255, 255, 255);
    s->specularExponent = c.exponent;
    prepareLights(s);
    ASSERT_NE(s->lights[0].lightTable, nullptr);
    EXPECT_EQ(s->lights[0].lightTable[0], c.expected) << c.exponent;
    EXPECT_EQ(s->radialMap, src.radial);
    EXPECT_EQ(s->rayMap, src.ray);
    release(s);
  }
}

TEST(LightTables, LightTableWeighsTheColour) {
  Sources src;
  Scene* s = sceneWithLight(0, 200, 100, 51);
  prepareLights(s);
  EXPECT_EQ(s->lights[0].lightTable[5], 0xC86433u);  // highlight 255: the colour itself
  EXPECT_EQ(s->lights[0].lightTable[0], 0x000000u);  // 1/255 of it truncates to 0
  release(s);
  s = sceneWithLight(0, 200, 100, 51);
  s->lights[0].noLookupTable = 1;
  prepareLights(s);
  EXPECT_EQ(s->lights[0].lightTable, nullptr);
  release(s);
}

TEST(LightTables, SpotWithoutEdgeIsFullInsideTheConeAndDarkOutside) {
  Sources src;
  Scene* s = sceneWithLight(2, 255, 128, 10);
  s->lights[0].edgeAngle = 0;
  prepareLights(s);
  const uint32_t* t = s->lights[0].spotTable;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[128 * 256 + 128], 0xFF800Au);
  EXPECT_EQ(t[0], 0u);               // corner: outside the cone
  EXPECT_EQ(t[128 * 256 + 0], 0u);   // on the table edge the cone ends (h = 0)
  EXPECT_EQ(t[128 * 256 + 1], 0xFF800Au);
  release(s);
}

TEST(LightTables, SpotEdgeFadesInOverTheEdgeAngle) {
  Sources src;
  Scene* s = sceneWithLight(2, 255, 255, 255);
  s->lights[0].edgeAngle = 30;  // the whole cone is the fade
  prepareLights(s);
  const uint32_t* t = s->lights[0].spotTable;
  // Pixel (128, 128): x = y = 0.5/127.5, h = A - atan(0.005546 x tan 30) = A - 0.003202, so
  // c = 1 - 0.003202 / 0.5236 = 0.99388 and 255 c = 253.4.
  EXPECT_EQ(t[128 * 256 + 128] & 0xFF, 253u);
  uint32_t half = t[128 * 256 + 64] & 0xFF;
  EXPECT_GT(half, 0u);
  EXPECT_LT(half, 253u);
  release(s);
}

std::vector<uint32_t> flareOf(float r, float g, float b, float intensity, int flags, float ring = 0) {
  Scene* s = sceneWithLight(1, r, g, b);
  Light& l = s->lights[0];
  l.hasFlare = 1;
  l.flareIntensity = intensity;
  l.flareFlags = flags;
  l.ringSize = ring;
  l.ringColour[0] = l.ringColour[1] = l.ringColour[2] = 255;
  prepareLights(s);
  std::vector<uint32_t> out(l.flareGradient, l.flareGradient + 256);
  if (l.streakTables) out.insert(out.end(), l.streakTables, l.streakTables + 512);
  out.push_back(static_cast<uint32_t>(l.flareElements));
  release(s);
  return out;
}

TEST(LightTables, FlareIntensityScalesOnlyTheColouredLayers) {
  Sources src;
  // Above 1 the colour is used unscaled.
  EXPECT_EQ(flareOf(200, 100, 50, 2.0f, 0x10), flareOf(200, 100, 50, 1.0f, 0x10));
  // 0.5 halves the halo, outer glow and streaks: the same as half the colour at full intensity.
  EXPECT_EQ(flareOf(200, 100, 50, 0.5f, 0x10), flareOf(100, 50, 25, 1.0f, 0x10));
  EXPECT_NE(flareOf(200, 100, 50, 0.5f, 0x10), flareOf(200, 100, 50, 1.0f, 0x10));
}

TEST(LightTables, FlareLayersAndElements) {
  Sources src;
  std::vector<uint32_t> plain = flareOf(0, 0, 0, 1.0f, 0);
  // A black light keeps only the core and inner glow: at radius 0, 239/1024 then 245/1024.
  uint32_t b0 = static_cast<uint32_t>(255.0f * 1.0f * (239.0f / 1024.0f));
  uint32_t b1 = static_cast<uint32_t>((255.0f - b0) * (245.0f / 1024.0f) + b0);
  EXPECT_EQ(plain[0], b1 << 16 | b1 << 8 | b1);
  EXPECT_EQ(plain[60], 0u);  // beyond the inner glow nothing remains
  EXPECT_EQ(plain[256], 1u);  // one element, no streaks
  std::vector<uint32_t> strong = flareOf(0, 0, 0, 1.0f, 1);
  EXPECT_GT(strong[0] & 0xFF, plain[0] & 0xFF);
  // Streaks: entry 0 of the profile is 255; the second table is limited to 50 per channel.
  std::vector<uint32_t> streak = flareOf(200, 100, 50, 1.0f, 0x10);
  EXPECT_EQ(streak[256], 99u << 16 | 49u << 8 | 24u);
  EXPECT_EQ(streak[512], 50u << 16 | 49u << 8 | 24u);
  EXPECT_EQ(streak.back(), 11u);
}

TEST(LightTables, RingSizeQuarterTouchesRadius128WithinItsWidth) {
  Sources src;
  std::vector<uint32_t> without = flareOf(0, 0, 0, 1.0f, 0);
  std::vector<uint32_t> with = flareOf(0, 0, 0, 1.0f, 2, 0.25f);
  for (int k = 0; k < 256; k++) {
    bool inRing = k >= 120 && k <= 136;  // |k - 128| < 128 x 0.07 = 8.96
    EXPECT_EQ(with[k] != without[k], inRing) << k;
  }
  EXPECT_EQ(with[128], 0x7F7F7Fu);  // f = 1, w = 255/512 on black
}

}  // namespace
