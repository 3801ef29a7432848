// The highlight members: the texture pixel plus a texel of the environment light's highlight
// map at the interpolated (envU, envV), optionally moved by the surface's bump table. A
// triangle whose corners lie far apart in envV straddles the map's seam and is handed to the
// member's fallback, as is any triangle drawn while no highlight map is set.
#include "render/fill_local.h"
#include "render/fill_wide.h"

namespace {

using namespace fill;

// The shared body of every highlight member. It draws the fallback whenever the highlight cannot
// be drawn. Otherwise it builds the texture context from the surface, lets mip members choose
// their levels from the three corners, and draws with the template's texel kind and combine,
// either SIMD or scalar.
template <Texels TX, Combine CB, bool SIMD>
void highlightMember(const FillSurface& surface, const TransformedVertex* a, const TransformedVertex* b,
                     const TransformedVertex* c, PlainFiller fallback) {
  // A bump-highlight member with no bump table on the surface is drawn by the fallback too, so the
  // bump is never read through a null table.
  if (highlightSeam(a, b, c) || !highlightMap() ||
      (CB == Combine::BumpHighlight && !surface.bumpTable)) {
    fallback(surface, a, b, c);
    return;
  }
  const TransformedVertex* v[3] = {a, b, c};
  TexContext k = texContext(surface);
  // Only mip texels need levels; palette members draw from the context as it was built.
  if (TX == Texels::Mip) mipLevels(v, k);
  drawTextured<TX, CB, SIMD>(k, v, nullptr, 1.0f);
}

}  // namespace

// Each exported member fixes a texel kind, a combine and SIMD or scalar, and names its fallback;
// SIMD members fall back to SIMD fillers and scalar members to scalar ones.
void fillTextureHighlightSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                          const TransformedVertex* c) {
  highlightMember<Texels::Palette, Combine::Highlight, true>(s, a, b, c, fillTextureSimd);
}
void fillTextureHighlightScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                                const TransformedVertex* c) {
  highlightMember<Texels::Palette, Combine::Highlight, false>(s, a, b, c, fillTextureScalar);
}
void fillQuarterHighlightSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                          const TransformedVertex* c) {
  highlightMember<Texels::Palette, Combine::QuarterHighlight, true>(s, a, b, c, fillQuarterSimd);
}
void fillQuarterHighlightScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                                const TransformedVertex* c) {
  highlightMember<Texels::Palette, Combine::QuarterHighlight, false>(s, a, b, c, fillQuarterScalar);
}
// Bump members fall back to the plain texture members, so a seam or a missing map drops both the
// bump and the highlight.
void fillBumpHighlightSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                       const TransformedVertex* c) {
  highlightMember<Texels::Palette, Combine::BumpHighlight, true>(s, a, b, c, fillTextureSimd);
}
void fillBumpHighlightScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                             const TransformedVertex* c) {
  highlightMember<Texels::Palette, Combine::BumpHighlight, false>(s, a, b, c, fillTextureScalar);
}
void fillMipHighlightSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                      const TransformedVertex* c) {
  highlightMember<Texels::Mip, Combine::Highlight, true>(s, a, b, c, fillMipTextureSimd);
}
void fillMipHighlightScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                            const TransformedVertex* c) {
  highlightMember<Texels::Mip, Combine::Highlight, false>(s, a, b, c, fillMipTextureScalar);
}
// The mip quarter-highlight members fall back to the mip blend fillers, not to a mip quarter
// filler.
void fillMipQuarterHighlightSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                             const TransformedVertex* c) {
  highlightMember<Texels::Mip, Combine::QuarterHighlight, true>(s, a, b, c, fillMipBlendSimd);
}
void fillMipQuarterHighlightScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                                   const TransformedVertex* c) {
  highlightMember<Texels::Mip, Combine::QuarterHighlight, false>(s, a, b, c, fillMipBlendScalar);
}
void fillMipBumpHighlightSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                          const TransformedVertex* c) {
  highlightMember<Texels::Mip, Combine::BumpHighlight, true>(s, a, b, c, fillMipTextureSimd);
}
void fillMipBumpHighlightScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                                const TransformedVertex* c) {
  highlightMember<Texels::Mip, Combine::BumpHighlight, false>(s, a, b, c, fillMipTextureScalar);
}
