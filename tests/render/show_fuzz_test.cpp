// The show fuzz target's entry in the ordinary build: every seed of fuzz/corpus/show, then a
// fixed number of seeded random changes of them, loaded and drawn; each must come back (a
// fatal condition returns through the entry's jump) without a fault. The sanitizer build runs
// the same inputs under AddressSanitizer and UndefinedBehaviorSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../../fuzz/show_fuzz.h"
#include "core/paq.h"
#include "test_util.h"

namespace {

std::vector<std::vector<uint8_t>> seeds() {
  std::vector<std::vector<uint8_t>> out;
  const std::filesystem::path folder = std::filesystem::path(ZYN_SOURCE_DIR) / "fuzz" / "corpus" / "show";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::vector<unsigned char> bytes;
    if (readWholeFile(file.string(), bytes)) out.emplace_back(bytes.begin(), bytes.end());
  }
  return out;
}

// One change of the kinds a fuzzer makes: bytes overwritten, a run of bytes copied over
// another place, bytes set to the edge values of their width, a cut, or a new option byte.
void mutate(std::vector<uint8_t>& input, std::mt19937& rng) {
  auto below = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
  const size_t n = input.size();
  switch (rng() % 5) {
    case 0:
      for (int k = 0, count = 1 + int(rng() % 8); k < count; k++) input[below(n)] = uint8_t(rng());
      break;
    case 1: {
      size_t from = below(n), to = below(n), len = std::min<size_t>(1 + below(64), n - std::max(from, to));
      std::copy_n(input.begin() + std::ptrdiff_t(from), len, input.begin() + std::ptrdiff_t(to));
      break;
    }
    case 2: {
      static const uint8_t edges[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
      size_t at = below(n);
      for (size_t k = 0; k < 4 && at + k < n; k++) input[at + k] = edges[rng() % 5];
      break;
    }
    case 3:
      input.resize(4 + below(n - 4) + 1);
      break;
    default:
      input[below(4)] = uint8_t(rng());
  }
}

}  // namespace

TEST(ShowFuzzSeeds, SeedsAndSeededChangesLoadAndDraw) {
  TempDir empty;
  setPlainFileFolder(empty.path().c_str());
  const TerminationRoutine previous = showfuzz::setUp();
  const std::vector<std::vector<uint8_t>> corpus = seeds();
  ASSERT_GE(corpus.size(), 3u);
  for (const auto& seed : corpus) showfuzz::runInput(seed.data(), seed.size());
  std::mt19937 rng(20261217);
  for (int run = 0; run < 240; run++) {
    std::vector<uint8_t> input = corpus[rng() % corpus.size()];
    for (int k = 0, changes = 1 + int(rng() % 4); k < changes; k++) mutate(input, rng);
    SCOPED_TRACE(run);
    showfuzz::runInput(input.data(), input.size());
  }
  setTerminationRoutine(previous);
  setRenderThreads(0);
  releaseEngineTables();
  setPlainFileFolder(".");
}
