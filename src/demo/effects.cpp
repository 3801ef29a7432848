// Transitions: fade to a colour, cross fade, cube pop-up.
#include "demo/effects.h"

#include <cstring>
#include <emmintrin.h>

#include "core/thread_pool.h"

namespace {
inline uint32_t fadePixel(uint32_t p, int keep, const int* colourPart) {
  uint32_t out = 0;
  for (int k = 0; k < 4; k++) {
    int in = (p >> (8 * k)) & 255;
    int v = ((in * keep) >> 8) + colourPart[k];
    out |= static_cast<uint32_t>(v > 255 ? 255 : v) << (8 * k);
  }
  return out;
}

inline uint32_t crossPixel(uint32_t a, uint32_t b, int value) {
  uint32_t out = 0;
  for (int k = 0; k < 4; k++) {
    int x = (a >> (8 * k)) & 255, y = (b >> (8 * k)) & 255;
    int v = x + (((16 * (y - x)) * (16 * value)) >> 16);  // arithmetic shift: toward minus infinity
    out |= static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v) << (8 * k);
  }
  return out;
}

void colourParts(uint32_t colour, int value, int* parts) {
  for (int k = 0; k < 4; k++) parts[k] = ((static_cast<int>(colour >> (8 * k)) & 255) * value) >> 8;
}
}  // namespace

void fadeToColourScalar(uint32_t* pixels, int pixelCount, int value, uint32_t colour) {
  int parts[4];
  colourParts(colour, value, parts);
  for (int i = 0; i < pixelCount; i++) pixels[i] = fadePixel(pixels[i], 256 - value, parts);
}

// Four pixels per step: the bytes widened to 16-bit lanes, multiplied by 256 - value (the
// product stays below 65536, so the low half is exact), shifted, the colour's share added, and
// packed back with unsigned saturation (the min with 255).
namespace {
void fadeRange(uint32_t* pixels, int pixelCount, int value, const int* parts) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi16(static_cast<short>(256 - value));
  const __m128i add = _mm_setr_epi16(parts[0], parts[1], parts[2], parts[3], parts[0], parts[1], parts[2], parts[3]);
  int i = 0;
  for (; i + 4 <= pixelCount; i += 4) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
    __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
    lo = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(lo, keep), 8), add);
    hi = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(hi, keep), 8), add);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < pixelCount; i++) pixels[i] = fadePixel(pixels[i], 256 - value, parts);
}

// The screen's pixels are shared between the threads in blocks of kBlock (whole SSE steps).
constexpr int kBlock = 64;

inline int blocksOf(int pixelCount) { return (pixelCount + kBlock - 1) / kBlock; }

struct FadeJob {
  uint32_t* pixels;
  int pixelCount, value;
  int parts[4];
};

void fadeBand(void* arg, int first, int last) {
  const FadeJob& j = *static_cast<const FadeJob*>(arg);
  int from = first * kBlock, to = int64_t(last) * kBlock < j.pixelCount ? last * kBlock : j.pixelCount;
  fadeRange(j.pixels + from, to - from, j.value, j.parts);
}
}  // namespace

void fadeToColour(uint32_t* pixels, int pixelCount, int value, uint32_t colour) {
  if (pixelCount <= 0) return;
  FadeJob job{pixels, pixelCount, value, {}};
  colourParts(colour, value, job.parts);
  poolBands(blocksOf(pixelCount), pixelCount, fadeBand, &job);
}

void crossFadeScalar(uint32_t* pixels, const uint32_t* other, int pixelCount, int value) {
  for (int i = 0; i < pixelCount; i++) pixels[i] = crossPixel(pixels[i], other[i], value);
}

// Four pixels per step: 16 * (b - a) and 16 * value both fit signed 16-bit lanes, and the
// signed high-half multiply is exactly the arithmetic shift by 16.
namespace {
void crossRange(uint32_t* pixels, const uint32_t* other, int pixelCount, int value) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i factor = _mm_set1_epi16(static_cast<short>(16 * value));
  int i = 0;
  for (; i + 4 <= pixelCount; i += 4) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other + i));
    __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
    __m128i dlo = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(b, zero), alo), 4);
    __m128i dhi = _mm_slli_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(b, zero), ahi), 4);
    alo = _mm_add_epi16(alo, _mm_mulhi_epi16(dlo, factor));
    ahi = _mm_add_epi16(ahi, _mm_mulhi_epi16(dhi, factor));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_packus_epi16(alo, ahi));
  }
  for (; i < pixelCount; i++) pixels[i] = crossPixel(pixels[i], other[i], value);
}

struct CrossJob {
  uint32_t* pixels;
  const uint32_t* other;
  int pixelCount, value;
};

void crossBand(void* arg, int first, int last) {
  const CrossJob& j = *static_cast<const CrossJob*>(arg);
  int from = first * kBlock, to = int64_t(last) * kBlock < j.pixelCount ? last * kBlock : j.pixelCount;
  crossRange(j.pixels + from, j.other + from, to - from, j.value);
}
}  // namespace

void crossFade(uint32_t* pixels, const uint32_t* other, int pixelCount, int value) {
  if (pixelCount <= 0) return;
  CrossJob job{pixels, other, pixelCount, value};
  poolBands(blocksOf(pixelCount), pixelCount, crossBand, &job);
}

namespace {
// The cell size is fixed by the first call of a run (the screen size does not change within
// one); a call for another size starts over, so that no cell can reach outside the picture.
int cellWidth = -1, cellHeight = -1, cellForWidth = 0, cellForHeight = 0;
}  // namespace

namespace {
struct CubeJob {
  uint32_t* pixels;
  const uint32_t* other;
  int width, height, value;
  float spacing;
};

// Rows [first, last) of the pop-up: the strip of the new picture swept in from the left, then
// the part of every cell of the 20 x 20 grid that lies in these rows.
void cubeBand(void* arg, int first, int last) {
  const CubeJob& c = *static_cast<const CubeJob*>(arg);
  const int width = c.width;
  int strip = c.value < width ? c.value : width;
  if (strip > 0)
    for (int y = first; y < last; y++)
      std::memcpy(c.pixels + static_cast<size_t>(y) * width, c.other + static_cast<size_t>(y) * width, strip * 4u);
  for (int i = 0; i < 20; i++) {
    float a = c.value - i * c.spacing;
    if (!(a >= 0 && a <= 1)) continue;
    int f = static_cast<int>(cellHeight * a), g = static_cast<int>(cellWidth * a);
    int top = (cellHeight - f) >> 1, bottom = (cellHeight + f) >> 1;
    int left = (cellWidth - g) >> 1, right = (cellWidth + g) >> 1;
    if (right <= left) continue;
    for (int j = 0; j < 20; j++) {
      int r0 = j * cellHeight + top, r1 = j * cellHeight + bottom;
      if (r0 < first) r0 = first;
      if (r1 > last) r1 = last;
      for (int y = r0; y < r1; y++) {
        size_t at = static_cast<size_t>(y) * width + i * cellWidth + left;
        std::memcpy(c.pixels + at, c.other + at, static_cast<size_t>(right - left) * 4);
      }
    }
  }
}
}  // namespace

void cubePopup(uint32_t* pixels, int width, int height, const uint32_t* other, float spacing, int value) {
  if (width <= 0 || height <= 0) return;
  if (cellWidth < 0 || cellForWidth != width || cellForHeight != height) {
    cellHeight = height / 20;
    cellWidth = width / 20;
    cellForWidth = width;
    cellForHeight = height;
  }
  CubeJob job{pixels, other, width, height, value, spacing};
  poolBands(height, int64_t(width) * height, cubeBand, &job);
}
