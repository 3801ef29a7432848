// Particles (emission, ageing, splats at the border), the beam's ray length and lens flares
// behind full cover.
#include "render/light_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "demo/engine_tables.h"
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

TEST(Particles, SplatsNeedABorderAndPassTheDepthTest) {
  struct Case {
    const char* name;
    float xOverZ, yOverZ;
    uint32_t storedDepth;
    bool drawn;
  } cases[] = {
      {"centre", 0.0f, 0.0f, 0, true},
      {"first column", -1.01f, 0.0f, 0, false},
      {"second column", -0.99f, 0.0f, 0, true},
      {"last column", 0.97f, 0.0f, 0, false},
      {"last but one column", 0.94f, 0.0f, 0, true},
      {"first row", 0.0f, -1.01f, 0, false},
      {"last row", 0.0f, 0.97f, 0, false},
      {"hidden", 0.0f, 0.0f, 0x7FFFFFFFu, false},
      {"hidden on odd parity", 0.0f, 0.0f, 0xFFFFFFFFu, false},
      {"in front of an odd-parity stamp", 0.0f, 0.0f, 0x80000001u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectRun run(64, 48);
    std::fill(run.depth.begin(), run.depth.end(), c.storedDepth);
    ParticleLight pl(c.xOverZ * 20.0f, c.yOverZ * 20.0f, 20.0f);
    pl.ps.emissionRate = 1;
    updateParticles(&pl.light, kIdentity, 1.0, 0.0);
    EXPECT_EQ(run.litPixels() == 5, c.drawn);
    EXPECT_EQ(run.litPixels() == 0, !c.drawn);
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

}  // namespace
