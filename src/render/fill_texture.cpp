// The 8-bit textured members without highlight or projector: texture, texture-add, quarter,
// cut-out, and map-add with its 32-bit render map.
#include <emmintrin.h>

#include "render/fill_local.h"
#include "render/fill_span.h"

namespace fill {

// The span of the plain, add and quarter texture members and of mip-texture and mip-add, four pixels per step: four stamps
// compared at once, four texel indices from the 8.24 coordinates, two pixels' colour words per
// register. Groups of four start at the span start,
// so the 16-pixel blocks hold exactly four groups; the lanes before the first passing pixel of
// a block failed the depth test and stay masked. Hidden groups cost the compare and the
// stepping only. (One routine: splitting the group loop costs speed.)
template <Texels TX, Combine CB>
void textureSpanWideOf(const TexContext& k, const Span& s, const Gradients& g, const float* q16, uint32_t* colour,
                       uint32_t* depth) {
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i wA = _mm_set1_epi16(k.weightA), wB = _mm_set1_epi16(k.weightB);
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
  float q[3] = {s.q[0], s.q[1], s.q[2]};
  // Block end coordinates of the previous block, when it computed them: they are this block's
  // start coordinates.
  bool endKnown = false;
  int32_t uEnd = 0, vEnd = 0;
  __m128i uu = _mm_setzero_si128(), vv = _mm_setzero_si128(), su4 = uu, sv4 = uu;
  bool known = false;
  alignas(16) uint32_t dTail[4], cTail[4], ix[4];
  // Locals: the stores through colour and depth could otherwise alias the span record.
  const int n = s.n;
  const uint8_t* texels = k.texels;
  const uint64_t* palette = k.palette;
  for (int j = 0; j < n; j += 4) {
    if ((j & 15) == 0) {
      if (j) {
        for (int i = 0; i < 3; i++) q[i] += q16[i];
        endKnown = known;
      }
      known = false;
    }
    int rest = n - j;
    uint32_t* dp = depth + j;
    uint32_t* cp = colour + j;
    if (rest < 4) {
      for (int i = 0; i < rest; i++) {
        dTail[i] = dp[i];
        cTail[i] = cp[i];
      }
      dp = dTail;
      cp = cTail;
    }
    __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
    __m128i pass = _mm_cmpgt_epi32(_mm_xor_si128(zv, bias), _mm_xor_si128(stored, bias));
    if (rest < 4) pass = _mm_and_si128(pass, _mm_cmpgt_epi32(_mm_set1_epi32(rest), lanes));
    int mask = _mm_movemask_ps(_mm_castsi128_ps(pass));
    if (mask) {
      if (!known) {
        int first = (j & 15) + __builtin_ctz(unsigned(mask));
        // Start and end of the block in one division: lanes u0, v0, u1, v1 (the start is
        // the previous block's end when that one was computed).
        float iz1 = q[2] + q16[2];
        __m128i ends = _mm_cvtps_epi32(_mm_mul_ps(
            _mm_div_ps(_mm_set_ps(q[1] + q16[1], q[0] + q16[0], q[1], q[0]), _mm_set_ps(iz1, iz1, q[2], q[2])),
            _mm_set1_ps(65536.0f)));
        alignas(16) int32_t e[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(e), ends);
        int32_t u0 = endKnown ? uEnd : e[0], v0 = endKnown ? vEnd : e[1];
        int32_t u1 = e[2], v1 = e[3];
        uEnd = u1;
        vEnd = v1;
        uint32_t su = (uint32_t(u1) - uint32_t(u0)) << 4, sv = (uint32_t(v1) - uint32_t(v0)) << 4;
        // Skipped pixels advance by the upper half of the step; this group starts
        // (first - group offset) lanes before the first passing pixel.
        int back = first - (j & 15);
        uint32_t u = (uint32_t(u0) << 8) + uint32_t(first) * (su & 0xFFFF0000u) - uint32_t(back) * su;
        uint32_t v = (uint32_t(v0) << 8) + uint32_t(first) * (sv & 0xFFFF0000u) - uint32_t(back) * sv;
        uu = _mm_add_epi32(_mm_set1_epi32(int32_t(u)), _mm_set_epi32(int32_t(su * 3), int32_t(su * 2), int32_t(su), 0));
        vv = _mm_add_epi32(_mm_set1_epi32(int32_t(v)), _mm_set_epi32(int32_t(sv * 3), int32_t(sv * 2), int32_t(sv), 0));
        su4 = _mm_set1_epi32(int32_t(su * 4));
        sv4 = _mm_set1_epi32(int32_t(sv * 4));
        known = true;
      }
      __m128i index = _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(vv, 24), 8), _mm_srli_epi32(uu, 24));
      _mm_store_si128(reinterpret_cast<__m128i*>(ix), index);
      __m128i p01, p23;
      if (TX == Texels::Mip) {
        // Two levels per texel, weighted, then doubled: the mip texel colour.
        const uint8_t* g0 = texels + ix[0] * 4;
        const uint8_t* g1 = texels + ix[1] * 4;
        const uint8_t* g2 = texels + ix[2] * 4;
        const uint8_t* g3 = texels + ix[3] * 4;
        int la = k.levelA, lb = k.levelB;
        __m128i a01 = _mm_set_epi64x(int64_t(palette[g1[la]]), int64_t(palette[g0[la]]));
        __m128i a23 = _mm_set_epi64x(int64_t(palette[g3[la]]), int64_t(palette[g2[la]]));
        __m128i b01 = _mm_set_epi64x(int64_t(palette[g1[lb]]), int64_t(palette[g0[lb]]));
        __m128i b23 = _mm_set_epi64x(int64_t(palette[g3[lb]]), int64_t(palette[g2[lb]]));
        p01 = _mm_add_epi16(_mm_mulhi_epi16(a01, wA), _mm_mulhi_epi16(b01, wB));
        p23 = _mm_add_epi16(_mm_mulhi_epi16(a23, wA), _mm_mulhi_epi16(b23, wB));
        p01 = _mm_add_epi16(p01, p01);
        p23 = _mm_add_epi16(p23, p23);
      } else {
        p01 = _mm_set_epi64x(int64_t(palette[texels[ix[1]]]), int64_t(palette[texels[ix[0]]]));
        p23 = _mm_set_epi64x(int64_t(palette[texels[ix[3]]]), int64_t(palette[texels[ix[2]]]));
      }
      __m128i px = _mm_packus_epi16(_mm_mulhi_epi16(_mm_srli_epi16(c01, 1), p01),
                                    _mm_mulhi_epi16(_mm_srli_epi16(c23, 1), p23));
      if (CB == Combine::Plain && mask == 15) {  // the usual case: every pixel of the group is drawn
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cp), px);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), zv);
      } else {
        __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cp));
        if (CB == Combine::Add) {
          px = _mm_adds_epu8(px, _mm_and_si128(dst, rgb));
        } else if (CB == Combine::Quarter) {
          // (texture pixel + 3 * destination) / 4 per channel.
          __m128i d = _mm_and_si128(dst, rgb);
          __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
          __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(px, zero), _mm_add_epi16(dlo, _mm_add_epi16(dlo, dlo)));
          __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(px, zero), _mm_add_epi16(dhi, _mm_add_epi16(dhi, dhi)));
          px = _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cp),
                         _mm_or_si128(_mm_and_si128(pass, px), _mm_andnot_si128(pass, dst)));
        if (writesDepth(CB))
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dp),
                           _mm_or_si128(_mm_and_si128(pass, zv), _mm_andnot_si128(pass, stored)));
      }
      if (rest < 4)
        for (int i = 0; i < rest; i++) {
          depth[j + i] = dTail[i];
          colour[j + i] = cTail[i];
        }
    }
    if (known) {
      uu = _mm_add_epi32(uu, su4);
      vv = _mm_add_epi32(vv, sv4);
    }
    zv = _mm_add_epi32(zv, dz4);
    c01 = _mm_add_epi16(c01, dc4);
    c23 = _mm_add_epi16(c23, dc4);
  }
}

