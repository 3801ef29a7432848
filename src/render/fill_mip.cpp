// The mip members without highlight or projector: mip-texture, mip-add and mip-blend. A mip
// texture holds the palette indices of four levels per texel position; each triangle blends
// two levels chosen from its texel-to-screen area ratio.
#include <cmath>

#include "render/fill_local.h"
#include "render/fill_wide.h"

namespace fill {

void mipLevels(const TransformedVertex* const v[3], TexContext& k) {
  // The walker divided texU, texV by z; camZ undoes that for the texel-space area.
  float u[3], w[3];
  for (int i = 0; i < 3; i++) {
    u[i] = v[i]->texU * v[i]->camZ;
    w[i] = v[i]->texV * v[i]->camZ;
  }
  float texelArea = (u[1] - u[0]) * (w[2] - w[0]) - (u[2] - u[0]) * (w[1] - w[0]);
  float screenArea = (v[1]->screenX - v[0]->screenX) * (v[2]->screenY - v[0]->screenY) -
                     (v[2]->screenX - v[0]->screenX) * (v[1]->screenY - v[0]->screenY);
  int64_t level = roundUp(128.0f * std::log2(std::fabs(texelArea) / std::fabs(screenArea)) + 196.0f);
  int64_t a = level - 256, b = level;
  a = a < 0 ? 0 : a > 768 ? 768 : a;
  b = b < 0 ? 0 : b > 768 ? 768 : b;
  int f = int(a & 255);
  k.levelA = int32_t(a >> 8);
  k.levelB = int32_t(b >> 8);
  k.weightA = int16_t(((255 - f) >> 1) << 8);
  k.weightB = int16_t((f >> 1) << 8);
}

}  // namespace fill

namespace {

using namespace fill;

template <Combine CB, bool SIMD>
void mipMember(const FillSurface& surface, const TransformedVertex* a, const TransformedVertex* b,
               const TransformedVertex* c) {
  const TransformedVertex* v[3] = {a, b, c};
  TexContext k = texContext(surface);
  mipLevels(v, k);
  drawTextured<Texels::Mip, CB, SIMD>(k, v, nullptr, 1.0f);
}

// t = (1 - dissolve) * opacity; the destination keeps k/256 of itself, the shade is scaled by
// t/256. Fully opaque draws as mip-texture, fully dissolved draws nothing.
template <bool SIMD>
void mipBlend(const FillSurface& surface, const TransformedVertex* a, const TransformedVertex* b,
              const TransformedVertex* c) {
  float t = (1.0f - objectDissolve()) * surface.opacity;
  int32_t kk = roundUp(256.0f - t);
  if (kk <= 0) {
    mipMember<Combine::Plain, SIMD>(surface, a, b, c);
    return;
  }
  if (kk >= 255) return;
  const TransformedVertex* v[3] = {a, b, c};
  TexContext k = texContext(surface);
  mipLevels(v, k);
  k.k128 = int16_t(kk * 128);
  drawTextured<Texels::Mip, Combine::Blend, SIMD>(k, v, nullptr, t / 256.0f);
}

}  // namespace

void fillMipTextureSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                    const TransformedVertex* c) {
  mipMember<Combine::Plain, true>(s, a, b, c);
}
void fillMipTextureScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                          const TransformedVertex* c) {
  mipMember<Combine::Plain, false>(s, a, b, c);
}
void fillMipAddSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                const TransformedVertex* c) {
  mipMember<Combine::Add, true>(s, a, b, c);
}
void fillMipAddScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                      const TransformedVertex* c) {
  mipMember<Combine::Add, false>(s, a, b, c);
}
void fillMipBlendSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                  const TransformedVertex* c) {
  mipBlend<true>(s, a, b, c);
}
void fillMipBlendScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                        const TransformedVertex* c) {
  mipBlend<false>(s, a, b, c);
}
