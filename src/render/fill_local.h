// Scalar twins of the fillers, for the filler table (tests and benchmarks compare them with
// the SSE2 members).
#pragma once
#include "render/fill_iface.h"

// Each scalar declaration here pairs with the Simd declaration of the same stem below, and the two
// fill the scalar and simd slots of one fillerTable entry built from ZYN_FILLER_LIST. A stem
// renamed in the list must therefore be renamed in both places. The corners arrive as pointers to
// const, so a filler reads them but does not change them.
void fillGouraudScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillGouraudAddScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillGouraudBlendScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillCutoutScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMapAddScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillTextureScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillTextureAddScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillQuarterScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
// When the context gives no receivers' map, the projected members substitute a map of zeros. The
// texel is then lit by the shade alone, and no null map is read.
void fillProjectedScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillTextureHighlightScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillQuarterHighlightScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillBumpHighlightScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
// The two mip levels come from mipLevels: level = ceil(128 * log2(texel area / screen area) +
// 196), then levels (level - 256) >> 8 and level >> 8, each clamped to 0..768 first. For example,
// a ratio of 4 gives 452, so levels 0 and 1 with f = 196, weightA = 29 << 8 and weightB = 98 << 8.
void fillMipTextureScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipAddScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
// The blend factor is t = (1 - dissolve) * opacity and kk = ceil(256 - t). For example, opacity
// 256 and dissolve 0.5 give t = 128 and kk = 128, so k128 = 16384 and the shade is scaled by 0.5.
// The kk <= 0 and kk >= 255 cases return before any mip set-up.
void fillMipBlendScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipProjectedScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipHighlightScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipQuarterHighlightScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipBumpHighlightScalar(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
// In the mip and projected members the Simd form calls the same template as its scalar twin, with
// only the SIMD argument set to true. Mip levels, blend factor and map substitution are therefore
// computed identically, and only the span drawing inside drawTextured differs between the two.
void fillGouraudSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillGouraudAddSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillGouraudBlendSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillCutoutSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMapAddSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillTextureSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillTextureAddSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillQuarterSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillProjectedSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillTextureHighlightSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillQuarterHighlightSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillBumpHighlightSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipTextureSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipAddSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipBlendSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipProjectedSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipHighlightSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipQuarterHighlightSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipBumpHighlightSimd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
