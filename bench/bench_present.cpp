// presentFrame in the headless backend (32-bit path: convert, show, one message, frame rate),
// and the converters on their own, at 1920 x 1080.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/log.h"
#include "platform/cpu.h"
#include "platform/video.h"

// Takes the last 1920x1080 entry among the detected modes, or mode 0 when none matches.
static void BM_PresentFrameHeadless1080(benchmark::State& state) {
  detectProcessor();  // the MMX bit selects the straight copy
  setVideoBackend(&headlessVideoBackend);
  detectVideoModes(&videoModes, &videoModeCount);
  int index = 0;
  for (int i = 0; i < videoModeCount; i++)
    if (videoModes[i].width == 1920 && videoModes[i].height == 1080) index = i;
  selectVideoMode(index);
  vidOpenScreen();
  // Fills the frame with varying values from the pixel index, wrapping in 32 bits.
  for (int i = 0; i < 1920 * 1080; i++) screenFrame[i] = static_cast<uint32_t>(i * 2654435761u);
  for (auto _ : state) {
    presentFrame();
    benchmark::ClobberMemory();
  }
  vidCloseScreen();
  releaseDirectDraw();
  releaseVideoModes();
}
BENCHMARK(BM_PresentFrameHeadless1080)->Unit(benchmark::kMicrosecond);

static void BM_Convert16Direct1080(benchmark::State& state) {
  std::vector<uint32_t> src(1920 * 1080, 0x00808080);
  std::vector<uint16_t> dst(1920 * 1080);
  for (auto _ : state) {
    // Arg(1) runs convert16Direct and Arg(0) convert16DirectScalar, so both appear as separate
    // runs. The length passed equals the destination's size in bytes.
    if (state.range(0))
      convert16Direct(dst.data(), src.data(), 1920 * 1080 * 2);
    else
      convert16DirectScalar(dst.data(), src.data(), 1920 * 1080 * 2);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Convert16Direct1080)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

static void BM_Convert24Direct1080(benchmark::State& state) {
  std::vector<uint32_t> src(1920 * 1080, 0x00808080);
  std::vector<unsigned char> dst(1920 * 1080 * 3);
  for (auto _ : state) {
    // The length equals the destination's size in bytes, three per pixel.
    convert24Direct(dst.data(), src.data(), 1920 * 1080 * 3);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Convert24Direct1080)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
