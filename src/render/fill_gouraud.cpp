// The untextured members: Gouraud, Gouraud-add and Gouraud-blend.
#include <emmintrin.h>

#include "render/fill_iface.h"
#include "render/fill_local.h"
#include "render/fill_raster.h"

namespace {

using namespace fill;

enum class Mode { Plain, Add, Blend };

// One pixel of the scalar twin: source words are the colour words shifted right by 8.
template <Mode M>
inline uint32_t gouraudPixel(const uint16_t c[4], uint32_t dst, int32_t k128) {
  uint32_t out = 0;
  for (int w = 0; w < 3; w++) {
    uint32_t src = c[w] >> 8;
    uint32_t d = (dst >> (8 * w)) & 255;
    uint32_t v = src;
    if (M == Mode::Add) v = src + d;
    if (M == Mode::Blend) v = src + uint32_t((int32_t(d * 2) * k128) >> 16);
    out |= (v > 255 ? 255 : v) << (8 * w);
  }
  return out;
}

template <Mode M>
void spanScalar(const Span& s, const Gradients& g, uint32_t* colour, uint32_t* depth, int32_t k128) {
  uint32_t z = s.z;
  uint16_t c[4] = {s.c[0], s.c[1], s.c[2], 0};
  for (int i = 0; i < s.n; i++) {
    if (depthPasses(z, depth[i], g.bias)) {
      colour[i] = gouraudPixel<M>(c, colour[i], k128);
      if (M != Mode::Add) depth[i] = z;
    }
    z += g.dz;
    for (int w = 0; w < 3; w++) c[w] = uint16_t(c[w] + g.dc[w]);
  }
}

// Four pixels per step: depth compare on four stamps, colour words of two pixels per register.
// Every group is drawn without a branch on its depth outcome: the colour of four pixels costs a
// handful of operations, less than a mispredicted branch on a mix of hidden and drawn groups
// (front-to-back drawing). The failing lanes store back what they loaded; so do the lanes past
// the end of the span in its last group, so the caller hands a span whose last group would reach
// past its wideLimit to the scalar twin. Only the last group masks the lanes past the
// end of the span. (One routine: splitting the loop costs speed.)
template <Mode M>
void spanSimd(const Span& s, const Gradients& g, uint32_t* colour, uint32_t* depth, int32_t k128) {
  const __m128i bias = _mm_set1_epi32(int32_t(g.bias));
  const __m128i dz4 = _mm_set1_epi32(int32_t(g.dz * 4));
  __m128i zv = _mm_add_epi32(_mm_set1_epi32(int32_t(s.z)), _mm_load_si128(reinterpret_cast<const __m128i*>(g.dzLanes)));
  const __m128i dc1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g.dc));
  const __m128i dc = _mm_unpacklo_epi64(dc1, dc1);
  const __m128i c1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.c));
  __m128i c01 = _mm_unpacklo_epi64(c1, _mm_add_epi16(c1, dc1));
  __m128i c23 = _mm_add_epi16(c01, _mm_add_epi16(dc, dc));
  __m128i dc4 = _mm_slli_epi16(dc, 2);
  const __m128i k = _mm_set1_epi16(int16_t(k128));
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
  const int n = s.n;  // a local: the stores could otherwise alias the span record
  // One group at pixel i; live masks the lanes past the end of the span (last group only).
  auto group = [&](int i, __m128i live) __attribute__((always_inline)) {
    uint32_t* dp = depth + i;
    uint32_t* cp = colour + i;
    __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
    __m128i pass = _mm_and_si128(_mm_cmpgt_epi32(_mm_xor_si128(zv, bias), _mm_xor_si128(stored, bias)), live);
    __m128i w01 = _mm_srli_epi16(c01, 8), w23 = _mm_srli_epi16(c23, 8);
    __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cp));
    __m128i px;
    if (M == Mode::Plain) {
      px = _mm_packus_epi16(w01, w23);
    } else if (M == Mode::Add) {
      px = _mm_adds_epu8(_mm_and_si128(dst, rgb), _mm_packus_epi16(w01, w23));
    } else {
      __m128i dlo = _mm_unpacklo_epi8(dst, zero), dhi = _mm_unpackhi_epi8(dst, zero);
      dlo = _mm_mulhi_epi16(_mm_add_epi16(dlo, dlo), k);
      dhi = _mm_mulhi_epi16(_mm_add_epi16(dhi, dhi), k);
      px = _mm_and_si128(_mm_packus_epi16(_mm_adds_epu16(w01, dlo), _mm_adds_epu16(w23, dhi)), rgb);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cp), _mm_or_si128(_mm_and_si128(pass, px), _mm_andnot_si128(pass, dst)));
    if (M != Mode::Add)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm_or_si128(_mm_and_si128(pass, zv), _mm_andnot_si128(pass, stored)));
    zv = _mm_add_epi32(zv, dz4);
    c01 = _mm_add_epi16(c01, dc4);
    c23 = _mm_add_epi16(c23, dc4);
  };
  const int last = (n - 1) & ~3;
  for (int i = 0; i < last; i += 4) group(i, _mm_set1_epi32(-1));
  group(last, _mm_cmpgt_epi32(_mm_set1_epi32(n - last), lanes));
}

