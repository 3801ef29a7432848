// Particles (emission, ageing, splats at the border), the beam's ray length and lens flares
// behind full cover.
#include "render/light_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/engine_tables.h"
#include "render/fill_iface.h"
#include "render/render_context.h"
#include "scene/scene.h"

namespace {

constexpr float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
constexpr float kJitter = 16384.0f / 192000.0f + 1e-6f;

struct EffectRun {
  int width, height;
  std::vector<uint32_t> colour, depth;
  EffectRun(int w, int h) : width(w), height(h), colour(size_t(w) * h, 0), depth(size_t(w) * h, 0) {
    initEngineTables();
    rendererStart(w, h);
    setViewConstants(w, h);
    setRenderTarget(colour.data(), depth.data(), w, h, 0);
  }
  ~EffectRun() { rendererStop(); }
  int litPixels() const {
    int n = 0;
    for (uint32_t c : colour) n += c != 0;
    return n;
  }
};

struct ParticleLight {
  std::vector<float> storage = std::vector<float>(100 * 4, 0.0f);
  ParticleSystem ps{};
  Light light{};
  ParticleLight(float x, float y, float z) {
    ps.capacity = 100;
    ps.lifetime = 30.0f;
    ps.emissionRate = 10;
    ps.particles = storage.data();
    light.particles = &ps;
    light.hasParticles = 1;
    light.colour[0] = light.colour[1] = light.colour[2] = 255.0f;
    moveTo(x, y, z);
  }
  void moveTo(float x, float y, float z) {
    light.worldPosition[0] = x;
    light.worldPosition[1] = y;
    light.worldPosition[2] = z;
  }
  const float* particle(int i) const { return storage.data() + i * 4; }
};

TEST(Particles, FirstEmissionStartsAtTheLightNotTheOrigin) {
  EffectRun run(64, 48);
  ParticleLight pl(5.0f, -2.0f, 40.0f);
  updateParticles(&pl.light, kIdentity, 1.0, 0.0);
  ASSERT_EQ(pl.ps.count, 10);
  for (int i = 0; i < 10; i++) {
    EXPECT_NEAR(pl.particle(i)[0], 5.0f, kJitter);
    EXPECT_NEAR(pl.particle(i)[1], -2.0f, kJitter);
    EXPECT_NEAR(pl.particle(i)[2], 40.0f, kJitter);
    EXPECT_FLOAT_EQ(pl.particle(i)[3], 29.0f);  // aged by this frame's dt
  }
  EXPECT_FLOAT_EQ(pl.ps.lastEmission[2], 40.0f);
}

TEST(Particles, AMovingLightLaysItsParticlesAlongThePath) {
  EffectRun run(64, 48);
  ParticleLight pl(0.0f, 0.0f, 40.0f);
  updateParticles(&pl.light, kIdentity, 1.0, 0.0);
  pl.moveTo(10.0f, 0.0f, 40.0f);
  updateParticles(&pl.light, kIdentity, 2.0, 1.0);
  ASSERT_EQ(pl.ps.count, 20);
  for (int k = 1; k <= 10; k++) EXPECT_NEAR(pl.particle(9 + k)[0], float(k), kJitter);
}

TEST(Particles, PausedSceneEmitsNothingAndAgesNothing) {
  EffectRun run(64, 48);
  ParticleLight pl(0.0f, 0.0f, 40.0f);
  updateParticles(&pl.light, kIdentity, 1.0, 0.0);
  std::vector<float> before = pl.storage;
  pl.moveTo(3.0f, 0.0f, 40.0f);
  updateParticles(&pl.light, kIdentity, 1.0, 1.0);
  EXPECT_EQ(pl.ps.count, 10);
  EXPECT_TRUE(before == pl.storage);
}

TEST(Particles, DeadParticlesMoveTheFirstIndexAndAreNotDrawn) {
  EffectRun run(64, 48);
  ParticleLight pl(0.0f, 0.0f, 40.0f);
  pl.ps.lifetime = 1.5f;
  updateParticles(&pl.light, kIdentity, 1.0, 0.0);
  std::fill(run.colour.begin(), run.colour.end(), 0u);
  updateParticles(&pl.light, kIdentity, 2.0, 1.0);
  EXPECT_EQ(pl.ps.first, 9);  // the last of the first batch died
  EXPECT_GT(run.litPixels(), 0);  // the new batch is drawn
}

// Places a particle light so that its splat centre falls on pixel (x, y) at depth z: the
// projected position is x - 0.5 before the ceil, far enough from a pixel edge that the jitter
// of at most 1/192000 * 16384 per axis cannot move it to another pixel.
ParticleLight lightOnPixel(int x, int y, float z) {
  const RenderContext& rc = renderContext;
  return ParticleLight((float(x) - 0.5f - rc.halfWidth) / rc.halfWidth * z,
                       (float(y) - 0.5f - rc.halfHeight) / rc.halfHeight * z, z);
}

TEST(Particles, SplatsNeedABorderAndPassTheDepthTest) {
  struct Case {
    const char* name;
    int x, y;
    uint32_t storedDepth;
    bool drawn;
  } cases[] = {
      {"centre", 32, 24, 0, true},
      {"first column", 0, 24, 0, false},
      {"second column", 1, 24, 0, true},
      {"last column", 63, 24, 0, false},
      {"last but one column", 62, 24, 0, true},
      {"first row", 32, 0, 0, false},
      {"second row", 32, 1, 0, true},
      {"last row", 32, 47, 0, false},
      {"last but one row", 32, 46, 0, true},
      {"hidden", 32, 24, 0x7FFFFFFFu, false},
      {"hidden on odd parity", 32, 24, 0xFFFFFFFFu, false},
      {"in front of an odd-parity stamp", 32, 24, 0x80000001u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectRun run(64, 48);
    seedEffectRandom(1);
    std::fill(run.depth.begin(), run.depth.end(), c.storedDepth);
    ParticleLight pl = lightOnPixel(c.x, c.y, 20.0f);
    pl.ps.emissionRate = 1;
    updateParticles(&pl.light, kIdentity, 1.0, 0.0);
    ASSERT_EQ(pl.ps.count, 1);
    EXPECT_EQ(run.litPixels(), c.drawn ? 5 : 0);
    if (c.drawn) {
      EXPECT_NE(run.colour[size_t(c.y) * 64 + c.x], 0u);
    }
  }
}

// One particle, one frame old, of a light of colour (255, 95.9, 30) at z = 20, lifetime 30:
// b = ceil(29/30 * 192 / 20) = ceil(9.28) = 10 (the jitter keeps it between 9.24 and 9.32);
// levels ceil(c * 8/3) = 680, 256 (from 255.73) and 80; c = (10 * 256 * level) >> 16 = 26, 10
// and 3. The centre gets c + (10, 10, 10), the four neighbours c, each byte saturating.
TEST(Particles, SplatColourFromLifeDepthAndLightColour) {
  struct Case {
    uint32_t centreBefore, centreAfter;
  } cases[] = {
      {0, 0x0024140Du},
      {0x00E0F000u, 0x00FFFF0Du},  // 224 + 26 + 10 and 240 + 10 + 10 saturate, each byte alone
  };
  for (const Case& c : cases) {
    EffectRun run(64, 48);
    seedEffectRandom(7);
    ParticleLight pl = lightOnPixel(20, 15, 20.0f);
    pl.ps.emissionRate = 1;
    pl.light.colour[0] = 255.0f;
    pl.light.colour[1] = 95.9f;
    pl.light.colour[2] = 30.0f;
    run.colour[15 * 64 + 20] = c.centreBefore;
    run.colour[15 * 64 + 21] = 0x00F0F000u;
    updateParticles(&pl.light, kIdentity, 1.0, 0.0);
    EXPECT_EQ(run.colour[15 * 64 + 20], c.centreAfter);
    EXPECT_EQ(run.colour[15 * 64 + 19], 0x001A0A03u);
    EXPECT_EQ(run.colour[15 * 64 + 21], 0x00FFFA03u);  // 240 + 26 saturates, 240 + 10 does not
    EXPECT_EQ(run.colour[14 * 64 + 20], 0x001A0A03u);
    EXPECT_EQ(run.colour[16 * 64 + 20], 0x001A0A03u);
    EXPECT_EQ(run.litPixels(), 5);
  }
}

TEST(Beam, ARayThatHitsNothingHasLength20) {
  EffectRun run(64, 48);
  EXPECT_FLOAT_EQ(beamRayLength(10, 20, 30, 40), 20.0f);
  renderContext.projectorDepth[40 * 256 + 30] = 0x80000000u | (1u << 21);  // odd-parity stamp of z = 2
  renderContext.projectorDepth[20 * 256 + 10] = 1u << 20;                   // z = 4
  EXPECT_FLOAT_EQ(beamRayLength(10, 20, 30, 40), 2.0f);  // the larger stamp, parity bit cleared
}

struct FlareLight {
  std::vector<uint32_t> tables = std::vector<uint32_t>(3 * 256, 0x00102030u);
  Light light{};
  Camera camera{};
  Scene scene{};
  FlareLight() {
    light.hasFlare = 1;
    light.flareIntensity = 1.0f;
    light.intensityValue = 1.0f;
    light.flareElements = 11;
    light.flareGradient = tables.data();
    light.streakTables = tables.data() + 256;
    light.worldPosition[2] = 4.0f;
    for (int i = 0; i < 12; i++) camera.viewMatrix[i] = kIdentity[i];
    scene.cameraCount = 1;
    scene.cameras = &camera;
    scene.lightCount = 1;
    scene.lights = &light;
  }
};

TEST(Flares, FullyCoveredFlareDrawsNothing) {
  EffectRun run(64, 48);
  FlareLight f;
  std::fill(run.depth.begin(), run.depth.end(), 0x7FFFFFFFu);
  drawFlares(&f.scene);
  EXPECT_EQ(run.litPixels(), 0);
  std::fill(run.depth.begin(), run.depth.end(), 0u);
  drawFlares(&f.scene);
  EXPECT_GT(run.litPixels(), 0);
}

TEST(Flares, ElementsGrowWithTheUncoveredProbePixels) {
  FlareLight f;
  int lit[2];
  for (int half = 0; half < 2; half++) {
    EffectRun run(320, 240);
    // Cover the probe's left columns (half: 3 of 5 columns free, else all 5).
    int sx = int(std::trunc(renderContext.halfWidth)), sy = int(std::trunc(renderContext.halfHeight));
    if (half) {
      for (int y = sy - 2; y <= sy + 2; y++)
        for (int x = sx - 2; x < sx; x++) run.depth[size_t(y) * 320 + x] = 0x7FFFFFFFu;
    }
    flareLimit = 1;
    drawFlares(&f.scene);
    resetLightEffects();
    lit[half] = run.litPixels();
  }
  // Wb * 15/50 of the uncovered size: 25 free probes against 15.
  EXPECT_GT(lit[0], lit[1] * 2);
}

// A light at camera-space (2, -1, 4) on a 320 x 240 target: x/z = 0.5, y/z = -0.25, half sizes
// 159.875 and 119.875, so (sx, sy) = (trunc 239.81, trunc 89.91) = (239, 89) and the offset from
// the centre is (79.9375, -29.96875); g = 7 * sqrt(0.3125) + 3 = 6.9131. With all 25 probes free
// and flare intensity 0.4: Wb = 0.4 * 50/15 * 1 * 0.25 * 320 = 106.67 and Hb = Wb * 320 / 320.
// Element k covers trunc(Wb * size) pixels square from trunc(centre - size / 2), clipped.
TEST(Flares, ElementPositionsAndSizes) {
  struct Rect {
    int element, left, top, right, bottom;  // inclusive, after clipping
  } rects[] = {
      {0, 186, 36, 291, 141},  // size 1 at (239, 89): 106 pixels
      {1, 92, 131, 110, 149},  // 0.027 g at centre - 0.7199 offset = (102.33, 141.45): 19 pixels
      {2, 118, 130, 124, 136}, // 7 pixels at (122.37, 133.94)
      {3, 137, 126, 139, 128}, // 3 pixels at (139.00, 127.70)
      {4, 151, 107, 172, 128}, // 22 pixels at (162.99, 118.71)
      {5, 164, 107, 179, 122}, // 16 pixels at (172.69, 115.07)
      {6, 179, 100, 196, 117}, // 18 pixels at (188.68, 109.08)
      {7, 207, 73, 248, 114},  // 42 pixels at (228.65, 94.09)
      {8, 144, 117, 155, 128}, // 12 pixels at (150.99, 123.21)
      {9, 237, 0, 319, 136},   // 147 pixels at (311.44, 63.05): left 237, top trunc(-10.45) = -10
  };
  EffectRun run(320, 240);
  FlareLight f;
  // Table 0 adds blue 1, table 1 green 1, table 2 red 1: each byte counts the elements of its
  // table that cover the pixel. Element 10 is beyond the flare limit of 10.
  std::fill(f.tables.begin(), f.tables.begin() + 256, 0x00000001u);
  std::fill(f.tables.begin() + 256, f.tables.begin() + 512, 0x00000100u);
  std::fill(f.tables.begin() + 512, f.tables.end(), 0x00010000u);
  f.light.worldPosition[0] = 2.0f;
  f.light.worldPosition[1] = -1.0f;
  f.light.flareIntensity = 0.4f;
  flareLimit = 10;
  drawFlares(&f.scene);
  std::vector<uint32_t> expected(size_t(320) * 240, 0);
  for (const Rect& r : rects) {
    uint32_t add = r.element == 0 ? 0x00000001u : r.element <= 3 ? 0x00000100u : 0x00010000u;
    for (int y = r.top; y <= r.bottom; y++)
      for (int x = r.left; x <= r.right; x++) expected[size_t(y) * 320 + x] += add;
  }
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) ASSERT_EQ(run.colour[size_t(y) * 320 + x], expected[size_t(y) * 320 + x]) << x << ", " << y;

  // Ten of the 25 probe pixels covered: Wb = 0.4 * 30/15 * 0.25 * 320 = 64, element 0 alone.
  std::fill(run.colour.begin(), run.colour.end(), 0u);
  for (int y = 87; y <= 88; y++)
    for (int x = 237; x <= 241; x++) run.depth[size_t(y) * 320 + x] = 0x7FFFFFFFu;
  f.light.flareElements = 1;
  drawFlares(&f.scene);
  std::fill(expected.begin(), expected.end(), 0u);
  for (int y = 89 - 32; y < 89 + 32; y++)
    for (int x = 239 - 32; x < 239 + 32; x++) expected[size_t(y) * 320 + x] = 1;
  EXPECT_TRUE(run.colour == expected);
  resetLightEffects();
}

// One ring step of the beam, drawn alone: only the spot table's entry at the inner point of
// ring r = 125, angle 0, is lit. Its points, by hand: inner (trunc(127.875 + 121 sin 0),
// trunc(127.875 + 121 cos 0)) = (127, 248); the angular step is 3.875 * 0.2 / 128.875 * 256 =
// 1.5395 / 256 turn, so outer = (trunc(127.875 + 125 * 0.03778), trunc(127.875 + 125 * 0.99929))
// = (132, 252). The outer point's depth stamp 2^20 gives the ray length 4. The triangle is the
// projector (apex) with the spot colour and the two far points with a quarter of it, drawn by
// the Gouraud-add filler with colour factors 25/256.
TEST(Beam, ARingStepTakesItsColourAtTheInnerPoint) {
  const int W = 128, H = 96;
  EffectRun run(W, H);
  std::vector<uint32_t> spot(256 * 256, 0);
  Light light{};
  light.spotTable = spot.data();
  light.lightOptionB = 1;
  Camera camera{};
  const float cameraView[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1};  // the projector 1 in front
  for (int i = 0; i < 12; i++) camera.viewMatrix[i] = cameraView[i];
  Scene scene{};
  scene.cameraCount = 1;
  scene.cameras = &camera;
  scene.lightCount = 1;
  scene.lights = &light;
  renderContext.projectorDepth[252 * 256 + 132] = 1u << 20;

  // The colour taken at the outer point instead lights nothing: no ray starts there.
  spot[252 * 256 + 132] = 0x00C86432u;
  drawBeam(&scene, 0, kIdentity);
  EXPECT_EQ(run.litPixels(), 0);

  spot[252 * 256 + 132] = 0;
  spot[248 * 256 + 127] = 0x00C86432u;  // red 200, green 100, blue 50
  drawBeam(&scene, 0, kIdentity);
  ASSERT_GT(run.litPixels(), 0);

  const RenderContext& rc = renderContext;
  auto corner = [&](TransformedVertex& v, float x, float y, float z, float r, float g, float b) {
    std::memset(&v, 0, sizeof v);
    v.camX = x;
    v.camY = y;
    v.camZ = z;
    v.invZ = 1.0f / z;
    v.screenX = rc.halfWidth + x * v.invZ * rc.halfWidth;
    v.screenY = rc.halfHeight + y * v.invZ * rc.halfHeight;
    v.shadeColour[0] = r;
    v.shadeColour[1] = g;
    v.shadeColour[2] = b;
  };
  TransformedVertex corners[3];
  corner(corners[0], 0, 0, 1, 200, 100, 50);
  corner(corners[1], (127 - 127.875f) / 127.875f * 4, (248 - 127.875f) / 127.875f * 4, 5, 50, 25, 12);
  corner(corners[2], (132 - 127.875f) / 127.875f * 4, (252 - 127.875f) / 127.875f * 4, 5, 50, 25, 12);
  std::vector<uint32_t> reference(size_t(W) * H, 0), referenceDepth(size_t(W) * H, 0);
  setRenderTarget(reference.data(), referenceDepth.data(), W, H, 0);
  const FillSurface beam = {nullptr, nullptr, nullptr, nullptr, {25 / 256.0f, 25 / 256.0f, 25 / 256.0f}, 256.0f};
  fillerTable[FILL_GOURAUD_ADD].scalar(beam, &corners[0], &corners[1], &corners[2]);
  EXPECT_TRUE(run.colour == reference);
  uint32_t brightest = 0;
  for (uint32_t c : run.colour) brightest = std::max(brightest, c >> 16 & 255);
  EXPECT_LE(brightest, 200u * 25 / 256);  // at most the apex's red
  EXPECT_GE(brightest, 50u * 25 / 256);
}

}  // namespace
