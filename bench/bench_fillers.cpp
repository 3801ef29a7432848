// Million pixels per second of each filler (its SSE2 form and its scalar twin) on a fixed set
// of random screen triangles, at 640 x 480 and 1920 x 1080: a mix of sizes, half of the pixels
// hidden by nearer stamps already in the depth buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "render/fill_iface.h"
#include "render/fill_local.h"
#include "render/fill_raster.h"
#include "render/render_context.h"

namespace {

// One screen size's buffers, textures and 600 fixed triangles, built once and shared by every
// filler run at that size.
struct Scene {
  int width, height;
  std::vector<TransformedVertex> corners;
  std::vector<uint32_t> colour, depth, depthStart;
  std::vector<uint8_t> texels = std::vector<uint8_t>(65536), mipTexels = std::vector<uint8_t>(65536 * 4);
  std::vector<uint16_t> palette = std::vector<uint16_t>(1024);
  std::vector<uint32_t> map = std::vector<uint32_t>(65536), bump = std::vector<uint32_t>(65536),
                        highlight = std::vector<uint32_t>(65536),
                        projector = std::vector<uint32_t>(kProjectorMapWords);
  // Filled once by the constructor with the fragment count of one pass over all triangles.
  long long pixels = 0;

  Scene(int w, int h) : width(w), height(h), colour(size_t(w) * h), depth(size_t(w) * h), depthStart(size_t(w) * h) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto& t : texels) t = uint8_t(rng());
    for (auto& t : mipTexels) t = uint8_t(rng());
    // Every fourth entry (i & 3 == 3) is zero, and the others are even values from 0 to 510.
    for (int i = 0; i < 1024; i++) palette[i] = (i & 3) == 3 ? 0 : uint16_t(2 * (rng() & 255));
    for (auto& m : map) m = rng() & 0xFFFFFF;
    for (auto& b : bump) b = rng() & 0xFFFF;
    for (auto& x : highlight) x = rng() & 0xFFFFFF;
    for (auto& p : projector) p = rng() & 0xFFFFFF;
    // Half of the pixels, in runs of 8, hold a stamp nearer than any triangle.
    for (size_t i = 0; i < depthStart.size(); i += 8) {
      // Each run of 8 depth words gets one of two values by a coin flip, and the last run is cut
      // at the buffer's end.
      uint32_t v = (rng() & 1) ? 0x3FFFFFFFu : 0u;
      for (size_t k = i; k < i + 8 && k < depthStart.size(); k++) depthStart[k] = v;
    }
    // Scale is 1 at 640 wide and 3 at 1920, so the three sizes become 24, 120 and 480 pixels
    // there.
    float scale = float(w) / 640.0f;
    for (int t = 0; t < 600; t++) {
      // t % 3 cycles through small, medium and large, 200 triangles of each.
      float size = (t % 3 == 0 ? 8.0f : t % 3 == 1 ? 40.0f : 160.0f) * scale;
      float cx = unit(rng) * (w - 0.25f), cy = unit(rng) * (h - 0.25f);
      for (int j = 0; j < 3; j++) {
        TransformedVertex v;
        std::memset(&v, 0, sizeof v);
        float x = cx + (unit(rng) - 0.5f) * size, y = cy + (unit(rng) - 0.5f) * size;
        // Clamps each corner onto the screen: x = -3 becomes 0, and x = 641 at width 640 becomes
        // 639.75.
        v.screenX = x < 0 ? 0 : x > w - 0.25f ? w - 0.25f : x;
        v.screenY = y < 0 ? 0 : y > h - 0.25f ? h - 0.25f : y;
        v.camZ = 1.0f + unit(rng) * 20.0f;
        v.invZ = 1.0f / v.camZ;
        // The texture coordinates are stored already multiplied by invZ.
        v.texU = unit(rng) * 256.0f * v.invZ;
        v.texV = unit(rng) * 256.0f * v.invZ;
        for (float& s : v.shadeColour) s = 40.0f + unit(rng) * 213.0f;
        v.envU = unit(rng) * 255.0f;
        v.envV = 60.0f + unit(rng) * 100.0f;
        v.projX = unit(rng) - 0.5f;
        v.projY = unit(rng) - 0.5f;
        v.projZ = 1.0f + unit(rng);
        corners.push_back(v);
      }
    }
    // Fragments rasterised per pass.
    setRenderTarget(colour.data(), depth.data(), w, h, 0);
    for (size_t t = 0; t < corners.size(); t += 3) {
      fill::Corner c[3];
      for (int j = 0; j < 3; j++) {
        std::memset(&c[j], 0, sizeof c[j]);
        c[j].x = corners[t + j].screenX;
        c[j].y = corners[t + j].screenY;
      }
      fill::Gradients g;
      // The callback adds each span's length to pixels. Hidden pixels are included, since only
      // coverage is counted here.
      fill::rasterTriangle<0, false>(&c[0], &c[1], &c[2], g, [&](const fill::Span& s) { pixels += s.n; });
    }
  }

  FillSurface surface(bool mip) const {
    FillSurface s{};
    s.texels = mip ? mipTexels.data() : texels.data();
    s.palette = palette.data();
    s.map = map.data();
    s.bumpTable = bump.data();
    s.colour[0] = 0.9f;
    s.colour[1] = 0.7f;
    s.colour[2] = 0.5f;
    s.opacity = 160.0f;
    return s;
  }
};

Scene& sceneOf(int width) {
  // Both scenes are built on the first call. Any width other than 640 gets the 1920 x 1080 scene.
  static Scene small(640, 480), large(1920, 1080);
  return width == 640 ? small : large;
}

void fillerBenchmark(benchmark::State& state) {
  renderRoundingOn();
  Scene& scene = sceneOf(int(state.range(1)));
  int id = int(state.range(0));
  // range(2) 1 picks the scalar twin from the same table entry.
  PlainFiller filler = state.range(2) ? fillerTable[id].scalar : fillerTable[id].simd;
  // Filler ids from FILL_MIP_TEXTURE upward get the four-times-larger texel array.
  FillSurface surface = scene.surface(id >= FILL_MIP_TEXTURE);
  renderContext.highlightMap = scene.highlight.data();
  renderContext.receiversMap = scene.projector.data();
  renderContext.objectDissolve = 0.2f;
  setRenderTarget(scene.colour.data(), scene.depth.data(), scene.width, scene.height, 0);
  for (auto _ : state) {
    // Restoring the depth buffer is left out of the timing, so every pass starts with the same
    // half of the pixels covered.
    state.PauseTiming();
    std::memcpy(scene.depth.data(), scene.depthStart.data(), scene.depth.size() * 4);
    state.ResumeTiming();
    const std::vector<TransformedVertex>& c = scene.corners;
    for (size_t t = 0; t < c.size(); t += 3) filler(surface, &c[t], &c[t + 1], &c[t + 2]);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(fillerTable[id].name) + (state.range(2) ? " scalar" : ""));
  // pixels times iterations, in millions, marked as a rate, so the framework divides it by the
  // elapsed time.
  state.counters["Mpix/s"] =
      benchmark::Counter(double(scene.pixels) * double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate);
  // Rounding is switched on at the start of each run and off again here.
  renderRoundingOff();
}

void fillerArguments(benchmark::internal::Benchmark* b) {
  // Registers FILLER_COUNT x 2 widths x 2 forms argument sets.
  for (int id = 0; id < FILLER_COUNT; id++)
    for (int width : {640, 1920})
      for (int scalar : {0, 1}) b->Args({id, width, scalar});
}

BENCHMARK(fillerBenchmark)->Apply(fillerArguments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
