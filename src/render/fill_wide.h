// The SSE2 span of every textured member: four pixels per step, held bit-equal to the
// one-pixel scalar span of fill_span.h (the pixel rules are the same; only the grouping
// differs).
//
// Groups of four start at the span start, so a 16-pixel perspective block holds exactly four
// groups. A block's coordinates are computed at its first group with a drawn pixel, from the
// first pixel whose depth passes (the skip rule); the lanes before that pixel failed the depth
// test and stay masked. A group with no drawn pixel costs the depth compare and the stepping;
// the others are stored with the mask (the failing lanes store back what they loaded). The last
// group of a span covers up to three pixels past its end, masked the same way: drawTextured
// hands a span whose last group would reach past the span's wideLimit to the scalar span.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "render/fill_span.h"

namespace fill {

// Four 32-bit values loaded through four indices.
template <class T>
inline __m128i gather4(const T* base, const uint32_t ix[4]) {
  return _mm_set_epi32(int32_t(base[ix[3]]), int32_t(base[ix[2]]), int32_t(base[ix[1]]), int32_t(base[ix[0]]));
}

// The per-lane values of a group that the block coordinates give.
struct GroupCoords {
  __m128i u, v, su4, sv4;     // 8.24 texture coordinates and their steps over four pixels
  __m128i mx, my, smx4, smy4; // projector map positions 16.16 (projected members)
};

// Texel colour words of four pixels, two pixels per register (palette and mip texels).
template <Texels TX>
inline void texelWords4(const TexContext& k, const uint32_t ix[4], __m128i& p01, __m128i& p23) {
  const uint64_t* palette = k.palette;
  if (TX == Texels::Mip) {
    // Two levels per texel, weighted, then doubled: the mip texel colour.
    const uint8_t* g0 = k.texels + ix[0] * 4;
    const uint8_t* g1 = k.texels + ix[1] * 4;
    const uint8_t* g2 = k.texels + ix[2] * 4;
    const uint8_t* g3 = k.texels + ix[3] * 4;
    const int la = k.levelA, lb = k.levelB;
    const __m128i wA = _mm_set1_epi16(k.weightA), wB = _mm_set1_epi16(k.weightB);
    __m128i a01 = _mm_set_epi64x(int64_t(palette[g1[la]]), int64_t(palette[g0[la]]));
    __m128i a23 = _mm_set_epi64x(int64_t(palette[g3[la]]), int64_t(palette[g2[la]]));
    __m128i b01 = _mm_set_epi64x(int64_t(palette[g1[lb]]), int64_t(palette[g0[lb]]));
    __m128i b23 = _mm_set_epi64x(int64_t(palette[g3[lb]]), int64_t(palette[g2[lb]]));
    p01 = _mm_add_epi16(_mm_mulhi_epi16(a01, wA), _mm_mulhi_epi16(b01, wB));
    p23 = _mm_add_epi16(_mm_mulhi_epi16(a23, wA), _mm_mulhi_epi16(b23, wB));
    p01 = _mm_add_epi16(p01, p01);
    p23 = _mm_add_epi16(p23, p23);
  } else {
    const uint8_t* texels = k.texels;
    p01 = _mm_set_epi64x(int64_t(palette[texels[ix[1]]]), int64_t(palette[texels[ix[0]]]));
    p23 = _mm_set_epi64x(int64_t(palette[texels[ix[3]]]), int64_t(palette[texels[ix[2]]]));
  }
}

// The projector samples of four pixels, bytes blue, green, red, 0 per lane: each the bilinear
// blend of the four map pixels around the pixel's position with 8-bit weights, 0 outside the
// map (as projectorSample). The 32-bit sums are built from 16-bit products: the row blends
// top and bottom (at most 65280) are split into high and low bytes for the second blend.
inline __m128i projectorSample4(const uint32_t* map, __m128i mx, __m128i my) {
  const __m128i byte = _mm_set1_epi32(255), w256 = _mm_set1_epi32(256);
  __m128i index = _mm_add_epi32(_mm_slli_epi32(_mm_srai_epi32(my, 16), 8), _mm_srai_epi32(mx, 16));
  __m128i inside = _mm_cmpeq_epi32(_mm_srli_epi32(index, 16), _mm_setzero_si128());
  alignas(16) uint32_t ix[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(ix), _mm_and_si128(index, inside));
  __m128i p00 = gather4(map, ix), p10 = gather4(map + 1, ix), p01 = gather4(map + 256, ix),
          p11 = gather4(map + 257, ix);
  __m128i fx = _mm_and_si128(_mm_srai_epi32(mx, 8), byte), fy = _mm_and_si128(_mm_srai_epi32(my, 8), byte);
  __m128i wx = _mm_or_si128(_mm_sub_epi32(w256, fx), _mm_slli_epi32(fx, 16));
  __m128i wy = _mm_or_si128(_mm_sub_epi32(w256, fy), _mm_slli_epi32(fy, 16));
  __m128i out = _mm_setzero_si128();
  for (int w = 0; w < 3; w++) {
    const int sh = 8 * w;
    auto channel = [&](__m128i p) { return _mm_and_si128(_mm_srli_epi32(p, sh), byte); };
    __m128i top = _mm_madd_epi16(_mm_or_si128(channel(p00), _mm_slli_epi32(channel(p10), 16)), wx);
    __m128i bottom = _mm_madd_epi16(_mm_or_si128(channel(p01), _mm_slli_epi32(channel(p11), 16)), wx);
    __m128i high = _mm_madd_epi16(_mm_or_si128(_mm_srli_epi32(top, 8), _mm_slli_epi32(_mm_srli_epi32(bottom, 8), 16)), wy);
    __m128i low = _mm_madd_epi16(_mm_or_si128(_mm_and_si128(top, byte), _mm_slli_epi32(_mm_and_si128(bottom, byte), 16)), wy);
    __m128i value = _mm_srli_epi32(_mm_add_epi32(_mm_slli_epi32(high, 8), low), 16);
    out = _mm_or_si128(out, _mm_slli_epi32(value, sh));
  }
  return _mm_and_si128(out, inside);
}

// The projector's light of four pixels as colour words, two pixels per register: the sample
// times 64 plus a quarter of the shade.
inline void projectorLight4(const TexContext& k, const GroupCoords& gc, __m128i c01, __m128i c23, __m128i& l01,
                            __m128i& l23) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sample = projectorSample4(k.projector, gc.mx, gc.my);
  l01 = _mm_adds_epi16(_mm_srli_epi16(c01, 2), _mm_slli_epi16(_mm_unpacklo_epi8(sample, zero), 6));
  l23 = _mm_adds_epi16(_mm_srli_epi16(c23, 2), _mm_slli_epi16(_mm_unpackhi_epi8(sample, zero), 6));
}

