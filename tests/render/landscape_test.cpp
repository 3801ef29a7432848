// The landscape painter: coverage of every pixel exactly once for every line layout, the
// bilinear sampler's fixed point and mirrored tiling, black beyond the horizon, no depth.
#include "render/landscape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/engine_tables.h"
#include "render/render_context.h"
#include "core/thread_pool.h"
#include "scene/heightfield.h"
#include "scene/scene.h"

namespace {

// A pyramid whose texels carry a colour pattern and rolling hills up to altitude 220.
std::vector<uint32_t> makeField() {
  std::vector<uint32_t> field(HEIGHT_FIELD_BYTES / 4, 0);
  for (int level = 0; level < HEIGHT_FIELD_LEVELS; level++) {
    int w = HEIGHT_FIELD_WIDTH >> level, h = HEIGHT_FIELD_HEIGHT >> level;
    uint32_t* t = field.data() + heightFieldLevelStart(level);
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        int gx = x << level, gy = y << level;
        double hill = 110.0 + 110.0 * std::sin(gx * 0.031) * std::cos(gy * 0.017);
        uint32_t a = uint32_t(hill);
        uint32_t colour = uint32_t((gx * 3) & 255) | uint32_t((gy * 5) & 255) << 8 | (a & 255) << 16;
        t[y * w + x] = colour | a << 24;
      }
    }
  }
  return field;
}

const std::vector<uint32_t>& field() {
  static std::vector<uint32_t> f = makeField();
  return f;
}

// A rough pyramid: pseudo-random colours, flat plateaus and sheer cliffs (altitudes 0 to 255
// changing by whole steps between neighbouring texels), so nearer terrain hides farther terrain
// in short, irregular runs.
std::vector<uint32_t> makeRoughField() {
  std::vector<uint32_t> field(HEIGHT_FIELD_BYTES / 4, 0);
  uint32_t state = 2024;
  for (int level = 0; level < HEIGHT_FIELD_LEVELS; level++) {
    int w = HEIGHT_FIELD_WIDTH >> level, h = HEIGHT_FIELD_HEIGHT >> level;
    uint32_t* t = field.data() + heightFieldLevelStart(level);
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        state = state * 1664525u + 1013904223u;
        int gx = x << level, gy = y << level;
        uint32_t plateau = ((gx >> 4) * 37 + (gy >> 3) * 91) % 5 == 0 ? 255u : ((gx >> 5) ^ (gy >> 4)) * 29u & 255u;
        uint32_t a = (state >> 28) == 0 ? state >> 20 & 255u : plateau;
        t[y * w + x] = (state >> 8 & 0xFFFFFFu) | a << 24;
      }
    }
  }
  return field;
}

const std::vector<uint32_t>& roughField() {
  static std::vector<uint32_t> f = makeRoughField();
  return f;
}

// View matrix of a camera at eye (world units) with forward f and up u (unit, orthogonal):
// rows right * 0.75, -up, forward, as the camera update builds them with zoom 1.
void viewMatrix(float* v, const double eye[3], const double f[3], const double up[3]) {
  double r[3] = {up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]};
  const double* rows[3] = {r, up, f};
  double scales[3] = {0.75, -1.0, 1.0};
  for (int i = 0; i < 3; i++) {
    double t = 0;
    for (int c = 0; c < 3; c++) {
      v[i * 4 + c] = float(rows[i][c] * scales[i]);
      t += rows[i][c] * scales[i] * eye[c];
    }
    v[i * 4 + 3] = float(-t);
  }
}

// A camera pitched down by `pitch` radians and rolled by `roll` radians about its forward axis.
void pitchedRolled(float* v, const double eye[3], double pitch, double roll) {
  double f[3] = {0.0, -std::sin(pitch), std::cos(pitch)};
  double up0[3] = {0.0, std::cos(pitch), std::sin(pitch)};
  double side[3] = {up0[1] * f[2] - up0[2] * f[1], up0[2] * f[0] - up0[0] * f[2], up0[0] * f[1] - up0[1] * f[0]};
  double up[3];
  for (int i = 0; i < 3; i++) up[i] = std::cos(roll) * up0[i] + std::sin(roll) * side[i];
  viewMatrix(v, eye, f, up);
}

