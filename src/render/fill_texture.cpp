// The 8-bit textured members without highlight or projector: texture, texture-add, quarter,
// cut-out, and map-add with its 32-bit render map.
#include "render/fill_local.h"
#include "render/fill_wide.h"

namespace {

using namespace fill;

// Puts the three vertices into the array that texturedTriangle reads. Only map-add scales the
// shade by the surface colour; the others pass null, so the corners use the shade colour alone,
// and a shadeScale of 1.0 leaves it unchanged. With SIMD, a span fitting its wideLimit takes the
// four-pixel span, and any other span the scalar one.
template <Texels TX, Combine CB, bool SIMD>
void member(const FillSurface& surface, const TransformedVertex* a, const TransformedVertex* b,
            const TransformedVertex* c) {
  const TransformedVertex* v[3] = {a, b, c};
  drawTextured<TX, CB, SIMD>(texContext(surface), v, CB == Combine::MapAdd ? surface.colour : nullptr, 1.0f);
}

}  // namespace

// Each pair of forms differs only in member's SIMD flag.
void fillTextureSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                 const TransformedVertex* c) {
  member<Texels::Palette, Combine::Plain, true>(s, a, b, c);
}
void fillTextureScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                       const TransformedVertex* c) {
  member<Texels::Palette, Combine::Plain, false>(s, a, b, c);
}
// The shaded texel is added to the destination per channel, clamped at 255. Add never writes
// depth, and neither does Quarter below, which stores (pixel + 3 * destination) / 4.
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
// Pixels whose texel index is 0 are left alone; every other passing pixel becomes black and writes
// its depth.
void fillCutoutSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                const TransformedVertex* c) {
  member<Texels::Cutout, Combine::Black, true>(s, a, b, c);
}
void fillCutoutScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                      const TransformedVertex* c) {
  member<Texels::Cutout, Combine::Black, false>(s, a, b, c);
}
// The 32-bit map texel is added per channel to the shade's high byte and clamped at 255.
void fillMapAddSimd(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                const TransformedVertex* c) {
  member<Texels::Map, Combine::MapAdd, true>(s, a, b, c);
}
void fillMapAddScalar(const FillSurface& s, const TransformedVertex* a, const TransformedVertex* b,
                      const TransformedVertex* c) {
  member<Texels::Map, Combine::MapAdd, false>(s, a, b, c);
}
