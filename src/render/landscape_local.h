// What the landscape painter's two marchers share: the frame constants, the conversions and
// fixed-point pieces of the march, the first-hit search and the vector sampler.
#pragma once
#include <cstdint>
#include <emmintrin.h>

#include "render/render_context.h"
#include "scene/heightfield.h"

constexpr int kLandscapeTopLevel = HEIGHT_FIELD_LEVELS - 1;

// Constant for the whole frame.
struct Landscape {
  const uint32_t* field;
  float eye[3];
  float h, hc;
  float uz;
  float u;         // up image along the major axis
  float b;         // u * 2^25
  int32_t q;       // scale change per pixel
  float delta[3];  // ray change per pixel along a line
  float O, sS, sU;
};

// Float to int rounding up, saturated to the 32-bit range (NaN gives the lowest value, as the
// processor's conversion does). The painter runs with the renderer's round-up mode, so the
// processor's own conversion is the ceil.
inline int32_t ceilInt(float v) {
  if (!(v > -2147483648.0f)) return INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return _mm_cvtss_si32(_mm_set_ss(v));
}

// Offset in pixels of the altitude a at the given scale: about a * u * R.
inline int32_t altitudeOffset(int32_t a, int32_t scale) {
  int32_t s16 = static_cast<int16_t>(scale >> 16);
  return (a * 128 * s16) >> 16;
}

inline void groundPoint(const Landscape& L, const float d[3], float& S, float& U, float& R) {
  R = -d[1] / L.h;
  S = 9.5f * (d[0] + L.eye[0] * R);
  U = 9.5f * (d[2] + L.eye[2] * R);
}

// How many pixels before the first pixel of a march (ray dk, ground point Sk, Uk, Rk) the
// march must start so that nearer terrain rising into the line is not missed.
int32_t firstHitBacktrack(const Landscape& L, const float dk[3], float Sk, float Uk, float Rk);

// Where a sample reads: index of its top-left texel in the pyramid, width of its level, and
// the fractions as the sampler's multipliers (fx * 128, fy * 4).
struct TexelSpot {
  int32_t index, width, fx128, fy4;
};

// The mirrored tiling and the level's last column and row (read without the next texel).
inline TexelSpot texelSpot(int32_t X, int32_t Y, int level) {
  uint32_t x = uint32_t(X) & 0x3FFFF;
  if (x >= 0x20000) x = 0x3FFFF - x;
  uint32_t y = uint32_t(Y) & 0x7FFFF;
  if (y >= 0x40000) y = 0x7FFFF - y;
  x >>= level;
  y >>= level;
  int32_t fx = int32_t(x & 255), fy = int32_t(y & 255);
  if (x >= (0x20000u >> level) - 256) fx = 0;
  if (y >= (0x40000u >> level) - 256) fy = 0;
  int32_t width = HEIGHT_FIELD_WIDTH >> level;
  return {heightFieldLevelStart(level) + int32_t(y >> 8) * width + int32_t(x >> 8), width, fx * 128, fy * 4};
}

// The sampler with four 16-bit channels at once: both texel pairs in one register, the
// fixed-point products as high halves of signed 16-bit multiplies. Returns the words blue,
// green, red, altitude (before saturation) in the low half.
inline __m128i bilinearWords(const uint32_t* field, const TexelSpot& at) {
  const uint32_t* t = field + at.index;
  const __m128i zero = _mm_setzero_si128();
  __m128i row0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t));             // t00 t01
  __m128i row1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + at.width));  // t10 t11
  __m128i pairs = _mm_unpacklo_epi32(row0, row1);                                  // t00 t10 t01 t11
  __m128i left = _mm_unpacklo_epi8(pairs, zero);                                   // t00 t10 as words
  __m128i right = _mm_unpacklo_epi8(_mm_unpackhi_epi64(pairs, zero), zero);       // t01 t11 as words
  __m128i diff = _mm_slli_epi16(_mm_sub_epi16(right, left), 7);
  __m128i r = _mm_add_epi16(_mm_slli_epi16(left, 6), _mm_mulhi_epi16(diff, _mm_set1_epi16(int16_t(at.fx128))));
  __m128i r1 = _mm_unpackhi_epi64(r, r);
  __m128i lerp = _mm_mulhi_epi16(_mm_sub_epi16(r1, r), _mm_set1_epi16(int16_t(at.fy4)));
  return _mm_add_epi16(_mm_srai_epi16(r, 6), lerp);
}

// Write counts per pixel of the target, kept only while the coverage is being checked.
extern uint16_t* landscapeWriteCounts;

template <bool kCount>
inline void putPixel(uint32_t* pixel, uint32_t value) {
  *pixel = value;
  if constexpr (kCount) landscapeWriteCounts[pixel - renderContext.colourTarget]++;
}

// Paints the pixels [from, count) of a line black; pixel i lies at base + offsets[i].
template <bool kCount>
void paintBlack(uint32_t* base, const int32_t* offsets, int from, int count) {
  for (int i = from; i < count; i++) putPixel<kCount>(base + offsets[i], 0);
}

// The painter's march over `count` pixels of a line whose first pixel has the ray dk
// (defined for kCount false and true).
template <bool kCount>
void marchAhead(const Landscape& L, const float dk[3], uint32_t* base, const int32_t* offsets, int count);