// A camera turned by `yaw` radians about the world's vertical axis, then pitched down and rolled.
void turnedPitchedRolled(float* v, const double eye[3], double yaw, double pitch, double roll) {
  double f[3] = {std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
  double up0[3] = {std::sin(yaw) * std::sin(pitch), std::cos(pitch), std::cos(yaw) * std::sin(pitch)};
  double side[3] = {up0[1] * f[2] - up0[2] * f[1], up0[2] * f[0] - up0[0] * f[2], up0[0] * f[1] - up0[1] * f[0]};
  double up[3];
  for (int i = 0; i < 3; i++) up[i] = std::cos(roll) * up0[i] + std::sin(roll) * side[i];
  viewMatrix(v, eye, f, up);
}

struct LandscapeRun {
  int width, height;
  std::vector<uint32_t> colour, depth;
  LandscapeRun(int w, int h, int threads = 0)
      : width(w), height(h), colour(size_t(w) * h, 0xDEADBEEF), depth(size_t(w) * h, 0) {
    initEngineTables();
    setRenderThreads(threads);
    rendererStart(w, h);
    setRenderThreads(0);
    setViewConstants(w, h);
    setRenderTarget(colour.data(), depth.data(), w, h, 0);
  }
  ~LandscapeRun() { rendererStop(); }
  uint32_t at(int x, int y) const { return colour[size_t(y) * width + x]; }
};

struct CoverageCase {
  const char* name;
  int width, height;
  double eye[3];
  double pitch, roll;  // radians
};

constexpr double kDeg = 3.14159265358979 / 180.0;

TEST(Landscape, EveryPixelIsPaintedExactlyOnce) {
  const CoverageCase cases[] = {
      {"upright level", 640, 480, {3.0, 9.0, 5.0}, 0.0, 0.0},
      {"upright pitched", 640, 480, {3.0, 9.0, 5.0}, 20 * kDeg, 0.0},
      {"looking straight down", 320, 240, {3.0, 9.0, 5.0}, 90 * kDeg, 0.0},
      {"rolled 90", 640, 480, {3.0, 9.0, 5.0}, 15 * kDeg, 90 * kDeg},
      {"rolled 45", 640, 480, {3.0, 9.0, 5.0}, 15 * kDeg, 45 * kDeg},
      {"rolled -30", 201, 97, {3.0, 9.0, 5.0}, 10 * kDeg, -30 * kDeg},
      {"upside down", 160, 120, {3.0, 9.0, 5.0}, 10 * kDeg, 180 * kDeg},
      {"rolled 135", 160, 120, {3.0, 9.0, 5.0}, 10 * kDeg, 135 * kDeg},
      {"above 2550", 320, 240, {1.0, 40.0, 2.0}, 35 * kDeg, 0.0},
      {"above 2550 rolled", 320, 240, {1.0, 40.0, 2.0}, 35 * kDeg, 20 * kDeg},
      {"below 0", 320, 240, {1.0, -2.0, 2.0}, -10 * kDeg, 0.0},
      {"at the columns 512 and 1023", 320, 240, {(511.5 * 256) / (9.5 * 256), 6.0, 100.0}, 25 * kDeg, 0.0},
      {"one pixel", 1, 1, {3.0, 9.0, 5.0}, 20 * kDeg, 0.0},
  };
  for (const CoverageCase& c : cases) {
    SCOPED_TRACE(c.name);
    LandscapeRun run(c.width, c.height);
    float v[12];
    pitchedRolled(v, c.eye, c.pitch, c.roll);
    std::vector<uint16_t> counts(run.colour.size(), 0);
    paintLandscapeCounted(v, field().data(), counts.data());
    int wrong = 0;
    for (uint16_t n : counts) wrong += n != 1;
    EXPECT_EQ(wrong, 0);
    // The uncounted painter and its scalar twin paint the same picture.
    std::vector<uint32_t> counted = run.colour;
    std::fill(run.colour.begin(), run.colour.end(), 0xDEADBEEF);
    paintLandscape(v, field().data());
    EXPECT_TRUE(counted == run.colour);
    std::fill(run.colour.begin(), run.colour.end(), 0xDEADBEEF);
    paintLandscapeScalar(v, field().data());
    EXPECT_TRUE(counted == run.colour);
  }
}

struct TwinCase {
  const char* name;
  int width, height;
  double eye[3];
  double yaw, pitch, roll;  // degrees
  bool ground;  // the camera sees ground (else the whole picture is black)
};

// World x and z of a map position in texels (the map position is 9.5 x 256 times the world
// coordinate, in 1/256 texel units).
constexpr double texels(double t) { return t / 9.5; }

// The painter against its scalar twin, pixel for pixel, over both major axes, all four line
// directions, wrapping diagonal lines, the horizon, cameras above the highest and below the
// lowest altitude, the mirrored seams of the map, the coarse levels and odd target sizes, on
// smooth hills and on rough terrain with cliffs.
TEST(Landscape, PaintsTheSamePixelsAsItsScalarTwin) {
  const TwinCase cases[] = {
      {"upright level", 640, 480, {3.0, 9.0, 5.0}, 0, 0, 0, true},
      {"upright pitched", 640, 480, {3.0, 9.0, 5.0}, 0, 20, 0, true},
      {"pitched steeply", 640, 480, {3.0, 9.0, 5.0}, 30, 60, 0, true},
      {"looking straight down", 640, 480, {3.0, 9.0, 5.0}, 0, 90, 0, true},
      {"almost straight down", 640, 480, {3.0, 9.0, 5.0}, 10, 89, 0, true},
      {"looking up", 640, 480, {3.0, 9.0, 5.0}, 0, -25, 0, true},
      {"rolled 45", 640, 480, {3.0, 9.0, 5.0}, 0, 15, 45, true},
      {"rolled 90", 640, 480, {3.0, 9.0, 5.0}, 0, 15, 90, true},
      {"rolled 135", 640, 480, {3.0, 9.0, 5.0}, 0, 15, 135, true},
      {"rolled 180", 640, 480, {3.0, 9.0, 5.0}, 0, 15, 180, true},
      {"rolled -60", 640, 480, {3.0, 9.0, 5.0}, 0, 25, -60, true},
      {"turned 90 and rolled 30", 640, 480, {3.0, 9.0, 5.0}, 90, 20, 30, true},
      {"turned 180", 640, 480, {3.0, 9.0, 5.0}, 180, 20, 0, true},
      {"turned -135 and rolled 100", 640, 480, {3.0, 9.0, 5.0}, -135, 30, 100, true},
      {"high above 2550", 640, 480, {2.0, 40.0, 3.0}, 20, 35, 0, true},
      {"very high, rolled", 640, 480, {2.0, 300.0, 3.0}, 20, 50, 20, true},
      {"low among the hills", 640, 480, {3.0, 0.5, 5.0}, 45, 5, 0, true},
      {"below 0", 640, 480, {3.0, -2.0, 5.0}, 0, -10, 0, false},
      {"at the columns 512 and 1024", 640, 480, {texels(512), 6.0, texels(300)}, 90, 25, 0, true},
      {"at the column 1023, rolled", 640, 480, {texels(1023.5), 6.0, texels(40)}, -90, 25, 15, true},
      {"at the rows 1024 and 2048", 640, 480, {texels(100), 6.0, texels(1024)}, 0, 25, 10, true},
      {"at negative map positions", 640, 480, {texels(-3), 5.0, texels(-2047)}, 200, 15, -5, true},
      {"odd size upright", 333, 251, {3.0, 9.0, 5.0}, 10, 20, 0, true},
      {"odd size rolled 45", 333, 251, {3.0, 9.0, 5.0}, 70, 20, 45, true},
      {"odd size rolled 135", 333, 251, {3.0, 9.0, 5.0}, 70, 20, 135, true},
      {"tall narrow", 37, 401, {3.0, 9.0, 5.0}, 0, 20, 30, true},
  };
  const std::vector<uint32_t>* fields[] = {&field(), &roughField()};
  for (const std::vector<uint32_t>* f : fields) {
    std::unique_ptr<LandscapeRun> target;  // one per size: the renderer's start-up is slow
    for (const TwinCase& c : cases) {
      SCOPED_TRACE(c.name);
      if (!target || target->width != c.width || target->height != c.height) {
        target.reset();
        target = std::make_unique<LandscapeRun>(c.width, c.height);
      }
      LandscapeRun& run = *target;
      float v[12];
      turnedPitchedRolled(v, c.eye, c.yaw * kDeg, c.pitch * kDeg, c.roll * kDeg);
      paintLandscapeScalar(v, f->data());
      std::vector<uint32_t> twin = run.colour;
      std::fill(run.colour.begin(), run.colour.end(), 0xDEADBEEF);
      paintLandscape(v, f->data());
      size_t differing = 0, first = 0;
      for (size_t i = 0; i < twin.size(); i++) {
        if (twin[i] != run.colour[i] && differing++ == 0) first = i;
      }
      EXPECT_EQ(differing, 0u) << "first at x " << first % c.width << " y " << first / c.width;
      // The picture is not trivially black where the camera sees ground.
      size_t lit = 0;
      for (uint32_t p : twin) lit += (p & 0xFFFFFF) != 0;
      if (c.ground) {
        EXPECT_GT(lit, twin.size() / 50);
      } else {
        EXPECT_EQ(lit, 0u);
      }
    }
  }
}

// Cameras drawn at random over heights from below the ground to far above the highest
// altitude, every direction, pitch and roll, small odd targets: the painter still covers every
// pixel exactly once and matches its scalar twin.
TEST(Landscape, RandomCamerasPaintAsTheScalarTwin) {
  uint32_t state = 77;
  auto next = [&state](double lo, double hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * double(state >> 8) / double(1u << 24);
  };
  const int sizes[][2] = {{61, 41}, {97, 71}, {131, 59}, {45, 101}};
  int n = 0;
  for (const auto& size : sizes) {
    LandscapeRun run(size[0], size[1]);
    for (int i = 0; i < 15; i++, n++) {
      const double eye[3] = {next(-300, 300), n % 3 == 0 ? next(-5, 400) : next(0.2, 25), next(-300, 300)};
      const double yaw = next(-180, 180), pitch = next(-80, 90), roll = next(-180, 180);
      SCOPED_TRACE(testing::Message() << "camera " << n);
      float v[12];
      turnedPitchedRolled(v, eye, yaw * kDeg, pitch * kDeg, roll * kDeg);
      const std::vector<uint32_t>& f = n % 2 ? roughField() : field();
      paintLandscapeScalar(v, f.data());
      std::vector<uint32_t> twin = run.colour;
      std::fill(run.colour.begin(), run.colour.end(), 0xDEADBEEF);
      std::vector<uint16_t> counts(run.colour.size(), 0);
      paintLandscapeCounted(v, f.data(), counts.data());
      EXPECT_TRUE(twin == run.colour);
      EXPECT_EQ(std::count(counts.begin(), counts.end(), uint16_t(1)), std::ptrdiff_t(counts.size()));
    }
  }
}

// Lines shared between 1, 2, 3, 4 and 7 drawing threads: every pixel once, the scalar twin's
// pixels (the twin paints on one thread).
TEST(Landscape, EveryThreadCountPaintsAsTheScalarTwin) {
  uint32_t state = 31;
  auto next = [&state](double lo, double hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * double(state >> 8) / double(1u << 24);
  };
  const int sizes[][2] = {{97, 71}, {333, 197}, {640, 480}, {45, 301}};
  int n = 0;
  for (int threads : {1, 2, 3, 4, 7})
    for (const auto& size : sizes) {
      LandscapeRun run(size[0], size[1], threads);
      ASSERT_EQ(poolParticipants(), threads);
      for (int i = 0; i < 4; i++, n++) {
        const double eye[3] = {next(-300, 300), next(0.2, 60), next(-300, 300)};
        const double yaw = next(-180, 180), pitch = next(-60, 80), roll = n % 2 ? next(-180, 180) : 0.0;
        SCOPED_TRACE(testing::Message() << threads << " threads, camera " << n);
        float v[12];
        turnedPitchedRolled(v, eye, yaw * kDeg, pitch * kDeg, roll * kDeg);
        const std::vector<uint32_t>& f = n % 2 ? roughField() : field();
        paintLandscapeScalar(v, f.data());
        std::vector<uint32_t> twin = run.colour;
        std::fill(run.colour.begin(), run.colour.end(), 0xDEADBEEF);
        paintLandscape(v, f.data());
        EXPECT_TRUE(twin == run.colour);
        std::fill(run.colour.begin(), run.colour.end(), 0xDEADBEEF);
        std::vector<uint16_t> counts(run.colour.size(), 0);
        paintLandscapeCounted(v, f.data(), counts.data());
        EXPECT_TRUE(twin == run.colour);
        EXPECT_EQ(std::count(counts.begin(), counts.end(), uint16_t(1)), std::ptrdiff_t(counts.size()));
      }
    }
}

// Any view matrix, however skewed, huge, tiny or broken (zero, NaN, infinite entries): no
// fault, every pixel written once, and the same pixels as the scalar twin.
TEST(Landscape, ArbitraryViewMatricesPaintAsTheScalarTwin) {
  uint32_t state = 5;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
  };
  LandscapeRun run(57, 43);
  for (int n = 0; n < 50; n++) {
    const double scale = n % 4 == 0 ? 1e6 : n % 4 == 1 ? 1e-3 : 1.0;
    float v[12];
    for (int i = 0; i < 12; i++) v[i] = float(next() * (i % 4 == 3 ? 50.0 * scale : scale));
    if (n == 7) std::fill(v, v + 12, 0.0f);
    if (n == 9) v[5] = std::nanf("");
    if (n == 11) v[7] = INFINITY;
    SCOPED_TRACE(testing::Message() << "matrix " << n);
    paintLandscapeScalar(v, roughField().data());
    std::vector<uint32_t> twin = run.colour;
    std::fill(run.colour.begin(), run.colour.end(), 0xDEADBEEF);
    std::vector<uint16_t> counts(run.colour.size(), 0);
    paintLandscapeCounted(v, roughField().data(), counts.data());
    EXPECT_TRUE(twin == run.colour);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), uint16_t(1)), std::ptrdiff_t(counts.size()));
  }
}

