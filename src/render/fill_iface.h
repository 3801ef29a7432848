// The one interface between the face walkers and the triangle fillers: what a filler is
// handed about the surface, the filler signature and the nineteen members of the family.
// Fillers draw into the targets of the render context and read its depth parity, receivers'
// map, highlight map and object dissolve value.
#pragma once
#include <cstdint>

#include "render/transform.h"
#include "scene/scene.h"

// The surface as the fillers see it.
struct FillSurface {
  const uint8_t* texels;      // 256 x 256 palette indices, or 4 mip-level indices per texel
  const uint16_t* palette;    // 256 entries of four words blue, green, red, 0: twice the channel
  const uint32_t* map;        // 256 x 256 32-bit render map (map-add)
  const uint32_t* bumpTable;  // 65536 highlight offsets: byte 0 to envU, byte 1 to envV
  float colour[3];            // red, green, blue: colour components / 256
  float opacity;              // 256 - transparency, 0..256
};

// The surface fields a filler reads, gathered once per call.
FillSurface fillSurfaceOf(const Surface* surface);

// Draws one screen triangle; corners in any order, screen fields valid. The members below take
// the surface record (the scene's Filler signature, stored in a surface's slots); the plain
// forms take the gathered fields.
using PlainFiller = void (*)(const FillSurface& surface, const TransformedVertex* a, const TransformedVertex* b,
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
  PlainFiller simd;
  PlainFiller scalar;
  Filler member;  // the SSE2 form on a surface record
};
extern const FillerEntry fillerTable[FILLER_COUNT];

void fillGouraud(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillGouraudAdd(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillGouraudBlend(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillCutout(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillMapAdd(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillTexture(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillTextureAdd(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillQuarter(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillProjected(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillTextureHighlight(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillQuarterHighlight(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillBumpHighlight(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillMipTexture(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillMipAdd(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillMipBlend(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillMipProjected(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillMipHighlight(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillMipQuarterHighlight(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
void fillMipBumpHighlight(Surface*, TransformedVertex*, TransformedVertex*, TransformedVertex*);
