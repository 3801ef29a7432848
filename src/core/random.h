// The standard library's linear congruential generator, kept exactly so that seeded runs give
// the same numbers: next = state * 1103515245 + 12345, the result bits 16 to 30.
#pragma once
#include <cstdint>

void randomSeed(uint32_t seed);
int randomNext();
