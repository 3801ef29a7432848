// The 8-bit textured members without highlight or projector: texture, texture-add, quarter,
// cut-out, and map-add with its 32-bit render map.
#include <emmintrin.h>

#include "render/fill_local.h"
#include "render/fill_span.h"

namespace fill {

// Four pixels per step inside each 16-pixel block: four stamps compared at once, four texel
// indices from the 8.24 coordinates, two pixels' colour words per register. Hidden groups cost
// the compare and the stepping only. (One routine: splitting the block loop costs speed.)
void textureSpanWide(const TexContext& k, const Span& s, const Gradients& g, const float* q16, uint32_t* colour,
                     uint32_t* depth) {
  const __m128i bias = _mm_set1_epi32(int32_t(g.bias));
  const __m128i zStep = _mm_set_epi32(int32_t(g.dz * 3), int32_t(g.dz * 2), int32_t(g.dz), 0);
  const __m128i dz4 = _mm_set1_epi32(int32_t(g.dz * 4));
  const __m128i dc = _mm_set_epi16(0, g.dc[2], g.dc[1], g.dc[0], 0, g.dc[2], g.dc[1], g.dc[0]);
  const __m128i dc4 = _mm_slli_epi16(dc, 2);
  float q[3] = {s.q[0], s.q[1], s.q[2]};
  for (int start = 0; start < s.n; start += 16) {
    int len = s.n - start < 16 ? s.n - start : 16;
    int end = start + len;
    int j = start;
    bool found = false;
    for (; j + 4 <= end; j += 4) {
      __m128i zv = _mm_add_epi32(_mm_set1_epi32(int32_t(s.z + uint32_t(j) * g.dz)), zStep);
      __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + j));
      int mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(_mm_xor_si128(zv, bias), _mm_xor_si128(stored, bias))));
      if (mask) {
        j += __builtin_ctz(unsigned(mask));
        found = true;
        break;
      }
    }
    if (!found)
      for (; j < end; j++)
        if (depthPasses(s.z + uint32_t(j) * g.dz, depth[j], g.bias)) {
          found = true;
          break;
        }
    if (found) {
      BlockCoords b;
      blockCoords<3>(q, q16, j - start, b);
      uint32_t at = uint32_t(j);
      uint16_t c[4] = {uint16_t(s.c[0] + at * g.dc[0]), uint16_t(s.c[1] + at * g.dc[1]),
                       uint16_t(s.c[2] + at * g.dc[2]), 0};
      __m128i c01 = _mm_set_epi16(0, int16_t(c[2] + g.dc[2]), int16_t(c[1] + g.dc[1]), int16_t(c[0] + g.dc[0]), 0,
                                  int16_t(c[2]), int16_t(c[1]), int16_t(c[0]));
      __m128i c23 = _mm_add_epi16(c01, _mm_add_epi16(dc, dc));
      __m128i zv = _mm_add_epi32(_mm_set1_epi32(int32_t(s.z + at * g.dz)), zStep);
      __m128i uu = _mm_add_epi32(_mm_set1_epi32(int32_t(b.u)),
                                 _mm_set_epi32(int32_t(b.su * 3), int32_t(b.su * 2), int32_t(b.su), 0));
      __m128i vv = _mm_add_epi32(_mm_set1_epi32(int32_t(b.v)),
                                 _mm_set_epi32(int32_t(b.sv * 3), int32_t(b.sv * 2), int32_t(b.sv), 0));
      const __m128i su4 = _mm_set1_epi32(int32_t(b.su * 4)), sv4 = _mm_set1_epi32(int32_t(b.sv * 4));
      int first = j;
      for (; j + 4 <= end; j += 4) {
        __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + j));
        __m128i pass = _mm_cmpgt_epi32(_mm_xor_si128(zv, bias), _mm_xor_si128(stored, bias));
        if (_mm_movemask_epi8(pass)) {
          __m128i index = _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(vv, 24), 8), _mm_srli_epi32(uu, 24));
          alignas(16) uint32_t ix[4];
          _mm_store_si128(reinterpret_cast<__m128i*>(ix), index);
          __m128i p01 = _mm_set_epi64x(int64_t(k.palette[k.texels[ix[1]]]), int64_t(k.palette[k.texels[ix[0]]]));
          __m128i p23 = _mm_set_epi64x(int64_t(k.palette[k.texels[ix[3]]]), int64_t(k.palette[k.texels[ix[2]]]));
          __m128i px = _mm_packus_epi16(_mm_mulhi_epi16(_mm_srli_epi16(c01, 1), p01),
                                        _mm_mulhi_epi16(_mm_srli_epi16(c23, 1), p23));
          __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + j));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + j),
                           _mm_or_si128(_mm_and_si128(pass, px), _mm_andnot_si128(pass, dst)));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + j),
                           _mm_or_si128(_mm_and_si128(pass, zv), _mm_andnot_si128(pass, stored)));
        }
        zv = _mm_add_epi32(zv, dz4);
        uu = _mm_add_epi32(uu, su4);
        vv = _mm_add_epi32(vv, sv4);
        c01 = _mm_add_epi16(c01, dc4);
        c23 = _mm_add_epi16(c23, dc4);
      }
      // The last pixels of the block one at a time.
      uint32_t m = uint32_t(j - first);
      uint32_t u = b.u + m * b.su, v = b.v + m * b.sv;
      uint32_t z = s.z + uint32_t(j) * g.dz;
      for (int w = 0; w < 3; w++) c[w] = uint16_t(s.c[w] + uint32_t(j) * g.dc[w]);
      PixelIn in{};
      for (; j < end; j++) {
        if (depthPasses(z, depth[j], g.bias)) {
          in.texel = texelIndex(u, v);
          uint32_t out;
          pixelScalar<Texels::Palette, Combine::Plain>(k, in, c, colour[j], out);
          colour[j] = out;
          depth[j] = z;
        }
        z += g.dz;
        u += b.su;
        v += b.sv;
        for (int w = 0; w < 3; w++) c[w] = uint16_t(c[w] + g.dc[w]);
      }
    }
    for (int i = 0; i < 3; i++) q[i] += q16[i];
  }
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
  drawTextured<TX, CB, SIMD>(k, v, CB == Combine::MapAdd ? surface.colour : nullptr, 1.0f);
}

}  // namespace

void fillTexture(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                 const TransformedVertex* c) {
  texture<true>(s, a, b, c);
}
void fillTextureScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                       const TransformedVertex* c) {
  texture<false>(s, a, b, c);
}
void fillTextureAdd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                    const TransformedVertex* c) {
  member<Texels::Palette, Combine::Add, true>(s, a, b, c);
}
void fillTextureAddScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                          const TransformedVertex* c) {
  member<Texels::Palette, Combine::Add, false>(s, a, b, c);
}
void fillQuarter(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                 const TransformedVertex* c) {
  member<Texels::Palette, Combine::Quarter, true>(s, a, b, c);
}
void fillQuarterScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                       const TransformedVertex* c) {
  member<Texels::Palette, Combine::Quarter, false>(s, a, b, c);
}
void fillCutout(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                const TransformedVertex* c) {
  member<Texels::Cutout, Combine::Black, true>(s, a, b, c);
}
void fillCutoutScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                      const TransformedVertex* c) {
  member<Texels::Cutout, Combine::Black, false>(s, a, b, c);
}
void fillMapAdd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                const TransformedVertex* c) {
  member<Texels::Map, Combine::MapAdd, true>(s, a, b, c);
}
void fillMapAddScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                      const TransformedVertex* c) {
  member<Texels::Map, Combine::MapAdd, false>(s, a, b, c);
}
