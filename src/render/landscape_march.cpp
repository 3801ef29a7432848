// The painter's march: the march state runs a chunk of samples ahead of the painting (it does
// not depend on what the samples hold), the line positions of four samples at a time come from
// their altitudes alone, and only the samples that show, and the sample before each, are
// coloured. Most samples are hidden behind nearer terrain, so most of the sampling is the
// cheap altitude test.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

#include "core/engine_tables.h"
#include "render/landscape_local.h"
#include "scene/heightfield.h"

namespace {

// The march's state at the start of a group of 4 iterations: the homogeneous ground point, the
// map position, the smoothed step lengths (kept times 4) and the level. It evolves
// independently of what the samples hold, so the sampling runs ahead of the painting.
// At the start of a group the map position is whole (the 4 steps of the previous group added
// up to the exact target), the smoothed lengths are not negative (each group takes them to 4
// x the group's absolute step plus their remainder mod 4), and neither exceeds the threshold
// unless the level is the top one (the level rose until it did not).
struct MarchState {
  float S, U, R;
  int32_t x, y;
  int64_t smoothX4, smoothY4, threshold4;
  int32_t scale, flat;
  int level;
};

constexpr int kChunk = 64;  // samples taken ahead of the painting
static_assert(kChunk % 4 == 0, "chunks hold whole groups of 4 iterations");

// The samples of one chunk: map position, level and scale of each, then where it reads and
// its line position.
struct Chunk {
  alignas(16) int32_t x[kChunk];
  alignas(16) int32_t y[kChunk];
  alignas(16) int32_t scale[kChunk];
  alignas(16) int32_t position[kChunk];
  alignas(16) int32_t index[kChunk];  // top-left texel in the pyramid
  alignas(16) int32_t frac[kChunk];   // fx * 128 in the low, fy * 4 in the high half
  alignas(4) int8_t level[kChunk];
  int count;   // samples in the chunk
  bool black;  // the horizon was passed after them
};

// The ceil of two quotients at once, saturated as ceilInt: the processor's conversion (under
// the round-up mode) gives the lowest value for NaN and overflow; overflow upwards becomes
// the highest value.
inline __m128i ceilQuotients(__m128 num, __m128 den) {
  __m128 q = _mm_div_ps(num, den);
  __m128i big = _mm_castps_si128(_mm_cmpge_ps(q, _mm_set1_ps(2147483648.0f)));
  return _mm_xor_si128(_mm_cvtps_epi32(q), big);
}

// (s, 2s, 3s, 4s).
inline __m128i ramp(int32_t s) {
  __m128i v = _mm_set1_epi32(s);
  v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
  return _mm_add_epi32(v, _mm_slli_si128(v, 8));
}

// Samples n .. n + 3 of a group whose map position starts at (x, y) and moves by (stepX,
// stepY) over its 4 iterations: x + floor(j * stepX / 4) for j = 1 .. 4, exact in 32 bits
// while |stepX| < 2^28.
inline void storeGroup(Chunk& c, int n, int32_t x, int32_t stepX, int32_t y, int32_t stepY, __m128i scales, int level) {
  _mm_store_si128(reinterpret_cast<__m128i*>(c.x + n), _mm_add_epi32(_mm_set1_epi32(x), _mm_srai_epi32(ramp(stepX), 2)));
  _mm_store_si128(reinterpret_cast<__m128i*>(c.y + n), _mm_add_epi32(_mm_set1_epi32(y), _mm_srai_epi32(ramp(stepY), 2)));
  _mm_store_si128(reinterpret_cast<__m128i*>(c.scale + n), scales);
  uint32_t levels = uint32_t(level) * 0x01010101u;  // one store: the positions read the levels as a word
  std::memcpy(c.level + n, &levels, 4);
}

// One group iteration by iteration, as the march defines it: the level may rise at any
// iteration and the horizon may be passed inside the group. Returns the samples stored.
int stepGroupSlowly(const Landscape& L, MarchState& m, Chunk& c, int n, int64_t stepX, int64_t stepY) {
  int64_t x4 = int64_t(m.x) * 4, y4 = int64_t(m.y) * 4;
  const int64_t smoothStepX = 4 * std::llabs(stepX) - m.smoothX4 / 4;
  const int64_t smoothStepY = 4 * std::llabs(stepY) - m.smoothY4 / 4;
  for (int j = 0; j < 4; j++) {
    if (j > 0 && m.scale <= 0) {
      c.black = true;
      return j;
    }
    m.scale = int32_t(uint32_t(m.scale) + uint32_t(L.q));
    x4 += stepX;
    y4 += stepY;
    m.smoothX4 += smoothStepX;
    m.smoothY4 += smoothStepY;
    while ((m.smoothX4 > m.threshold4 || m.smoothY4 > m.threshold4) && m.level < kLandscapeTopLevel) {
      m.level++;
      m.threshold4 *= 2;
    }
    c.x[n + j] = int32_t(x4 >> 2);
    c.y[n + j] = int32_t(y4 >> 2);
    c.scale[n + j] = m.scale;
    c.level[n + j] = int8_t(m.level);
  }
  m.x = int32_t(x4 >> 2);
  m.y = int32_t(y4 >> 2);
  return 4;
}

// Runs the state over up to kChunk iterations of flat ground, recording the sample positions.
// Stops early when the horizon is passed (scale <= 0 at the start of an iteration). Chunks
// start on the 4-iteration grid, so each group of 4 begins with a perspective division. The
// common group (the level cannot rise, the horizon is not reached, short steps) is stored at
// once; any other goes iteration by iteration.
void stepChunk(const Landscape& L, MarchState& state, Chunk& c) {
  MarchState m = state;  // in locals: the stores below must not be taken to alias it
  __m128 ground = _mm_setr_ps(m.S, m.U, m.R, 1.0f);
  const __m128 groundStep = _mm_setr_ps(4.0f * L.sS, 4.0f * L.sU, 4.0f * L.O, 0.0f);
  const int64_t q = L.q;
  const __m128i scaleRamp = ramp(L.q);  // wrapping, as the scale's steps
  constexpr int64_t kNarrow = int64_t(1) << 28;
  int n = 0;
  c.black = false;
  while (n < kChunk) {
    if (m.scale <= 0) {
      c.black = true;
      break;
    }
    // The exact map position 4 pixels on, (ceil(S / R), ceil(U / R)).
    __m128i target = ceilQuotients(ground, _mm_shuffle_ps(ground, ground, _MM_SHUFFLE(2, 2, 2, 2)));
    ground = _mm_add_ps(ground, groundStep);
    const int32_t tx = _mm_cvtsi128_si32(target), ty = _mm_cvtsi128_si32(_mm_shuffle_epi32(target, 1));
    const int64_t stepX = int64_t(tx) - m.x, stepY = int64_t(ty) - m.y;
    // Where the smoothed lengths end the group: 4 steps of (4 |step| - smoothed / 4) each.
    const int64_t endX = 16 * std::llabs(stepX) + (m.smoothX4 & 3), endY = 16 * std::llabs(stepY) + (m.smoothY4 & 3);
    // They move linearly from values within the threshold, so the level can only rise if one
    // ends the group above it.
    const bool mayRise = (endX > m.threshold4 || endY > m.threshold4) && m.level < kLandscapeTopLevel;
    const bool narrow = stepX > -kNarrow && stepX < kNarrow && stepY > -kNarrow && stepY < kNarrow;
    if (mayRise || !narrow || q > 0 || int64_t(m.scale) + 3 * q <= 0) {
      n += stepGroupSlowly(L, m, c, n, stepX, stepY);
      if (c.black) break;
      continue;
    }
    storeGroup(c, n, m.x, int32_t(stepX), m.y, int32_t(stepY), _mm_add_epi32(_mm_set1_epi32(m.scale), scaleRamp), m.level);
    n += 4;
    m.x = tx;
    m.y = ty;
    m.scale = int32_t(m.scale + 4 * q);
    m.smoothX4 = endX;
    m.smoothY4 = endY;
  }
  c.count = n;
  alignas(16) float g[4];
  _mm_store_ps(g, ground);
  m.S = g[0];
  m.U = g[1];
  m.R = g[2];
  state = m;
  state.flat += n;
}

// What the addressing of a level needs, four times over for the vector registers: the last
// positions before the level's last column and row (fx, fy are 0 beyond them), the level's
// first texel, and the shift counts of the level and of its row length.
struct alignas(16) LevelConstants {
  int32_t lastX[4], lastY[4], start[4];
  int64_t shift[2], rowShift[2];
  int32_t width;
};

constexpr std::array<LevelConstants, HEIGHT_FIELD_LEVELS> makeLevelConstants() {
  std::array<LevelConstants, HEIGHT_FIELD_LEVELS> t{};
  for (int s = 0; s < HEIGHT_FIELD_LEVELS; s++) {
    for (int j = 0; j < 4; j++) {
      t[s].lastX[j] = (0x20000 >> s) - 257;
      t[s].lastY[j] = (0x40000 >> s) - 257;
      t[s].start[j] = heightFieldLevelStart(s);
    }
    t[s].shift[0] = s;
    t[s].rowShift[0] = 9 - s;
    t[s].width = HEIGHT_FIELD_WIDTH >> s;
  }
  return t;
}

constexpr std::array<LevelConstants, HEIGHT_FIELD_LEVELS> kLevels = makeLevelConstants();

inline __m128i loadVector(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }

// Four samples at the same level: where they read, and their line positions from the altitude
// alone, bilinear in the sampler's fixed point (r0 = 64 t00 + ((t01 - t00) fx >> 2), value =
// (r0 >> 6) + ((r1 - r0) fy >> 14)), then flat + 3 + (altitude x (scale >> 16)) >> 9.
inline void positionsOfFour(const uint32_t* field, Chunk& c, int i, int level, __m128i flat3) {
  const __m128i X = _mm_load_si128(reinterpret_cast<const __m128i*>(c.x + i));
  const __m128i Y = _mm_load_si128(reinterpret_cast<const __m128i*>(c.y + i));
  const LevelConstants& lc = kLevels[level];
  const __m128i count = loadVector(lc.shift);
  // Mirrored tiling: a position in the second half of a tile reads the first half reversed.
  __m128i x = _mm_and_si128(_mm_xor_si128(X, _mm_srai_epi32(_mm_slli_epi32(X, 14), 31)), _mm_set1_epi32(0x1FFFF));
  __m128i y = _mm_and_si128(_mm_xor_si128(Y, _mm_srai_epi32(_mm_slli_epi32(Y, 13), 31)), _mm_set1_epi32(0x3FFFF));
  x = _mm_srl_epi32(x, count);
  y = _mm_srl_epi32(y, count);
  const __m128i lastX = loadVector(lc.lastX), lastY = loadVector(lc.lastY);
  const __m128i byteMask = _mm_set1_epi32(255);
  __m128i fx = _mm_andnot_si128(_mm_cmpgt_epi32(x, lastX), _mm_and_si128(x, byteMask));
  __m128i fy = _mm_andnot_si128(_mm_cmpgt_epi32(y, lastY), _mm_and_si128(y, byteMask));
  __m128i index = _mm_add_epi32(_mm_sll_epi32(_mm_srli_epi32(y, 8), loadVector(lc.rowShift)), _mm_srli_epi32(x, 8));
  index = _mm_add_epi32(index, loadVector(lc.start));
  _mm_store_si128(reinterpret_cast<__m128i*>(c.index + i), index);
  _mm_store_si128(reinterpret_cast<__m128i*>(c.frac + i), _mm_or_si128(_mm_slli_epi32(fx, 7), _mm_slli_epi32(fy, 18)));
  const int32_t* at = c.index + i;
  const int width = lc.width;
  auto pair = [field](int32_t p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(field + p)); };
  // Words (t00, t01) and (t10, t11) of each sample's altitude bytes, one sample per dword.
  __m128i top = _mm_packs_epi32(_mm_srli_epi32(_mm_unpacklo_epi64(pair(at[0]), pair(at[1])), 24),
                                _mm_srli_epi32(_mm_unpacklo_epi64(pair(at[2]), pair(at[3])), 24));
  __m128i bottom = _mm_packs_epi32(_mm_srli_epi32(_mm_unpacklo_epi64(pair(at[0] + width), pair(at[1] + width)), 24),
                                   _mm_srli_epi32(_mm_unpacklo_epi64(pair(at[2] + width), pair(at[3] + width)), 24));
  const __m128i lowWord = _mm_set1_epi32(0xFFFF);
  __m128i fxPair = _mm_sub_epi16(_mm_slli_epi32(fx, 16), fx);  // words (-fx, fx): madd gives fx (t01 - t00)
  __m128i r0 = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(top, lowWord), 6), _mm_srai_epi32(_mm_madd_epi16(top, fxPair), 2));
  __m128i r1 = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(bottom, lowWord), 6), _mm_srai_epi32(_mm_madd_epi16(bottom, fxPair), 2));
  __m128i lerp = _mm_srai_epi32(_mm_madd_epi16(_mm_and_si128(_mm_sub_epi32(r1, r0), lowWord), fy), 14);
  __m128i altitude = _mm_add_epi32(_mm_srai_epi32(r0, 6), lerp);
  const __m128i S = _mm_load_si128(reinterpret_cast<const __m128i*>(c.scale + i));
  __m128i s16 = _mm_and_si128(_mm_srai_epi32(S, 16), lowWord);
  __m128i offset = _mm_srai_epi32(_mm_madd_epi16(_mm_and_si128(altitude, lowWord), s16), 9);
  _mm_store_si128(reinterpret_cast<__m128i*>(c.position + i), _mm_add_epi32(flat3, offset));
}

