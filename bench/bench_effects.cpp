// The full-screen transitions at 1920 x 1080.
#include <benchmark/benchmark.h>

#include <vector>

#include "demo/effects.h"

namespace {
// 2,073,600 pixels per picture.
constexpr int kPixels = 1920 * 1080;
std::vector<uint32_t> picture(uint32_t seed) {
  std::vector<uint32_t> p(kPixels);
  // The product is unsigned and wraps modulo 2^32, which spreads nearby indices over all bits.
  // Different seeds give different pictures.
  for (int i = 0; i < kPixels; i++) p[i] = (i + seed) * 2654435761u;
  return p;
}
}  // namespace

static void BM_FadeToColour1080(benchmark::State& state) {
  auto p = picture(1);
  for (auto _ : state) {
    // Argument 1 runs fadeToColour and 0 runs its scalar twin, both registered below. The fade
    // works in place, so each iteration starts from the previous result.
    if (state.range(0))
      fadeToColour(p.data(), kPixels, 100, 0x00FFFFFF);
    else
      fadeToColourScalar(p.data(), kPixels, 100, 0x00FFFFFF);
    // Forces the writes to p to count as done before the next iteration.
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


#include "demo/lyrics.h"

// The lyric blend: a 256 x 128 picture over a third of a 1920 x 1080 screen.
static void BM_LyricBlend(benchmark::State& state) {
  // The tables are built once before the timed loop and released after it.
  buildLyricTables();
  std::vector<uint8_t> alpha(256 * 128), colour(256 * 128);
  std::vector<uint16_t> palette(1024);
  for (size_t i = 0; i < alpha.size(); i++) {
    alpha[i] = static_cast<uint8_t>(i * 7);
    colour[i] = static_cast<uint8_t>(i * 13);
  }
  // Each palette entry is (i * 37) & 255, so all of them fit in a byte.
  for (int i = 0; i < 1024; i++) palette[i] = static_cast<uint16_t>((i * 37) & 255);
  LyricPicture pic{256, 128, alpha.data(), colour.data(), 256, palette.data()};
  auto frame = picture(3);
  // Fixed-point ratios with 16 fractional bits: 255 / 640 * 65536 = 26112 and 127 / 360 * 65536 ≈
  // 23119.6, truncated to 23119. The 640 and 360 are a third of 1920 and 1080.
  BlendSetup setup{0, static_cast<int32_t>(255.0 / 640 * 65536), 0, static_cast<int32_t>(127.0 / 360 * 65536), 360, 640,
                   200};
  for (auto _ : state) {
    if (state.range(0))
      blendLyric(frame.data(), 1920, pic, setup);
    else
      blendLyricScalar(frame.data(), 1920, pic, setup);
    benchmark::ClobberMemory();
  }
  releaseLyricTables();
}
BENCHMARK(BM_LyricBlend)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