// The highlight texels of four pixels (fourth byte cleared), at the highlight coordinates
// moved by the bump table when the member has one.
template <Combine CB>
inline __m128i highlight4(const TexContext& k, __m128i eu, __m128i ev, const uint32_t ix[4]) {
  const __m128i byte = _mm_set1_epi32(255);
  __m128i u = _mm_and_si128(_mm_srli_epi32(eu, 16), byte);
  __m128i v = _mm_and_si128(_mm_srli_epi32(ev, 16), byte);
  if (CB == Combine::BumpHighlight) {
    __m128i b = gather4(k.bump, ix);
    u = _mm_and_si128(_mm_add_epi32(u, _mm_and_si128(b, byte)), byte);
    v = _mm_and_si128(_mm_add_epi32(v, _mm_and_si128(_mm_srli_epi32(b, 8), byte)), byte);
  }
  alignas(16) uint32_t hx[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(hx), _mm_or_si128(_mm_slli_epi32(v, 8), u));
  return _mm_and_si128(gather4(k.highlight, hx), _mm_set1_epi32(0x00FFFFFF));
}

// Four drawn pixels of a member (bytes blue, green, red, 0); pass loses the lanes a cut-out
// leaves alone.
template <Texels TX, Combine CB>
inline __m128i pixels4(const TexContext& k, const GroupCoords& gc, const uint32_t ix[4], __m128i c01, __m128i c23,
                       __m128i eu, __m128i ev, __m128i dst, __m128i& pass) {
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  const __m128i zero = _mm_setzero_si128();
  if (CB == Combine::Black) {
    __m128i t = _mm_set_epi32(k.texels[ix[3]], k.texels[ix[2]], k.texels[ix[1]], k.texels[ix[0]]);
    pass = _mm_andnot_si128(_mm_cmpeq_epi32(t, zero), pass);
    return zero;
  }
  __m128i px;
  if (CB == Combine::MapAdd) {
    __m128i m = _mm_and_si128(gather4(k.map, ix), rgb);
    px = _mm_packus_epi16(_mm_add_epi16(_mm_srli_epi16(c01, 8), _mm_unpacklo_epi8(m, zero)),
                          _mm_add_epi16(_mm_srli_epi16(c23, 8), _mm_unpackhi_epi8(m, zero)));
  } else {
    __m128i p01, p23;
    texelWords4<TX>(k, ix, p01, p23);
    if (CB == Combine::Projected) {
      __m128i l01, l23;
      projectorLight4(k, gc, c01, c23, l01, l23);
      px = _mm_packus_epi16(_mm_mulhi_epi16(l01, _mm_add_epi16(p01, p01)), _mm_mulhi_epi16(l23, _mm_add_epi16(p23, p23)));
    } else {
      px = _mm_packus_epi16(_mm_mulhi_epi16(_mm_srli_epi16(c01, 1), p01), _mm_mulhi_epi16(_mm_srli_epi16(c23, 1), p23));
    }
  }
  __m128i d = _mm_and_si128(dst, rgb);
  if (CB == Combine::Add) {
    px = _mm_adds_epu8(px, d);
  } else if (CB == Combine::Quarter || CB == Combine::QuarterHighlight) {
    // (texture pixel + 3 * destination) / 4 per channel.
    __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(px, zero), _mm_add_epi16(dlo, _mm_add_epi16(dlo, dlo)));
    __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(px, zero), _mm_add_epi16(dhi, _mm_add_epi16(dhi, dhi)));
    px = _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2));
  } else if (CB == Combine::Blend) {
    // The destination keeps k/256 of itself.
    const __m128i kw = _mm_set1_epi16(k.k128);
    __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    __m128i lo = _mm_adds_epu16(_mm_unpacklo_epi8(px, zero), _mm_mulhi_epi16(_mm_add_epi16(dlo, dlo), kw));
    __m128i hi = _mm_adds_epu16(_mm_unpackhi_epi8(px, zero), _mm_mulhi_epi16(_mm_add_epi16(dhi, dhi), kw));
    px = _mm_packus_epi16(lo, hi);
  }
  if (usesEnv(CB)) px = _mm_adds_epu8(px, highlight4<CB>(k, eu, ev, ix));
  return px;
}