TEST(Landscape, GroundBelowAndBlackAboveTheHorizon) {
  LandscapeRun run(320, 240);
  float v[12];
  double eye[3] = {3.0, 9.0, 5.0};
  pitchedRolled(v, eye, 0.0, 0.0);
  paintLandscape(v, field().data());
  int topLit = 0, bottomLit = 0;
  for (int x = 0; x < 320; x++) {
    topLit += (run.at(x, 0) & 0xFFFFFF) != 0;
    bottomLit += (run.at(x, 239) & 0xFFFFFF) != 0;
  }
  EXPECT_EQ(topLit, 0);
  EXPECT_GT(bottomLit, 300);
}

TEST(Landscape, NeverTouchesTheDepthBuffer) {
  LandscapeRun run(160, 120);
  for (size_t i = 0; i < run.depth.size(); i++) run.depth[i] = uint32_t(i * 2654435761u);
  std::vector<uint32_t> before = run.depth;
  float v[12];
  double eye[3] = {3.0, 9.0, 5.0};
  pitchedRolled(v, eye, 20 * kDeg, 10 * kDeg);
  paintLandscape(v, field().data());
  EXPECT_TRUE(before == run.depth);
}

TEST(Landscape, DrawHeightFieldUsesTheFirstCamera) {
  LandscapeRun run(160, 120);
  Camera camera{};
  double eye[3] = {3.0, 9.0, 5.0};
  pitchedRolled(camera.viewMatrix, eye, 20 * kDeg, 0.0);
  SceneObject object{};
  object.heightField = 1;
  object.heightData = const_cast<uint32_t*>(field().data());
  Scene scene{};
  scene.cameraCount = 1;
  scene.cameras = &camera;
  drawHeightField(&scene, &object);
  std::vector<uint32_t> viaScene = run.colour;
  std::fill(run.colour.begin(), run.colour.end(), 0);
  paintLandscape(camera.viewMatrix, field().data());
  EXPECT_TRUE(viaScene == run.colour);
}

