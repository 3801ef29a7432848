// The highlight members: the texture pixel plus a texel of the environment light's highlight
// map at the interpolated (envU, envV), optionally moved by the surface's bump table. A
// triangle whose corners lie far apart in envV straddles the map's seam and is handed to the
// member's fallback, as is any triangle drawn while no highlight map is set.
#include "render/fill_local.h"
#include "render/fill_span.h"

namespace {

using namespace fill;

template <Texels TX, Combine CB, bool SIMD>
void highlightMember(const FillSurface& surface, const TransformedVertex* a, const TransformedVertex* b,
                     const TransformedVertex* c, Filler fallback) {
  if (highlightSeam(a, b, c) || !renderContext.highlightMap ||
      (CB == Combine::BumpHighlight && !surface.bumpTable)) {
    fallback(surface, a, b, c);
    return;
  }
  const TransformedVertex* v[3] = {a, b, c};
  TexContext k = texContext(surface);
  if (TX == Texels::Mip) mipLevels(v, k);
  drawTextured<TX, CB, SIMD>(k, v, nullptr, 1.0f);
}

}  // namespace

void fillTextureHighlight(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                          const TransformedVertex* c) {
  highlightMember<Texels::Palette, Combine::Highlight, true>(s, a, b, c, fillTexture);
}
void fillTextureHighlightScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                                const TransformedVertex* c) {
  highlightMember<Texels::Palette, Combine::Highlight, false>(s, a, b, c, fillTextureScalar);
}
void fillQuarterHighlight(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                          const TransformedVertex* c) {
  highlightMember<Texels::Palette, Combine::QuarterHighlight, true>(s, a, b, c, fillQuarter);
}
void fillQuarterHighlightScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                                const TransformedVertex* c) {
  highlightMember<Texels::Palette, Combine::QuarterHighlight, false>(s, a, b, c, fillQuarterScalar);
}
void fillBumpHighlight(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                       const TransformedVertex* c) {
  highlightMember<Texels::Palette, Combine::BumpHighlight, true>(s, a, b, c, fillTexture);
}
void fillBumpHighlightScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                             const TransformedVertex* c) {
  highlightMember<Texels::Palette, Combine::BumpHighlight, false>(s, a, b, c, fillTextureScalar);
}
void fillMipHighlight(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                      const TransformedVertex* c) {
  highlightMember<Texels::Mip, Combine::Highlight, true>(s, a, b, c, fillMipTexture);
}
void fillMipHighlightScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                            const TransformedVertex* c) {
  highlightMember<Texels::Mip, Combine::Highlight, false>(s, a, b, c, fillMipTextureScalar);
}
void fillMipQuarterHighlight(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                             const TransformedVertex* c) {
  highlightMember<Texels::Mip, Combine::QuarterHighlight, true>(s, a, b, c, fillMipBlend);
}
void fillMipQuarterHighlightScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                                   const TransformedVertex* c) {
  highlightMember<Texels::Mip, Combine::QuarterHighlight, false>(s, a, b, c, fillMipBlendScalar);
}
void fillMipBumpHighlight(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                          const TransformedVertex* c) {
  highlightMember<Texels::Mip, Combine::BumpHighlight, true>(s, a, b, c, fillMipTexture);
}
void fillMipBumpHighlightScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                                const TransformedVertex* c) {
  highlightMember<Texels::Mip, Combine::BumpHighlight, false>(s, a, b, c, fillMipTextureScalar);
}
