#include "render/select_fillers.h"

#include <cmath>
#include <cstdlib>

#include "render/clip.h"
#include "render/fill_iface.h"
#include "scene/resources.h"

namespace {

struct Slots {
  Filler main, dissolve, seam, projected;
  const ClipTable* clipMain;
  const ClipTable* clipProjected;
};

// One filler for all four situations.
Slots same(Filler f, const ClipTable* clip) { return {f, f, f, f, clip, clip}; }

// The first row of the table whose condition holds; mip = the colour texture holds four
// levels per texel (its height field reads 1024).
Slots slotsFor(uint32_t flags, bool mip) {
  if (flags & SF_MAP) return same(fillMapAdd, &clipTableTexture);
  if (!(flags & SF_TEXTURED)) {
    if (flags & SF_ADDITIVE) return same(fillGouraudAdd, &clipTableColour);
    if (flags & SF_TRANSLUCENT) return same(fillGouraudBlend, &clipTableColour);
    return {fillGouraud, fillGouraudBlend, fillGouraud, fillGouraud, &clipTableColour, &clipTableColour};
  }
  if (flags & SF_CUTOUT) return same(fillCutout, &clipTableTexture);
  if (flags & SF_ADDITIVE) return same(mip ? fillMipAdd : fillTextureAdd, &clipTableTexture);
  if ((flags & SF_TRANSLUCENT) && (flags & SF_HIGHLIGHT)) {
    Filler main = mip ? fillMipQuarterHighlight : fillQuarterHighlight;
    Filler quarter = mip ? fillMipBlend : fillQuarter;
    return {main, quarter, quarter, main, &clipTableHighlight, &clipTableHighlight};
  }
  if (flags & SF_TRANSLUCENT) return same(mip ? fillMipBlend : fillQuarter, &clipTableTexture);
  Filler dissolve = mip ? fillMipBlend : fillTexture;
  Filler seam = mip ? fillMipTexture : fillTexture;
  if (flags & SF_BUMP) {
    Filler main = mip ? fillMipBumpHighlight : fillBumpHighlight;
    return {main, dissolve, seam, main, &clipTableHighlight, &clipTableHighlight};
  }
  if (flags & SF_HIGHLIGHT) {
    Filler main = mip ? fillMipHighlight : fillTextureHighlight;
    return {main, dissolve, seam, main, &clipTableHighlight, &clipTableHighlight};
  }
  return {seam, dissolve, seam, mip ? fillMipProjected : fillProjected, &clipTableTexture, &clipTableProjected};
}

// Whether the colour texture can be read by the textured fillers: 256 texels wide with a
// palette (a blur-level texture is read as four levels when its height is 1024, otherwise as
// one level of 256 x 256 bytes; a shorter one has been extended to that).
bool paletteTextureFits(const Texture* t) { return t && t->pixels && t->palette && t->width == 256 && t->height > 0; }

// The textured fillers read a texture that is not four levels high as 256 rows of 256 bytes. A
// 256-wide picture of fewer than 64 rows holds fewer bytes: its bytes are repeated up to that
// size, so the rows it has draw as they are and the rows past its end repeat them instead of
// reading past the allocation. (Repeating an extended texture again gives the same bytes.)
void extendShortTexture(Texture* t) {
  constexpr size_t kPlainBytes = 256 * 256;
  if (!t || !t->pixels || !t->palette || t->width != 256 || t->height <= 0) return;
  const size_t have = size_t(t->width) * size_t(t->height);
  if (have >= kPlainBytes) return;
  uint8_t* grown = static_cast<uint8_t*>(sceneAlloc(kPlainBytes));
  for (size_t i = 0; i < kPlainBytes; i++) grown[i] = t->pixels[i % have];
  std::free(t->base);
  t->base = grown;
  t->pixels = grown;
}

// Whether the texture is a 256 x 256 render map of 32-bit pixels (the map-add filler's source).
bool renderMapFits(const Texture* t) { return t && t->pixels && !t->palette && t->width == 256 && t->height == 256; }

// The flags the fillers are chosen by: a surface whose picture could not be loaded, is not 256
// texels wide or is not the kind its filler reads (a render map on a surface without the mirror
// flag) is drawn as if untextured, so no filler reads a texture that is absent or too small.
// The surface's own flag word is left as loaded.
uint32_t drawableFlags(uint32_t flags, const Texture* colour) {
  if ((flags & SF_MAP) && !renderMapFits(colour)) flags &= ~uint32_t(SF_MAP);
  if ((flags & SF_TEXTURED) && !(flags & SF_MAP) && !paletteTextureFits(colour)) flags &= ~uint32_t(SF_TEXTURED);
  return flags;
}

}  // namespace

void buildBumpTable(const Texture* bump, float strength, uint32_t* table) {
  // Level 0 of a blur-level texture is byte 0 of each four-byte texel group.
  bool levels = bump->height == 1024;
  int stride = levels ? 1024 : 256, step = levels ? 4 : 1;
  auto height = [&](int x, int y) -> int {
    uint8_t index = bump->pixels[(y & 255) * stride + (x & 255) * step];
    return bump->palette[index * 4];  // blue of the 4-byte palette entry
  };
  const double s = double(strength) * 0.00784313725490196;
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < 256; i++)
    for (int j = 0; j < 256; j++) {
      double fx = s * (height(j + 1, i) - height(j - 1, i));
      double fy = s * (height(j, i + 1) - height(j, i - 1));
      uint32_t a = uint32_t(int32_t(std::atan2(fy, std::sqrt(fx * fx + 1.0)) * 255.0 / pi)) & 255;
      uint32_t b = uint32_t(int32_t(std::atan(fx) * 127.5 / pi)) & 255;
      table[i * 256 + j] = a + 256 * b;
    }
}

void selectSurfaceFillers(Surface* surface) {
  surface->luminosityTerm = surface->luminosity * 255.0f / surface->diffuse;
  const Texture* bump = surface->bumpTexture;
  // The table covers a 256 x 256 image; a bump picture of another size gets none (the bump
  // members then draw as their fallback).
  if (bump && bump->pixels && bump->palette && bump->width == 256 && (bump->height == 256 || bump->height == 1024)) {
    if (!surface->bumpTable) surface->bumpTable = sceneAllocArray<uint32_t>(65536);
    buildBumpTable(bump, surface->bumpAmplitude, surface->bumpTable);
  }
  const Texture* colour = surface->colourTexture;
  if (!(surface->flags & SF_MAP)) extendShortTexture(surface->colourTexture);
  Slots s = slotsFor(drawableFlags(surface->flags, colour), colour && colour->height == 1024);
  surface->fillMain = s.main;
  surface->fillDissolve = s.dissolve;
  surface->fillSeam = s.seam;
  surface->fillProjected = s.projected;
  surface->clipMain = s.clipMain;
  surface->clipProjected = s.clipProjected;
}

int selectFillers(MetaSlot* meta) {
  for (int i = 0; i < meta->surfaceCount; i++)
    if (Surface* surface = meta->surfaceTable[i].surface) selectSurfaceFillers(surface);
  return 1;
}
