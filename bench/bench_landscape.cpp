// Time of one landscape frame at 640 x 480 and 1920 x 1080, single-threaded: a camera 9 units
// above rolling hills, pitched down by 20 degrees (ground up to the horizon, sky above), and the
// same camera rolled by 30 degrees (diagonal lines that wrap).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/engine_tables.h"
#include "render/landscape.h"
#include "render/render_context.h"
#include "scene/heightfield.h"

namespace {

std::vector<uint32_t> makeField() {
  // HEIGHT_FIELD_BYTES / 4 words, with every level laid out from heightFieldLevelStart.
  std::vector<uint32_t> field(HEIGHT_FIELD_BYTES / 4, 0);
  for (int level = 0; level < HEIGHT_FIELD_LEVELS; level++) {
    // Each level halves both sides.
    int w = HEIGHT_FIELD_WIDTH >> level, h = HEIGHT_FIELD_HEIGHT >> level;
    uint32_t* t = field.data() + heightFieldLevelStart(level);
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        // The shift maps a level's cell back to level-0 coordinates, so all levels sample the same
        // hills.
        int gx = x << level, gy = y << level;
        // The hill height ranges from 0 to 220. At gx = 0 it is exactly 110.
        double hill = 110.0 + 110.0 * std::sin(gx * 0.031) * std::cos(gy * 0.017);
        uint32_t a = uint32_t(hill);
        // Since a is at most 220, a << 24 fits in the word. At gx = gy = 0 the low bytes are 0 and
        // 0 and the top two bytes are both 110.
        t[y * w + x] = uint32_t((gx * 3) & 255) | uint32_t((gy * 5) & 255) << 8 | (a & 255) << 16 | a << 24;
      }
    }
  }
  return field;
}

void camera(float* v, double pitch, double roll) {
  const double eye[3] = {3.0, 9.0, 5.0};
  double f[3] = {0.0, -std::sin(pitch), std::cos(pitch)};
  double up0[3] = {0.0, std::cos(pitch), std::sin(pitch)};
  // side = up0 x f. At pitch 0, up0 = (0, 1, 0) and f = (0, 0, 1), so side = (1, 0, 0).
  double side[3] = {up0[1] * f[2] - up0[2] * f[1], up0[2] * f[0] - up0[0] * f[2], up0[0] * f[1] - up0[1] * f[0]};
  double up[3];
  // Roll turns up toward side inside the plane perpendicular to f.
  for (int i = 0; i < 3; i++) up[i] = std::cos(roll) * up0[i] + std::sin(roll) * side[i];
  // r = up x f, the third axis. With no pitch or roll it is (1, 0, 0).
  double r[3] = {up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]};
  const double* rows[3] = {r, up, f};
  double scales[3] = {0.75, -1.0, 1.0};
  for (int i = 0; i < 3; i++) {
    double t = 0;
    for (int c = 0; c < 3; c++) {
      v[i * 4 + c] = float(rows[i][c] * scales[i]);
      t += rows[i][c] * scales[i] * eye[c];
    }
    // The fourth column is minus the scaled row dotted with eye, so eye maps to zero. The first
    // row with no pitch or roll is (0.75, 0, 0, -2.25).
    v[i * 4 + 3] = float(-t);
  }
}

void BM_Landscape(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  // Degrees to radians: 30 gives about 0.5236.
  const double roll = double(state.range(2)) * 3.14159265358979 / 180.0;
  // Built once on the first run and shared by all four argument sets.
  static std::vector<uint32_t> field = makeField();
  initEngineTables();
  rendererStart(w, h);
  std::vector<uint32_t> colour(size_t(w) * h), depth(size_t(w) * h);
  setRenderTarget(colour.data(), depth.data(), w, h, 0);
  setViewConstants(w, h);
  float v[12];
  camera(v, 20.0 * 3.14159265358979 / 180.0, roll);
  for (auto _ : state) {
    paintLandscape(v, field.data());
    benchmark::DoNotOptimize(colour.data());
    benchmark::ClobberMemory();
  }
  rendererStop();
}

BENCHMARK(BM_Landscape)->Args({640, 480, 0})->Args({1920, 1080, 0})->Args({640, 480, 30})->Args({1920, 1080, 30})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
