// Lookup tables the engine builds once at start-up: sine and cosine, reciprocals, the two
// lens-flare pictures, the streak falloff, the highlight maps and the object loader's
// working space.
#pragma once
#include <cstdint>

constexpr int SINE_STEPS = 32768;  // one full turn
constexpr int SINE_TABLE_SIZE = 41088;
constexpr int COSINE_OFFSET = 8192;
constexpr int RECIPROCAL_COUNT = 4096;
constexpr int FLARE_MAP_SIZE = 512;
constexpr int HIGHLIGHT_MAP_SIZE = 256;
constexpr int HIGHLIGHT_MAP_COUNT = 3;
constexpr int OBJECT_SCRATCH_SIZE = 112000;

// r = 16384 / (k + 1): r in both halves of the first word, r alone in the second, so the
// entry reads as the four 16-bit words r, r, r, 0.
struct ReciprocalEntry {
  uint32_t pair;
  uint32_t value;
};
static_assert(sizeof(ReciprocalEntry) == 8, "a reciprocal entry is 8 bytes");

extern float* sineTable;    // entry i = sin(i * 2pi / 32768)
extern float* cosineTable;  // sineTable + 8192: entry i = cos(i * 2pi / 32768), i < 32896
extern ReciprocalEntry* reciprocalTable;
extern uint8_t* rayMap;     // 512 x 512, rows top to bottom
extern uint8_t* radialMap;  // 512 x 512
extern uint8_t* falloffTable;  // 256
extern uint8_t* highlightMaps[HIGHLIGHT_MAP_COUNT];  // 256 x 256 each: w^6, w^64, w^1024
extern uint8_t* objectScratch;  // 112000 bytes, not initialised

void initEngineTables();
void releaseEngineTables();

