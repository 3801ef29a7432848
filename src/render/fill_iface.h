// The one interface between the face walkers and the triangle fillers: what a filler is
// handed about the surface, the filler signature and the nineteen members of the family.
// Fillers draw into the targets of the render context and read its depth parity, receivers'
// map, highlight map and object dissolve value.
#pragma once
#include <cstdint>

#include "render/transform.h"

// The surface as the fillers see it.
struct FillSurface {
  const uint8_t* texels;      // 256 x 256 palette indices, or 4 mip-level indices per texel
  const uint16_t* palette;    // 256 entries of four words blue, green, red, 0: twice the channel
  const uint32_t* map;        // 256 x 256 32-bit render map (map-add)
  const uint32_t* bumpTable;  // 65536 highlight offsets: byte 0 to envU, byte 1 to envV
  float colour[3];            // red, green, blue: colour components / 256
  float opacity;              // 256 - transparency, 0..256
};

// Draws one screen triangle; corners in any order, screen fields valid.
using Filler = void (*)(const FillSurface& surface, const TransformedVertex* a, const TransformedVertex* b,
                        const TransformedVertex* c);

enum FillerId : int {
  FILL_GOURAUD,
  FILL_GOURAUD_ADD,
  FILL_GOURAUD_BLEND,
  FILL_CUTOUT,
  FILL_MAP_ADD,
  FILL_TEXTURE,
  FILL_TEXTURE_ADD,
  FILL_QUARTER,
  FILL_PROJECTED,
  FILL_TEXTURE_HIGHLIGHT,
  FILL_QUARTER_HIGHLIGHT,
  FILL_BUMP_HIGHLIGHT,
  FILL_MIP_TEXTURE,
  FILL_MIP_ADD,
  FILL_MIP_BLEND,
  FILL_MIP_PROJECTED,
  FILL_MIP_HIGHLIGHT,
  FILL_MIP_QUARTER_HIGHLIGHT,
  FILL_MIP_BUMP_HIGHLIGHT,
  FILLER_COUNT
};

// Each member in its SSE2 form (the one the renderer uses) and its plain scalar twin, which
// produces the same pixels and depth values bit for bit.
struct FillerEntry {
  const char* name;
  Filler simd;
  Filler scalar;
};
extern const FillerEntry fillerTable[FILLER_COUNT];

void fillGouraud(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillGouraudAdd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillGouraudBlend(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillCutout(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMapAdd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillTexture(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillTextureAdd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillQuarter(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillProjected(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillTextureHighlight(const FillSurface&, const TransformedVertex*, const TransformedVertex*,
                          const TransformedVertex*);
void fillQuarterHighlight(const FillSurface&, const TransformedVertex*, const TransformedVertex*,
                          const TransformedVertex*);
void fillBumpHighlight(const FillSurface&, const TransformedVertex*, const TransformedVertex*,
                       const TransformedVertex*);
void fillMipTexture(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipAdd(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipBlend(const FillSurface&, const TransformedVertex*, const TransformedVertex*, const TransformedVertex*);
void fillMipProjected(const FillSurface&, const TransformedVertex*, const TransformedVertex*,
                      const TransformedVertex*);
void fillMipHighlight(const FillSurface&, const TransformedVertex*, const TransformedVertex*,
                      const TransformedVertex*);
void fillMipQuarterHighlight(const FillSurface&, const TransformedVertex*, const TransformedVertex*,
                             const TransformedVertex*);
void fillMipBumpHighlight(const FillSurface&, const TransformedVertex*, const TransformedVertex*,
                          const TransformedVertex*);