// One sample by the plain sampler: where it reads and its line position.
inline void positionOfOne(const uint32_t* field, Chunk& c, int i, int32_t flat3) {
  TexelSpot at = texelSpot(c.x[i], c.y[i], c.level[i]);
  c.index[i] = at.index;
  c.frac[i] = at.fx128 | at.fy4 << 16;
  int32_t altitude = int16_t(_mm_extract_epi16(bilinearWords(field, at), 3));
  c.position[i] = flat3 + altitudeOffset(altitude, c.scale[i]);
}

// Where the samples of the chunk read and their line positions; flat is the flat-ground pixel
// before the first sample.
void positionChunk(const uint32_t* field, Chunk& c, int32_t flat) {
  int i = 0;
  for (; i + 4 <= c.count; i += 4) {
    if (c.level[i] == c.level[i + 3]) {
      __m128i flat3 = _mm_add_epi32(_mm_set1_epi32(flat + 4 + i), _mm_set_epi32(3, 2, 1, 0));
      positionsOfFour(field, c, i, c.level[i], flat3);
    } else {
      for (int j = i; j < i + 4; j++) positionOfOne(field, c, j, flat + 4 + j);
    }
  }
  for (; i < c.count; i++) positionOfOne(field, c, i, flat + 4 + i);
  for (; i % 4 != 0; i++) c.position[i] = INT32_MIN;  // the rest of the last group shows nothing
}

