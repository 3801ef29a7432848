#include "render/fill_iface.h"
#include "render/fill_local.h"

FillSurface fillSurfaceOf(const Surface* surface) {
  FillSurface f{};
  if (const Texture* t = surface->colourTexture) {
    f.texels = t->pixels;
    f.palette = reinterpret_cast<const uint16_t*>(t->palette);
    f.map = reinterpret_cast<const uint32_t*>(t->pixels);
  }
  f.bumpTable = surface->bumpTable;
  f.colour[0] = surface->red;
  f.colour[1] = surface->green;
  f.colour[2] = surface->blue;
  f.opacity = surface->opacity;
  return f;
}

void fillGouraud(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillGouraudSimd(fillSurfaceOf(s), a, b, c);
}
void fillGouraudAdd(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillGouraudAddSimd(fillSurfaceOf(s), a, b, c);
}
void fillGouraudBlend(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillGouraudBlendSimd(fillSurfaceOf(s), a, b, c);
}
void fillCutout(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillCutoutSimd(fillSurfaceOf(s), a, b, c);
}
void fillMapAdd(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillMapAddSimd(fillSurfaceOf(s), a, b, c);
}
void fillTexture(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillTextureSimd(fillSurfaceOf(s), a, b, c);
}
void fillTextureAdd(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillTextureAddSimd(fillSurfaceOf(s), a, b, c);
}
void fillQuarter(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillQuarterSimd(fillSurfaceOf(s), a, b, c);
}
void fillProjected(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillProjectedSimd(fillSurfaceOf(s), a, b, c);
}
void fillTextureHighlight(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillTextureHighlightSimd(fillSurfaceOf(s), a, b, c);
}
void fillQuarterHighlight(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillQuarterHighlightSimd(fillSurfaceOf(s), a, b, c);
}
void fillBumpHighlight(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillBumpHighlightSimd(fillSurfaceOf(s), a, b, c);
}
void fillMipTexture(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillMipTextureSimd(fillSurfaceOf(s), a, b, c);
}
void fillMipAdd(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillMipAddSimd(fillSurfaceOf(s), a, b, c);
}
void fillMipBlend(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillMipBlendSimd(fillSurfaceOf(s), a, b, c);
}
void fillMipProjected(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillMipProjectedSimd(fillSurfaceOf(s), a, b, c);
}
void fillMipHighlight(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillMipHighlightSimd(fillSurfaceOf(s), a, b, c);
}
void fillMipQuarterHighlight(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillMipQuarterHighlightSimd(fillSurfaceOf(s), a, b, c);
}
void fillMipBumpHighlight(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillMipBumpHighlightSimd(fillSurfaceOf(s), a, b, c);
}

const FillerEntry fillerTable[FILLER_COUNT] = {
    {"Gouraud", fillGouraudSimd, fillGouraudScalar, fillGouraud},
    {"Gouraud-add", fillGouraudAddSimd, fillGouraudAddScalar, fillGouraudAdd},
    {"Gouraud-blend", fillGouraudBlendSimd, fillGouraudBlendScalar, fillGouraudBlend},
    {"cut-out", fillCutoutSimd, fillCutoutScalar, fillCutout},
    {"map-add", fillMapAddSimd, fillMapAddScalar, fillMapAdd},
    {"texture", fillTextureSimd, fillTextureScalar, fillTexture},
    {"texture-add", fillTextureAddSimd, fillTextureAddScalar, fillTextureAdd},
    {"quarter", fillQuarterSimd, fillQuarterScalar, fillQuarter},
    {"projected", fillProjectedSimd, fillProjectedScalar, fillProjected},
    {"texture-highlight", fillTextureHighlightSimd, fillTextureHighlightScalar, fillTextureHighlight},
    {"quarter-highlight", fillQuarterHighlightSimd, fillQuarterHighlightScalar, fillQuarterHighlight},
    {"bump-highlight", fillBumpHighlightSimd, fillBumpHighlightScalar, fillBumpHighlight},
    {"mip-texture", fillMipTextureSimd, fillMipTextureScalar, fillMipTexture},
    {"mip-add", fillMipAddSimd, fillMipAddScalar, fillMipAdd},
    {"mip-blend", fillMipBlendSimd, fillMipBlendScalar, fillMipBlend},
    {"mip-projected", fillMipProjectedSimd, fillMipProjectedScalar, fillMipProjected},
    {"mip-highlight", fillMipHighlightSimd, fillMipHighlightScalar, fillMipHighlight},
    {"mip-quarter-highlight", fillMipQuarterHighlightSimd, fillMipQuarterHighlightScalar, fillMipQuarterHighlight},
    {"mip-bump-highlight", fillMipBumpHighlightSimd, fillMipBumpHighlightScalar, fillMipBumpHighlight},
};
