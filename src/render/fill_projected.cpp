// The projected members: the texel lit by the shade plus a bilinear sample of the projector's
// map at the perspective-correct projector position of the pixel.
#include "render/fill_local.h"
#include "render/fill_wide.h"

namespace {

using namespace fill;

// Stands in for the receivers' map while none is set: every sample is 0.
const uint32_t kDarkMap[kProjectorMapWords] = {};

template <Texels TX, bool SIMD>
void projectedMember(const FillSurface& surface, const TransformedVertex* a, const TransformedVertex* b,
                     const TransformedVertex* c) {
  const TransformedVertex* v[3] = {a, b, c};
  TexContext k = texContext(surface);
  if (!k.projector) k.projector = kDarkMap;
  if (TX == Texels::Mip) mipLevels(v, k);
  drawTextured<TX, Combine::Projected, SIMD>(k, v, nullptr, 1.0f);
}

}  // namespace

void fillProjectedSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                   const TransformedVertex* c) {
  projectedMember<Texels::Palette, true>(s, a, b, c);
}
void fillProjectedScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                         const TransformedVertex* c) {
  projectedMember<Texels::Palette, false>(s, a, b, c);
}
void fillMipProjectedSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                      const TransformedVertex* c) {
  projectedMember<Texels::Mip, true>(s, a, b, c);
}
void fillMipProjectedScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                            const TransformedVertex* c) {
  projectedMember<Texels::Mip, false>(s, a, b, c);
}
