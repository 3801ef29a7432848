/*
 * One shared state, set by randomSeed and advanced by each randomNext call.
 */
#include "core/random.h"

namespace {
uint32_t randomState = 1;
}

void randomSeed(uint32_t seed) { randomState = seed; }

int randomNext() {
  randomState = randomState * 1103515245u + 12345u;
  // Fifteen bits kept, so results run from 0 to 32767.
  return static_cast<int>((randomState >> 16) & 0x7FFF);
}
