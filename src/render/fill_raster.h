// The frame shared by every filler: vertex order, edge set-up with prestep, 16.16 edges, ceil
// rows and spans, and the fixed-point forms of colour (8.8 words), depth stamps and highlight
// coordinates. A filler supplies the per-span work as a functor.
#pragma once
#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "render/fill_rows.h"
#include "render/render_context.h"

namespace fill {

// The renderer runs with round-toward-plus-infinity, so this conversion is a ceil.
inline int32_t roundUp(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }

// An edge's 16.16 position stepped by its slope, wrapping as the machine's add does. An edge
// steeper than 32767 pixels a row (a corner a hair above a row boundary) spans no more than
// one row, so the step after its last row can leave the range: the wrapped value is never
// drawn with, and the add must not be an overflow.
inline int32_t stepEdge(int32_t x, int32_t dx) { return int32_t(uint32_t(x) + uint32_t(dx)); }
inline int64_t roundUp64(float x) { return _mm_cvtss_si64(_mm_set_ss(x)); }

constexpr float kDepthScale = 4194304.0f;  // 2^22
constexpr float kEdgeScale = 65536.0f;

// One corner as the set-up reads it. Attributes: 0-2 colour (blue, green, red), 3 invZ, then
// NQ perspective values (u/z, v/z, 1/z, projector x/z, y/z, z/z), then envU, envV.
constexpr int kMaxAttributes = 12;
struct Corner {
  float x, y;
  float a[kMaxAttributes];
};

// Per-pixel steps of a triangle, in the forms the span loops use.
struct Gradients {
  alignas(16) uint32_t dzLanes[4];  // 0, dz, 2 dz, 3 dz: the four stamps of a group
  uint32_t dz;          // depth stamp per pixel
  alignas(8) uint16_t dc[4];  // colour words per pixel (fourth word 0)
  float dq[6];          // perspective values per pixel
  int32_t de[2];        // highlight coordinates per pixel, 16.16
  uint32_t bias;        // 0 on even parity, 0x80000000 on odd: xor before a signed compare
  uint32_t parityBit;   // bit 31 on odd parity
};

// The left-edge values at the first pixel of a span.
struct Span {
  int32_t offset;       // y * width + first pixel
  int32_t n;            // pixel count, at least 1
  uint32_t z;           // depth stamp, parity bit included (no horizontal prestep)
  alignas(8) uint16_t c[4];  // colour words (no horizontal prestep), fourth word 0
  float q[6];           // perspective values, prestepped to the first pixel centre column
  int32_t e[2];         // highlight coordinates, 16.16 (no horizontal prestep)
  // Spans with three perspective values (u/z, v/z, 1/z): the 16.16 coordinates u0, v0 at the
  // first pixel and u1, v1 sixteen pixels on, the ends of the span's first block.
  alignas(16) int32_t ends[4];
  // The four-pixel spans may read and store back up to three pixels past a span's end: they
  // do so only while offset + n <= wideLimit (the end of the buffer, or of the run of rows the
  // drawing thread owns, less three pixels); other spans go to the one-pixel span.
  int32_t wideLimit;
};

// The per-object inputs of the triangle being drawn.
inline float objectDissolve() {
  return fillThread.inputs ? fillThread.inputs->objectDissolve : renderContext.objectDissolve;
}
inline const uint32_t* receiversMap() {
  return fillThread.inputs ? fillThread.inputs->receiversMap : renderContext.receiversMap;
}
inline const uint32_t* highlightMap() {
  return fillThread.inputs ? fillThread.inputs->highlightMap : renderContext.highlightMap;
}

// A stamp passes when greater than the stored one: signed on even parity, unsigned on odd.
inline bool depthPasses(uint32_t z, uint32_t stored, uint32_t bias) {
  return int32_t(z ^ bias) > int32_t(stored ^ bias);
}

template <int NQ, bool ENV>
struct EdgeState {
  static constexpr int NA = 4 + NQ + (ENV ? 2 : 0);
  int32_t x, dx;
  // Colour words c0, c1, c2, 0 and their steps, stepped as four 16-bit lanes (one register:
  // stepping three separate words in memory stalled on partial store forwarding).
  __m128i c, dc;
  uint32_t z, dz;
  float q[NQ > 0 ? NQ : 1], dq[NQ > 0 ? NQ : 1];
  int32_t e[2], de[2];

