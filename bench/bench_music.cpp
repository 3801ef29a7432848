// Music streaming costs: decoding and converting a chunk of frames on the output thread, and
// one step of the fade-out's volume ramp on the main thread (524289 of them per fade).
#include <benchmark/benchmark.h>

#include <vector>

#include "sound/music.h"
#include "writers/mp3_writer.h"

namespace {
struct Tune {
  std::vector<unsigned char> mp3;
  mbinfile stream;
  std::vector<int16_t> scratch;
  std::vector<unsigned char> ring;
  Tune(int rate, int channels) {
    encodeMp3(synthTone(rate, channels, rate * 10, 440, 660, 12000), 128, mp3);
    stream.openBlock(mp3.data(), static_cast<int>(mp3.size()), 0);
    int r, s;
    tuneState.decoder.open(&stream, 2, &r, &s);
    tuneState.stereo = 1;
    tuneState.wide = 1;
    tuneState.signedSamples = 1;
    tuneState.frameShift = 2;
    scratch.resize(FILL_CHUNK_FRAMES * 2);
    ring.resize(FILL_CHUNK_FRAMES * 4);
    tuneState.scratch = scratch.data();
  }
  ~Tune() {
    tuneState.decoder.close();
    tuneState.scratch = nullptr;
  }
};

void BM_FillFrames(benchmark::State& state) {
  Tune tune(44100, static_cast<int>(state.range(0)));
  int frames = 4096;
  for (auto _ : state) {
    fillFrames(tune.ring.data(), frames);
    benchmark::DoNotOptimize(tune.ring.data());
  }
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_FillFrames)->Arg(1)->Arg(2);

void BM_SetMusicVolume(benchmark::State& state) {
  Tune tune(44100, 2);
  setMix(64, 0, 64, 0);
  int v = 524288;
  for (auto _ : state) {
    setMusicVolume(v >> 3);
    v = v > 0 ? v - 1 : 524288;
  }
}
BENCHMARK(BM_SetMusicVolume);
}  // namespace

BENCHMARK_MAIN();