// The block coordinates of the group at span pixel j, whose block starts at pixel j & ~15 and
// whose first passing pixel is first (span-relative). ends holds the block's 16.16 coordinates
// u0, v0 at its start and u1, v1 sixteen pixels on (projected members compute theirs here).
template <int NQ>
inline void groupCoords(const float* q, const float* q16, int j, int first, const int32_t ends[4], GroupCoords& gc) {
  const int blockStart = j & ~15;
  uint32_t su, sv, u, v;
  if (NQ == 6) {
    BlockCoords b;
    blockCoords<6>(q, q16, first - blockStart, b);
    su = b.su;
    sv = b.sv;
    u = b.u;
    v = b.v;
    // Lane 0 of this group lies (first - j) pixels before the first passing one.
    uint32_t back = uint32_t(first - j);
    uint32_t mx = uint32_t(b.mx) - back * uint32_t(b.smx), my = uint32_t(b.my) - back * uint32_t(b.smy);
    uint32_t smx = uint32_t(b.smx), smy = uint32_t(b.smy);
    gc.mx = _mm_add_epi32(_mm_set1_epi32(int32_t(mx)), _mm_set_epi32(int32_t(smx * 3), int32_t(smx * 2), int32_t(smx), 0));
    gc.my = _mm_add_epi32(_mm_set1_epi32(int32_t(my)), _mm_set_epi32(int32_t(smy * 3), int32_t(smy * 2), int32_t(smy), 0));
    gc.smx4 = _mm_set1_epi32(int32_t(smx * 4));
    gc.smy4 = _mm_set1_epi32(int32_t(smy * 4));
  } else {
    su = (uint32_t(ends[2]) - uint32_t(ends[0])) << 4;
    sv = (uint32_t(ends[3]) - uint32_t(ends[1])) << 4;
    // Skipped pixels advance by the upper half of the step only.
    uint32_t skipped = uint32_t(first - blockStart);
    u = (uint32_t(ends[0]) << 8) + skipped * (su & 0xFFFF0000u);
    v = (uint32_t(ends[1]) << 8) + skipped * (sv & 0xFFFF0000u);
  }
  uint32_t back = uint32_t(first - j);
  u -= back * su;
  v -= back * sv;
  gc.u = _mm_add_epi32(_mm_set1_epi32(int32_t(u)), _mm_set_epi32(int32_t(su * 3), int32_t(su * 2), int32_t(su), 0));
  gc.v = _mm_add_epi32(_mm_set1_epi32(int32_t(v)), _mm_set_epi32(int32_t(sv * 3), int32_t(sv * 2), int32_t(sv), 0));
  gc.su4 = _mm_set1_epi32(int32_t(su * 4));
  gc.sv4 = _mm_set1_epi32(int32_t(sv * 4));
}