// Saturated colour and altitude words of a sample.
inline __m128i colourWords(const uint32_t* field, const TexelSpot& at) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi8(_mm_packus_epi16(bilinearWords(field, at), zero), zero);
}

// The colour a sample passes on as the previous one: its altitude word cleared.
inline __m128i withoutAltitude(__m128i words) { return _mm_and_si128(words, _mm_set_epi32(0, 0, 0x0000FFFF, -1)); }

inline TexelSpot spotOf(const Chunk& c, int i) {
  return {c.index[i], HEIGHT_FIELD_WIDTH >> c.level[i], c.frac[i] & 0xFFFF, c.frac[i] >> 16};
}

// Paints pixels k .. last of a line, interpolating from the previous sample (colour prev16 at
// line position prevPos) to the sample colour16 at line position p, in the painter's fixed point.
template <bool kCount>
inline void paintSpan(uint32_t* base, const int32_t* offsets, int k, int last, __m128i prev16, int32_t prevPos,
                      __m128i colour16, int32_t p) {
  const __m128i zero = _mm_setzero_si128();
  uint32_t recip = reciprocalTable[uint32_t(p - prevPos - 1) & (RECIPROCAL_COUNT - 1)].value;
  __m128i diff = _mm_slli_epi16(_mm_sub_epi16(colour16, prev16), 7);
  __m128i step16 = _mm_mulhi_epi16(diff, _mm_set1_epi16(int16_t(recip)));
  step16 = _mm_sub_epi16(step16, _mm_srai_epi16(step16, 15));
  __m128i st = _mm_srai_epi32(_mm_unpacklo_epi16(zero, step16), 16);
  int32_t n = k - prevPos;
  __m128i v;
  if (n < 32768) {
    // The first value by a 16 x 16 multiply-add, exact while the distance is below 2^15.
    v = _mm_add_epi32(_mm_slli_epi32(_mm_unpacklo_epi16(prev16, zero), 5),
                      _mm_madd_epi16(_mm_unpacklo_epi16(step16, zero), _mm_set1_epi32(n)));
  } else {
    alignas(16) int32_t s32[4], p32[4], v32[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(s32), st);
    _mm_store_si128(reinterpret_cast<__m128i*>(p32), _mm_unpacklo_epi16(prev16, zero));
    for (int c = 0; c < 4; c++) v32[c] = int32_t(uint32_t(p32[c] * 32) + uint32_t(n) * uint32_t(s32[c]));
    v = _mm_load_si128(reinterpret_cast<const __m128i*>(v32));
  }
  for (int i = k; i <= last; i++) {
    __m128i w = _mm_packs_epi32(_mm_srai_epi32(v, 5), v);
    putPixel<kCount>(base + offsets[i], uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(w, w))));
    v = _mm_add_epi32(v, st);
  }
}