void mipSpanWide(const TexContext& k, const Span& s, const Gradients& g, const float* q16, uint32_t* colour,
                 uint32_t* depth, bool add) {
  if (add) textureSpanWideOf<Texels::Mip, Combine::Add>(k, s, g, q16, colour, depth);
  else textureSpanWideOf<Texels::Mip, Combine::Plain>(k, s, g, q16, colour, depth);
}

void textureSpanWide(const TexContext& k, const Span& s, const Gradients& g, const float* q16, uint32_t* colour,
                     uint32_t* depth) {
  textureSpanWideOf<Texels::Palette, Combine::Plain>(k, s, g, q16, colour, depth);
}

}  // namespace fill

namespace {

using namespace fill;

template <bool SIMD>
void texture(const FillSurface& surface, const TransformedVertex* a, const TransformedVertex* b,
             const TransformedVertex* c) {
  const TransformedVertex* v[3] = {a, b, c};
  TexContext k = texContext(surface);
  if (SIMD) {
    texturedTriangle<Combine::Plain>(
        v, nullptr, 1.0f, [&](const Span& s, const Gradients& g, const float* q16, uint32_t* colour, uint32_t* depth) {
          textureSpanWide(k, s, g, q16, colour, depth);
        });
  } else {
    drawTextured<Texels::Palette, Combine::Plain, false>(k, v, nullptr, 1.0f);
  }
}

template <Texels TX, Combine CB, bool SIMD>
void member(const FillSurface& surface, const TransformedVertex* a, const TransformedVertex* b,
            const TransformedVertex* c) {
  const TransformedVertex* v[3] = {a, b, c};
  TexContext k = texContext(surface);
  if (SIMD && TX == Texels::Palette && (CB == Combine::Add || CB == Combine::Quarter)) {
    texturedTriangle<CB>(v, nullptr, 1.0f,
                         [&](const Span& s, const Gradients& g, const float* q16, uint32_t* colour, uint32_t* depth) {
                           textureSpanWideOf<Texels::Palette, CB>(k, s, g, q16, colour, depth);
                         });
    return;
  }
  drawTextured<TX, CB, SIMD>(k, v, CB == Combine::MapAdd ? surface.colour : nullptr, 1.0f);
}

}  // namespace

void fillTextureSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                 const TransformedVertex* c) {
  texture<true>(s, a, b, c);
}
void fillTextureScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                       const TransformedVertex* c) {
  texture<false>(s, a, b, c);
}
void fillTextureAddSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                    const TransformedVertex* c) {
  member<Texels::Palette, Combine::Add, true>(s, a, b, c);
}
void fillTextureAddScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                          const TransformedVertex* c) {
  member<Texels::Palette, Combine::Add, false>(s, a, b, c);
}
void fillQuarterSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                 const TransformedVertex* c) {
  member<Texels::Palette, Combine::Quarter, true>(s, a, b, c);
}
void fillQuarterScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                       const TransformedVertex* c) {
  member<Texels::Palette, Combine::Quarter, false>(s, a, b, c);
}
void fillCutoutSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                const TransformedVertex* c) {
  member<Texels::Cutout, Combine::Black, true>(s, a, b, c);
}
void fillCutoutScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                      const TransformedVertex* c) {
  member<Texels::Cutout, Combine::Black, false>(s, a, b, c);
}
void fillMapAddSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                const TransformedVertex* c) {
  member<Texels::Map, Combine::MapAdd, true>(s, a, b, c);
}
void fillMapAddScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                      const TransformedVertex* c) {
  member<Texels::Map, Combine::MapAdd, false>(s, a, b, c);
}