// Fixed point of the sampler: r0 = 64 t00 + floor((t01 - t00) * 128 * fx * 128 / 65536),
// value = floor(r0 / 64) + floor((r1 - r0) * fy * 4 / 65536).
TEST(LandscapeSample, BilinearFixedPoint) {
  std::vector<uint32_t> f(HEIGHT_FIELD_BYTES / 4, 0);
  uint32_t* level0 = f.data() + heightFieldLevelStart(0);
  level0[0] = 10u | 20u << 8 | 200u << 24;
  level0[1] = 20u | 10u << 8 | 100u << 24;
  level0[512] = 40u | 0u << 8 | 0u << 24;
  level0[513] = 80u | 0u << 8 | 0u << 24;
  int32_t out[4];
  sampleLandscape(f.data(), 128, 0, 0, out);  // fx 128, fy 0
  EXPECT_EQ(out[0], 15);
  EXPECT_EQ(out[1], 15);
  EXPECT_EQ(out[3], 150);
  sampleLandscape(f.data(), 1, 0, 0, out);  // fx 1: (-10 * 128 * 128) >> 16 = -3
  EXPECT_EQ(out[1], (64 * 20 - 3) >> 6);
  sampleLandscape(f.data(), 64, 128, 0, out);  // fx 64, fy 128
  int r0 = 64 * 10 + ((10 * 128 * 64 * 128) >> 16);
  int r1 = 64 * 40 + ((40 * 128 * 64 * 128) >> 16);
  EXPECT_EQ(out[0], (r0 >> 6) + (((r1 - r0) * 512) >> 16));
}