// Larger of two vectors of signed words, lane by lane.
inline __m128i maxLanes(__m128i a, __m128i b) {
  __m128i greater = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b));
}

// Which samples of the chunk show, one bit each. A sample shows when its line position reaches
// the next unpainted pixel k, and k moves to one past every sample that shows, so the samples
// that show are those whose position exceeds k - 1 and every position before them in the
// chunk: a running maximum, four lanes at a time.
inline uint64_t visibleSamples(const Chunk& c, int k) {
  const __m128i lowest = _mm_cvtsi32_si128(INT32_MIN);  // lane 0 only
  const __m128i lowest2 = _mm_unpacklo_epi32(lowest, lowest);  // lanes 0 and 1
  __m128i carry = _mm_set1_epi32(k - 1);
  uint64_t mask = 0;
  for (int i = 0; i < c.count; i += 4) {
    __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(c.position + i));
    __m128i upTo = maxLanes(p, _mm_or_si128(_mm_slli_si128(p, 4), lowest));          // lanes j - 1, j
    upTo = maxLanes(upTo, _mm_or_si128(_mm_slli_si128(upTo, 8), lowest2));            // lanes 0 .. j
    __m128i before = maxLanes(_mm_or_si128(_mm_slli_si128(upTo, 4), lowest), carry);  // lanes 0 .. j - 1, k - 1
    mask |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(p, before)))) << i;
    carry = maxLanes(carry, _mm_shuffle_epi32(upTo, _MM_SHUFFLE(3, 3, 3, 3)));
  }
  return mask;
}

