// The full-screen transitions at 1920 x 1080.
#include <benchmark/benchmark.h>

#include <vector>

#include "demo/effects.h"

namespace {
constexpr int kPixels = 1920 * 1080;
std::vector<uint32_t> picture(uint32_t seed) {
  std::vector<uint32_t> p(kPixels);
  for (int i = 0; i < kPixels; i++) p[i] = (i + seed) * 2654435761u;
  return p;
}
}  // namespace

static void BM_FadeToColour1080(benchmark::State& state) {
  auto p = picture(1);
  for (auto _ : state) {
    if (state.range(0))
      fadeToColour(p.data(), kPixels, 100, 0x00FFFFFF);
    else
      fadeToColourScalar(p.data(), kPixels, 100, 0x00FFFFFF);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FadeToColour1080)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

static void BM_CrossFade1080(benchmark::State& state) {
  auto p = picture(1), q = picture(2);
  for (auto _ : state) {
    if (state.range(0))
      crossFade(p.data(), q.data(), kPixels, 100);
    else
      crossFadeScalar(p.data(), q.data(), kPixels, 100);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CrossFade1080)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

static void BM_CubePopup1080(benchmark::State& state) {
  auto p = picture(1), q = picture(2);
  for (auto _ : state) {
    cubePopup(p.data(), 1920, 1080, q.data(), 10.0f, 95);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CubePopup1080)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