  // Starts the edge at corner p, f rows below it, with the edge's slopes per row.
  void start(const Corner& p, float f, float sx, const float* s, uint32_t parityBit) {
    x = roundUp((p.x + f * sx) * kEdgeScale);
    dx = roundUp(sx * kEdgeScale);
    uint64_t words = 0, steps = 0;
    for (int k = 0; k < 3; k++) {
      words |= uint64_t(uint16_t(roundUp((p.a[k] + f * s[k]) * 256.0f))) << (16 * k);
      steps |= uint64_t(uint16_t(roundUp(s[k] * 256.0f))) << (16 * k);
    }
    c = _mm_cvtsi64_si128(int64_t(words));
    dc = _mm_cvtsi64_si128(int64_t(steps));
    z = uint32_t(roundUp((p.a[3] + f * s[3]) * kDepthScale)) + parityBit;
    dz = uint32_t(roundUp(s[3] * kDepthScale));
    for (int k = 0; k < NQ; k++) {
      q[k] = p.a[4 + k] + f * s[4 + k];
      dq[k] = s[4 + k];
    }
    if (ENV) {
      for (int k = 0; k < 2; k++) {
        e[k] = roundUp((p.a[4 + NQ + k] + f * s[4 + NQ + k]) * kEdgeScale);
        de[k] = roundUp(s[4 + NQ + k] * kEdgeScale);
      }
    }
  }
  void startX(const Corner& p, float f, float sx) {
    x = roundUp((p.x + f * sx) * kEdgeScale);
    dx = roundUp(sx * kEdgeScale);
  }
  void step() {
    x = stepEdge(x, dx);
    c = _mm_add_epi16(c, dc);
    z += dz;
    for (int k = 0; k < NQ; k++) q[k] += dq[k];
    if (ENV) {
      e[0] = stepEdge(e[0], de[0]);
      e[1] = stepEdge(e[1], de[1]);
    }
  }
};

// Whether all three corners lie in the target, [-0.5, width] x [-0.5, height]: every row and span
// then lies in it (rows and spans start at the corners' values rounded up). Clipped and projected
// corners lie within [0, width - 0.25] x [0, height - 0.25] up to the rounding of the projection;
// a corner outside, infinite or not a number comes from a point the vertex stage cannot
// represent (a coordinate near the float range loses all precision in the clip), and the
// triangle is dropped whole.
inline bool cornersInTarget(const Corner& a, const Corner& b, const Corner& c) {
  const RenderContext& rc = renderContext;
  const float lo = -0.5f, maxX = float(rc.width), maxY = float(rc.height);
  // Written so that a value that is not a number fails.
  return a.x >= lo && a.x <= maxX && b.x >= lo && b.x <= maxX && c.x >= lo && c.x <= maxX && a.y >= lo &&
         a.y <= maxY && b.y >= lo && b.y <= maxY && c.y >= lo && c.y <= maxY;
}

// Rasterises the triangle: fills g, then calls span(const Span&) for every row with pixels.
// Returns without calling span when the triangle covers no row, has no area or has a corner
// outside the target. (Set-up and row loop stay in one routine: this is the per-triangle hot
// path of every filler.)
template <int NQ, bool ENV, class SpanFn>
inline void rasterTriangle(const Corner* a, const Corner* b, const Corner* c, Gradients& g, SpanFn&& span) {
  using Edge = EdgeState<NQ, ENV>;
  constexpr int NA = Edge::NA;
  if (!cornersInTarget(*a, *b, *c)) return;
  // Sort by screen y; equal values swap.
  if (a->y >= b->y) std::swap(a, b);
  if (a->y >= c->y) std::swap(a, c);
  if (b->y >= c->y) std::swap(b, c);
  int32_t yA = roundUp(a->y), yB = roundUp(b->y), yC = roundUp(c->y);
  if (yA >= yC) return;
  // A thread drawing a band of rows skips a triangle that has none of them.
  const FillRows* rows = fillThread.rows;
  if (rows && (yC <= rows->first || yA >= rows->last)) return;
  float dyAB = b->y - a->y, dyAC = c->y - a->y, dyBC = c->y - b->y;
  float rAB = 1.0f / dyAB, rAC = 1.0f / dyAC, rBC = 1.0f / dyBC;
  float sxAB = (b->x - a->x) * rAB, sxAC = (c->x - a->x) * rAC, sxBC = (c->x - b->x) * rBC;
  float width = dyAB * sxAC + a->x - b->x;
  if (width == 0.0f || std::isnan(width)) return;
  const RenderContext& rc = renderContext;
  float sAB[NA], sAC[NA], sBC[NA], sX[NA];
  for (int k = 0; k < NA; k++) {
    sAB[k] = (b->a[k] - a->a[k]) * rAB;
    sAC[k] = (c->a[k] - a->a[k]) * rAC;
    sBC[k] = (c->a[k] - b->a[k]) * rBC;
    sX[k] = (dyAB * sAC[k] + a->a[k] - b->a[k]) / width;
  }
  g.parityBit = rc.depthParity ? 0x80000000u : 0u;
  g.bias = g.parityBit;
  g.dz = uint32_t(roundUp(sX[3] * kDepthScale));
  // The lanes and colour steps in single stores, for the same reason as the span's words below.
  _mm_store_si128(reinterpret_cast<__m128i*>(g.dzLanes), _mm_set_epi32(int32_t(g.dz * 3), int32_t(g.dz * 2), int32_t(g.dz), 0));
  uint64_t steps = 0;
  for (int k = 0; k < 3; k++) steps |= uint64_t(uint16_t(roundUp(sX[k] * 256.0f))) << (16 * k);
  std::memcpy(g.dc, &steps, 8);
  for (int k = 0; k < NQ; k++) g.dq[k] = sX[4 + k];
  g.de[0] = g.de[1] = 0;
  if (ENV)
    for (int k = 0; k < 2; k++) g.de[k] = roundUp(sX[4 + NQ + k] * kEdgeScale);

  // The left edge carries the attributes; the right edge only x.
  bool leftIsAB = !std::signbit(width);
  Edge left, right;
  float fA = float(yA) - a->y;
  if (leftIsAB) {
    left.start(*a, fA, sxAB, sAB, g.parityBit);
    right.startX(*a, fA, sxAC);
  } else {
    left.start(*a, fA, sxAC, sAC, g.parityBit);
    right.startX(*a, fA, sxAB);
  }
  const int32_t width32 = rc.width;
  const uint32_t* depthBase = rc.depthTarget;
  const uint32_t* colourBase = rc.colourTarget;
  // Perspective spans are handed on one row late: the next row's record, with the division for
  // its first block, is built before the previous row's pixels are drawn, so the division runs
  // alongside them instead of at the head of the span. (Rows never share pixels; the order is
  // kept.) Other spans go out at once.
  Span spans[2];
  for (Span& s : spans) {
    s.c[3] = 0;
    s.e[0] = s.e[1] = 0;
  }
  const int32_t fullLimit = width32 * rc.height - 3;
  int current = 0;
  bool pending = false;
  float q16[NQ > 0 ? NQ : 1];
  for (int k = 0; k < NQ; k++) q16[k] = g.dq[k] * 16.0f;
  // One row's span; limit is the span's wideLimit.
  auto row = [&](int32_t y, int32_t limit) __attribute__((always_inline)) {
    int32_t xl = (left.x + 0xFFFF) >> 16;
    int32_t xr = (right.x + 0xFFFF) >> 16;
    // Start fetching the buffers two rows ahead, at the row's start, 16 pixels on (a span of
    // 20-40 pixels often touches a middle line) and its end: small triangles are bound by
    // these misses. (Measured at 1920x1080: two rows ahead with the middle line beat three
    // rows, five rows, and no middle line.)
    int32_t ahead = (y + 2) * width32 + xl;
    int32_t aheadEnd = (y + 2) * width32 + xr;
    _mm_prefetch(reinterpret_cast<const char*>(depthBase + ahead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(colourBase + ahead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(depthBase + ahead + 16), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(colourBase + ahead + 16), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(depthBase + aheadEnd), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(colourBase + aheadEnd), _MM_HINT_T0);
    if (xr > xl) {
      Span& s = spans[current];
      s.wideLimit = limit;
      s.offset = y * width32 + xl;
      s.n = xr - xl;
      s.z = left.z;
      // One 8-byte store: the spans load the colour words as one 8-byte value, and a load
      // that spans several smaller stores cannot be forwarded from them (a stall per span).
      _mm_storel_epi64(reinterpret_cast<__m128i*>(s.c), left.c);
      if (NQ > 0) {
        float frac = float(int32_t(uint32_t(xl) << 16) - left.x) * (1.0f / 65536.0f);
        for (int k = 0; k < NQ; k++) s.q[k] = left.q[k] + frac * g.dq[k];
      }
      if (NQ == 3) {
        float iz1 = s.q[2] + q16[2];
        __m128i e = _mm_cvtps_epi32(_mm_mul_ps(_mm_div_ps(_mm_set_ps(s.q[1] + q16[1], s.q[0] + q16[0], s.q[1], s.q[0]),
                                                          _mm_set_ps(iz1, iz1, s.q[2], s.q[2])),
                                               _mm_set1_ps(65536.0f)));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.ends), e);
      }
      if (ENV) {
        s.e[0] = left.e[0];
        s.e[1] = left.e[1];
      }
      if (NQ != 3) {
        span(s);
      } else {
        if (pending) span(spans[current ^ 1]);
        pending = true;
        current ^= 1;
      }
    }
  };
  for (int half = 0; half < 2; half++) {
    int32_t yEnd = half == 0 ? yB : yC;
    int32_t y = half == 0 ? yA : yB;
    if (half == 1) {
      if (yB >= yC || (rows && yB >= rows->last)) break;
      float fB = float(yB) - b->y;
      if (leftIsAB) left.start(*b, fB, sxBC, sBC, g.parityBit);
      else right.startX(*b, fB, sxBC);
    }
    if (!rows) {
      for (; y < yEnd; y++) {
        row(y, fullLimit);
        left.step();
        right.x = stepEdge(right.x, right.dx);
      }
    } else {
      // Rows above the band are stepped through, not jumped over: the float attributes then
      // hold the same bits as on one thread. Four-pixel groups stay inside the band.
      const int32_t first = rows->first, last = rows->last, limit = last * width32 - 3;
      for (; y < yEnd && y < last; y++) {
        if (y >= first) row(y, limit);
        left.step();
        right.x = stepEdge(right.x, right.dx);
      }
    }
  }
  if (pending) span(spans[current ^ 1]);
}

// Corner colour words in blue, green, red order from an r, g, b triple.
inline void setColour(Corner& c, const float* rgb, float r, float gr, float b) {
  c.a[0] = rgb[2] * b;
  c.a[1] = rgb[1] * gr;
  c.a[2] = rgb[0] * r;
}

}  // namespace fill