template <Mode M, bool SIMD>
void gouraudTriangle(const FillSurface& surface, const TransformedVertex* const v[3], float scale, int32_t k128) {
  Corner corners[3];
  for (int i = 0; i < 3; i++) {
    Corner& c = corners[i];
    c.x = v[i]->screenX;
    c.y = v[i]->screenY;
    // Corner colour = shade * surface colour (then the blend's opacity scale).
    for (int w = 0; w < 3; w++) c.a[w] = v[i]->shadeColour[2 - w] * surface.colour[2 - w] * scale;
    c.a[3] = v[i]->invZ;
  }
  const RenderContext& rc = renderContext;
  uint32_t* colourBase = rc.colourTarget;
  uint32_t* depthBase = rc.depthTarget;
  Gradients g;
  rasterTriangle<0, false>(&corners[0], &corners[1], &corners[2], g, [&](const Span& s) {
    if (SIMD && s.offset + s.n <= s.wideLimit) spanSimd<M>(s, g, colourBase + s.offset, depthBase + s.offset, k128);
    else spanScalar<M>(s, g, colourBase + s.offset, depthBase + s.offset, k128);
  });
}

template <Mode M, bool SIMD>
void fillGouraudMember(const FillSurface& surface, const TransformedVertex* a, const TransformedVertex* b,
                       const TransformedVertex* c) {
  const TransformedVertex* v[3] = {a, b, c};
  if (M != Mode::Blend) {
    gouraudTriangle<M, SIMD>(surface, v, 1.0f, 0);
    return;
  }
  // t = (1 - dissolve) * opacity; the destination keeps k/256 of itself.
  float t = (1.0f - objectDissolve()) * surface.opacity;
  int32_t k = roundUp(256.0f - t);
  if (k <= 0) {
    gouraudTriangle<Mode::Plain, SIMD>(surface, v, 1.0f, 0);
    return;
  }
  if (k >= 255) return;
  gouraudTriangle<Mode::Blend, SIMD>(surface, v, t / 256.0f, k * 128);
}

}  // namespace

void fillGouraudSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                 const TransformedVertex* c) {
  fillGouraudMember<Mode::Plain, true>(s, a, b, c);
}
void fillGouraudAddSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                    const TransformedVertex* c) {
  fillGouraudMember<Mode::Add, true>(s, a, b, c);
}
void fillGouraudBlendSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                      const TransformedVertex* c) {
  fillGouraudMember<Mode::Blend, true>(s, a, b, c);
}

// Scalar twins, listed in the filler table.
void fillGouraudScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                       const TransformedVertex* c) {
  fillGouraudMember<Mode::Plain, false>(s, a, b, c);
}
void fillGouraudAddScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                          const TransformedVertex* c) {
  fillGouraudMember<Mode::Add, false>(s, a, b, c);
}
void fillGouraudBlendScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                            const TransformedVertex* c) {
  fillGouraudMember<Mode::Blend, false>(s, a, b, c);
}