TEST(LandscapeSample, VectorTwinIsBitEqual) {
  std::vector<uint32_t> f(HEIGHT_FIELD_BYTES / 4);
  uint32_t state = 12345;
  for (uint32_t& t : f) {
    state = state * 1664525u + 1013904223u;
    t = state;
  }
  for (int i = 0; i < 20000; i++) {
    state = state * 1664525u + 1013904223u;
    int32_t x = int32_t(state);
    state = state * 1664525u + 1013904223u;
    int32_t y = int32_t(state);
    int level = i % HEIGHT_FIELD_LEVELS;
    int32_t a[4], b[4];
    sampleLandscape(f.data(), x, y, level, a);
    sampleLandscapeSimd(f.data(), x, y, level, b);
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << x << " " << y << " " << level;
  }
}

TEST(LandscapeSample, MirroredTiling) {
  const uint32_t* f = field().data();
  const uint32_t* level0 = f + heightFieldLevelStart(0);
  int32_t out[4];
  struct Case {
    int32_t x, y;
    int column, row;
  } cases[] = {
      {512 * 256, 0, 511, 0},              // column 512 reads column 511
      {1023 * 256 + 255, 0, 0, 0},         // column 1023 reads column 0
      {1024 * 256, 3 * 256, 0, 3},         // the tiling repeats after 1024 columns
      {-256 + 255, 0, 0, 0},               // column -1 mirrors to column 0
      {5 * 256, 1024 * 256, 5, 1023},      // row 1024 reads row 1023
      {5 * 256, 2047 * 256 + 255, 5, 0},   // row 2047 reads row 0
  };
  for (const Case& c : cases) {
    sampleLandscape(f, c.x, c.y, 0, out);
    uint32_t texel = level0[c.row * 512 + c.column];
    SCOPED_TRACE(c.x);
    EXPECT_EQ(out[0], int32_t(texel & 255));
    EXPECT_EQ(out[3], int32_t(texel >> 24));
  }
}

}  // namespace
