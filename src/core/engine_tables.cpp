/*
 * Builds the engine's global lookup tables with malloc and frees them with free, so the process
 * heap accounts for them. initEngineTables must run before any table is read. releaseEngineTables
 * sets every pointer back to null, so a repeated release frees nothing further.
 */
#include "core/engine_tables.h"

#include <cmath>
#include <cstdlib>

float* sineTable = nullptr;
float* cosineTable = nullptr;
ReciprocalEntry* reciprocalTable = nullptr;
uint8_t* rayMap = nullptr;
uint8_t* radialMap = nullptr;
uint8_t* falloffTable = nullptr;
uint8_t* highlightMaps[HIGHLIGHT_MAP_COUNT] = {};
uint8_t* objectScratch = nullptr;

namespace {
constexpr double PI = 3.14159265358979323846;
constexpr int HIGHLIGHT_POWERS[HIGHLIGHT_MAP_COUNT] = {6, 64, 1024};

// Distance of pixel (x, y) from the centre of a 512 x 512 map, truncated.
int centreDistance(int x, int y) {
  // The centre lies between pixels 255 and 256. Each of the four middle pixels is about 0.71 away,
  // which truncates to 0.
  double dx = x - 255.5, dy = y - 255.5;
  return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

template <class T>
T* allocate(size_t count) {
  return static_cast<T*>(std::malloc(count * sizeof(T)));
}

template <class T>
void release(T*& block) {
  std::free(block);
  block = nullptr;
}

double rayNoise(int32_t k) {
  uint32_t a = static_cast<uint32_t>(k) * 71u;
  uint32_t m = a ^ (a << 13);
  uint32_t h = (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
  // h lies in 0 to 2^31 - 1, so the result falls in (-1, 1]; h = 0 gives 1.
  return 1.0 - h / 1073741824.0;
}

uint8_t rayMapEntry(int x, int y) {
  int d = centreDistance(x, y);
  // t runs from pi/4 to 9pi/4. u = 10t places one noise knot per tenth of a radian, and v
  // interpolates linearly between knots k and k + 1.
  double t = std::atan2(x - 255.5, y - 255.5) + PI + PI / 4;
  double u = 10 * t;
  double n = std::floor(u);
  double f = u - n;
  int32_t k = static_cast<int32_t>(n);
  double v = rayNoise(k) + f * (rayNoise(k + 1) - rayNoise(k));
  double sum = 1 + 16 * t / PI + v;
  // Only the fraction of sum is kept, so g spans -1.65 to 1.65. q grows with |g|^5 and shrinks as
  // the distance d grows.
  double s = sum - std::floor(sum);
  double g = (s - 0.5) * 3.3;
  double q = 0.1 * std::pow(std::fabs(g), 5) / (1 + 0.05 * d);
  // At the centre, d = 0 leaves only -255q, which is clamped to 0.
  double value = std::trunc(static_cast<int>(1.2 * d) - 255 * q);
  if (value < 0) return 0;
  if (value > 255) return 255;
  return static_cast<uint8_t>(value);
}

uint8_t radialMapEntry(int x, int y) {
  int d = centreDistance(x, y);
  // Corners lie about 361 pixels out, so the cap gives them 255.
  return static_cast<uint8_t>(d > 255 ? 255 : d);
}

uint8_t falloffEntry(int l) {
  // l = 0 gives 255 and l = 255 gives 0. The 64-bit type is needed because c^3 reaches about
  // 2.7e14.
  int64_t c = 65025 - static_cast<int64_t>(l) * l;
  const int64_t p6 = 255LL * 255 * 255 * 255 * 255 * 255;
  return static_cast<uint8_t>(255 * c * c * c / p6);
}

uint8_t highlightEntry(int map, int x, int y) {
  // Across y the cosine covers a full period, so w is negative, and clipped to 0, wherever y is
  // more than 63.75 from the centre. The higher powers narrow the bright spot.
  double w = std::cos((x - 127.5) * PI / 255) * std::cos((y - 127.5) * 2 * PI / 255);
  if (w < 0) return 0;
  return static_cast<uint8_t>(255 * std::pow(w, HIGHLIGHT_POWERS[map]));
}
}  // namespace

void initEngineTables() {
  sineTable = allocate<float>(SINE_TABLE_SIZE);
  // The table holds 41088 entries, more than one turn, so cosineTable at a quarter-turn offset of
  // 8192 still has 32896 entries.
  for (int i = 0; i < SINE_TABLE_SIZE; ++i) sineTable[i] = static_cast<float>(std::sin(i * (2 * PI / SINE_STEPS)));
  cosineTable = sineTable + COSINE_OFFSET;

  reciprocalTable = allocate<ReciprocalEntry>(RECIPROCAL_COUNT);
  for (int k = 0; k < RECIPROCAL_COUNT; ++k) {
    // k = 0 gives r = 16384 and k = 4095 gives 4. r * 65536 + r puts r in both 16-bit halves of
    // the word.
    uint32_t r = 16384u / static_cast<uint32_t>(k + 1);
    reciprocalTable[k] = {r * 65536u + r, r};
  }

  rayMap = allocate<uint8_t>(FLARE_MAP_SIZE * FLARE_MAP_SIZE);
  radialMap = allocate<uint8_t>(FLARE_MAP_SIZE * FLARE_MAP_SIZE);
  for (int y = 0; y < FLARE_MAP_SIZE; ++y)
    for (int x = 0; x < FLARE_MAP_SIZE; ++x) {
      rayMap[y * FLARE_MAP_SIZE + x] = rayMapEntry(x, y);
      radialMap[y * FLARE_MAP_SIZE + x] = radialMapEntry(x, y);
    }

  falloffTable = allocate<uint8_t>(256);
  for (int l = 0; l < 256; ++l) falloffTable[l] = falloffEntry(l);

  for (int m = 0; m < HIGHLIGHT_MAP_COUNT; ++m) {
    highlightMaps[m] = allocate<uint8_t>(HIGHLIGHT_MAP_SIZE * HIGHLIGHT_MAP_SIZE);
    for (int y = 0; y < HIGHLIGHT_MAP_SIZE; ++y)
      for (int x = 0; x < HIGHLIGHT_MAP_SIZE; ++x) highlightMaps[m][y * HIGHLIGHT_MAP_SIZE + x] = highlightEntry(m, x, y);
  }

  objectScratch = allocate<uint8_t>(OBJECT_SCRATCH_SIZE);
}

void releaseEngineTables() {
  release(sineTable);
  cosineTable = nullptr;
  release(reciprocalTable);
  release(rayMap);
  release(radialMap);
  release(falloffTable);
  for (uint8_t*& map : highlightMaps) release(map);
  release(objectScratch);
}