// One span of a textured member, four pixels per step (the hot loop; kept whole for speed).
template <Texels TX, Combine CB>
void texturedSpanWide(const TexContext& k, const Span& s, const Gradients& g, const float* q16, uint32_t* colour,
                      uint32_t* depth) {
  constexpr int NQ = perspectiveCount(CB);
  const __m128i bias = _mm_set1_epi32(int32_t(g.bias));
  const __m128i dz4 = _mm_set1_epi32(int32_t(g.dz * 4));
  const __m128i dc1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g.dc));
  const __m128i dc = _mm_unpacklo_epi64(dc1, dc1);
  const __m128i dc4 = _mm_slli_epi16(dc, 2);
  const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
  __m128i zv = _mm_add_epi32(_mm_set1_epi32(int32_t(s.z)), _mm_load_si128(reinterpret_cast<const __m128i*>(g.dzLanes)));
  const __m128i c1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.c));
  __m128i c01 = _mm_unpacklo_epi64(c1, _mm_add_epi16(c1, dc1));
  __m128i c23 = _mm_add_epi16(c01, _mm_add_epi16(dc, dc));
  // Highlight coordinates per lane (16.16, stepped like the colour: from the span start).
  __m128i eu = _mm_setzero_si128(), ev = eu, de4u = eu, de4v = eu;
  if (usesEnv(CB)) {
    uint32_t du = uint32_t(g.de[0]), dv = uint32_t(g.de[1]);
    eu = _mm_add_epi32(_mm_set1_epi32(s.e[0]), _mm_set_epi32(int32_t(du * 3), int32_t(du * 2), int32_t(du), 0));
    ev = _mm_add_epi32(_mm_set1_epi32(s.e[1]), _mm_set_epi32(int32_t(dv * 3), int32_t(dv * 2), int32_t(dv), 0));
    de4u = _mm_set1_epi32(int32_t(du * 4));
    de4v = _mm_set1_epi32(int32_t(dv * 4));
  }
  float q[NQ];
  for (int i = 0; i < NQ; i++) q[i] = s.q[i];
  bool known = false;
  // Block start and end coordinates, computed when the block starts whatever its pixels' depth
  // (the rasteriser computed the first block's): the division then runs while the depth values
  // load. The start of a block is the end of the previous one (the same float expression, so
  // the same bits).
  alignas(16) int32_t ends[4] = {0, 0, 0, 0};
  auto nextBlockEnds = [&]() {
    float iz1 = q[2] + q16[2];
    __m128i e = _mm_cvtps_epi32(_mm_mul_ps(_mm_div_ps(_mm_set_ps(0, 0, q[1] + q16[1], q[0] + q16[0]), _mm_set1_ps(iz1)),
                                           _mm_set1_ps(65536.0f)));
    ends[0] = ends[2];
    ends[1] = ends[3];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ends + 2), e);
  };
  if (NQ == 3) _mm_store_si128(reinterpret_cast<__m128i*>(ends), _mm_load_si128(reinterpret_cast<const __m128i*>(s.ends)));
  GroupCoords gc;
  gc.u = gc.v = gc.su4 = gc.sv4 = gc.mx = gc.my = gc.smx4 = gc.smy4 = _mm_setzero_si128();
  alignas(16) uint32_t ix[4];
  const int n = s.n;  // a local: the stores could otherwise alias the span record
  // One group at span pixel j; live masks the lanes past the end of the span (last group only).
  auto group = [&](int j, __m128i live) __attribute__((always_inline)) {
    if ((j & 15) == 0 && j) {
      for (int i = 0; i < NQ; i++) q[i] += q16[i];
      if (NQ == 3) nextBlockEnds();
      known = false;
    }
    uint32_t* dp = depth + j;
    uint32_t* cp = colour + j;
    __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
    __m128i pass = _mm_and_si128(_mm_cmpgt_epi32(_mm_xor_si128(zv, bias), _mm_xor_si128(stored, bias)), live);
    int mask = _mm_movemask_ps(_mm_castsi128_ps(pass));
    if (mask) {
      if (!known) {
        groupCoords<NQ>(q, q16, j, j + __builtin_ctz(unsigned(mask)), ends, gc);
        known = true;
      }
      _mm_store_si128(reinterpret_cast<__m128i*>(ix),
                      _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(gc.v, 24), 8), _mm_srli_epi32(gc.u, 24)));
      if (CB == Combine::Plain && mask == 15) {
        // Every pixel drawn and the destination not needed: plain stores (long visible runs).
        __m128i px = pixels4<TX, CB>(k, gc, ix, c01, c23, eu, ev, _mm_setzero_si128(), pass);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cp), px);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), zv);
      } else {
        __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cp));
        __m128i px = pixels4<TX, CB>(k, gc, ix, c01, c23, eu, ev, dst, pass);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cp), _mm_or_si128(_mm_and_si128(pass, px), _mm_andnot_si128(pass, dst)));
        if (writesDepth(CB))
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm_or_si128(_mm_and_si128(pass, zv), _mm_andnot_si128(pass, stored)));
      }
    }
    if (known) {
      gc.u = _mm_add_epi32(gc.u, gc.su4);
      gc.v = _mm_add_epi32(gc.v, gc.sv4);
      if (NQ == 6) {
        gc.mx = _mm_add_epi32(gc.mx, gc.smx4);
        gc.my = _mm_add_epi32(gc.my, gc.smy4);
      }
    }
    if (usesEnv(CB)) {
      eu = _mm_add_epi32(eu, de4u);
      ev = _mm_add_epi32(ev, de4v);
    }
    zv = _mm_add_epi32(zv, dz4);
    c01 = _mm_add_epi16(c01, dc4);
    c23 = _mm_add_epi16(c23, dc4);
  };
  const int last = (n - 1) & ~3;
  for (int j = 0; j < last; j += 4) group(j, _mm_set1_epi32(-1));
  group(last, _mm_cmpgt_epi32(_mm_set1_epi32(n - last), lanes));
}

// A textured member drawn with the four-pixel span (SIMD) or the scalar span.
template <Texels TX, Combine CB, bool SIMD>
inline void drawTextured(const TexContext& k, const TransformedVertex* const v[3], const float* colourScale,
                         float shadeScale) {
  texturedTriangle<CB>(v, colourScale, shadeScale,
                       [&](const Span& s, const Gradients& g, const float* q16, uint32_t* colour, uint32_t* depth) {
                         if (SIMD && s.offset + s.n <= s.wideLimit) texturedSpanWide<TX, CB>(k, s, g, q16, colour, depth);
                         else texturedSpan<TX, CB>(k, s, g, q16, colour, depth);
                       });
}

}  // namespace fill