inline __m128i loadColour(const uint64_t& words) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&words)); }

// The march's state before its first iteration: the ground point of pixel k moved back by the
// first-hit search, and the flat-ground point of 4 pixels before that (flat is its pixel).
MarchState startMarch(const Landscape& L, const float dk[3]) {
  MarchState m;
  groundPoint(L, dk, m.S, m.U, m.R);
  int32_t back = firstHitBacktrack(L, dk, m.S, m.U, m.R);
  m.S -= float(back) * L.sS;
  m.U -= float(back) * L.sU;
  m.R -= float(back) * L.O;
  float r4 = m.R - 4.0f * L.O;
  m.scale = ceilInt(L.b * r4);
  m.x = ceilInt((m.S - 4.0f * L.sS) / r4);
  m.y = ceilInt((m.U - 4.0f * L.sU) / r4);
  m.level = 0;
  m.threshold4 = 4 * 6144;
  m.smoothX4 = m.smoothY4 = 0;
  m.flat = -back - 4;
  return m;
}

}  // namespace

// One march over `count` pixels whose first pixel has the ray dk: the state runs a chunk of
// samples ahead, their line positions come from the altitude alone, the samples that show are
// found as running maxima, and only they and the sample before each are coloured, all before
// the painting.

template <bool kCount>
void marchAhead(const Landscape& L, const float dk[3], uint32_t* base, const int32_t* offsets, int count) {
  MarchState m = startMarch(L, dk);
  // The previous sample (first the one at level 0 at the start): where it reads, its line
  // position, and its colour once it is needed.
  TexelSpot prevSpot = texelSpot(m.x, m.y, 0);
  bool prevColoured = false;
  __m128i prev16 = _mm_setzero_si128();
  int32_t prevPos = m.flat + 3 + altitudeOffset(int16_t(_mm_extract_epi16(bilinearWords(L.field, prevSpot), 3)), m.scale);
  if (prevPos > -1) prevPos = -1;
  int k = 0;
  Chunk c;
  for (;;) {
    int32_t flat = m.flat;
    stepChunk(L, m, c);
    positionChunk(L.field, c, flat);
    const uint64_t shows = visibleSamples(c, k);
    alignas(16) uint64_t colours[kChunk];  // saturated colour words of the samples that need one
    for (uint64_t need = shows | shows >> 1; need != 0; need &= need - 1) {
      const int i = __builtin_ctzll(need);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(colours + i), colourWords(L.field, spotOf(c, i)));
    }
    if ((shows & 1) != 0 && !prevColoured) prev16 = withoutAltitude(colourWords(L.field, prevSpot));
    for (uint64_t left = shows; left != 0; left &= left - 1) {
      const int i = __builtin_ctzll(left);
      const int32_t p = c.position[i];
      if (i > 0) {
        prevPos = c.position[i - 1];
        prev16 = withoutAltitude(loadColour(colours[i - 1]));
      }
      const __m128i colour16 = loadColour(colours[i]);
      const int last = p < count - 1 ? p : count - 1;
      paintSpan<kCount>(base, offsets, k, last, prev16, prevPos, colour16, p);
      if (p >= count - 1) return;
      k = p + 1;
      prev16 = withoutAltitude(colour16);
    }
    if (c.count > 0) {
      prevPos = c.position[c.count - 1];
      prevColoured = (shows >> (c.count - 1) & 1) != 0;
      if (!prevColoured) prevSpot = spotOf(c, c.count - 1);
    }
    if (c.black) {
      paintBlack<kCount>(base, offsets, k, count);
      return;
    }
  }
}

template void marchAhead<false>(const Landscape&, const float[3], uint32_t*, const int32_t*, int);
template void marchAhead<true>(const Landscape&, const float[3], uint32_t*, const int32_t*, int);
