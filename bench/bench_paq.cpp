// Unpacking speed of a 4 MB packed member of mixed content (text, number tables, runs, noise).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/paq.h"
#include "sample/sample_content.h"
#include "writers/paq_writer.h"

namespace {
const std::vector<unsigned char>& content() {
  // 4 << 20 = 4194304 bytes from seed 2024, built once and shared.
  static const std::vector<unsigned char> bytes = mixedSampleContent(4 << 20, 2024);
  return bytes;
}

const std::vector<unsigned char>& packedContent() {
  // Packed once from the same cached content.
  static const std::vector<unsigned char> bytes = paqPackMember(content().data(), content().size());
  return bytes;
}

void BM_PaqUnpack(benchmark::State& state) {
  const std::vector<unsigned char>& packed = packedContent();
  // The output holds the content size plus PAQ_SPARE extra bytes.
  std::vector<unsigned char> out(content().size() + PAQ_SPARE);
  // One predictor on the heap, reused by reference for every iteration.
  auto predictor = std::make_unique<PaqPredictor>();
  for (auto _ : state) {
    int ok = paqUnpack(packed.data(), static_cast<uint32_t>(packed.size()), out.data(),
                       static_cast<uint32_t>(content().size()), *predictor);
    // A zero result marks the run as failed.
    if (!ok) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Counted in unpacked bytes, so the throughput is the speed of producing content.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(content().size()));
  // Packed size over original size. Values below 1 mean the member is smaller than the content.
  state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(content().size());
}
BENCHMARK(BM_PaqUnpack)->Unit(benchmark::kMillisecond);

void BM_PaqPack(benchmark::State& state) {
  // Packs the whole 4 MB again each iteration, so the timing includes building the output vector.
  for (auto _ : state) benchmark::DoNotOptimize(paqPackMember(content().data(), content().size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(content().size()));
}
BENCHMARK(BM_PaqPack)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
