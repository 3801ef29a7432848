/*
 * Fills a buffer with a seeded mix of four block kinds until it reaches the requested size. An
 * xorshift generator picks each block's kind and length and also supplies every byte. Because
 * blocks are drawn one after another from that single generator state, the same seed always gives
 * the same bytes.
 */
#include "sample/sample_content.h"

#include <cstring>

namespace {
// Xorshift32 keeps a zero state at zero forever, so the seed must not be zero.
struct Rng {
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Gives 0 to n-1; n must be nonzero.
  uint32_t below(uint32_t n) { return next() % n; }
};

const char* const words[] = {"scene", "loadmeta", "playtune", "camera", "light", "object", "frame",
                             "surface", "texture", "the", "and", "of", "fade", "start", "stop",
                             "mirror", "tunnel", "flare", "0", "24", "128", "1000", "=", ";"};

void addText(std::vector<unsigned char>& out, Rng& rng, size_t n) {
  size_t end = out.size() + n;
  while (out.size() < end) {
    const char* w = words[rng.below(sizeof words / sizeof words[0])];
    out.insert(out.end(), w, w + std::strlen(w));
    out.push_back(rng.below(8) == 0 ? '\n' : ' ');
  }
  out.resize(end);
}

void addTable(std::vector<unsigned char>& out, Rng& rng, size_t n) {
  size_t end = out.size() + n;
  int32_t value = static_cast<int32_t>(rng.below(100000));
  while (out.size() < end) {
    value += static_cast<int32_t>(rng.below(64)) - 32;
    // The value drifts by -32 to 31 per entry and is written little-endian.
    for (int k = 0; k < 4; k++) out.push_back(static_cast<unsigned char>(value >> (8 * k)));
  }
  out.resize(end);
}

void addRun(std::vector<unsigned char>& out, Rng& rng, size_t n) {
  // Three times in four the run byte is zero.
  out.insert(out.end(), n, static_cast<unsigned char>(rng.below(4) == 0 ? rng.next() : 0));
}

void addNoise(std::vector<unsigned char>& out, Rng& rng, size_t n) {
  for (size_t i = 0; i < n; i++) out.push_back(static_cast<unsigned char>(rng.next() >> 24));
}
}  // namespace

std::vector<unsigned char> mixedSampleContent(size_t size, uint32_t seed) {
  Rng rng{seed ? seed : 1u};
  std::vector<unsigned char> out;
  out.reserve(size + 4096);
  while (out.size() < size) {
    // Kinds 0-3 are text, 4-6 tables, 7-8 runs and 9 noise. Runs and noise get shorter lengths,
    // e.g. n = 800 gives a 101-byte run.
    uint32_t kind = rng.below(10);
    size_t n = 16 + rng.below(4000);
    if (kind < 4)
      addText(out, rng, n);
    else if (kind < 7)
      addTable(out, rng, n);
    else if (kind < 9)
      addRun(out, rng, n / 8 + 1);
    else
      addNoise(out, rng, n / 4 + 1);
  }
  // The last block usually overshoots, so the output is cut back to exactly size bytes.
  out.resize(size);
  return out;
}
