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

// The members, one line each: the id (FILL_ and this), the name tools and tests print, and the
// stem of the member's functions: fill<stem> on a surface record, fill<stem>Simd, and its
// scalar twin fill<stem>Scalar. The enum below and the filler table are made from this list,
// so an id and its table entry cannot drift apart.
#define ZYN_FILLER_LIST(X)                                               \
  X(GOURAUD, "Gouraud", Gouraud)                                         \
  X(GOURAUD_ADD, "Gouraud-add", GouraudAdd)                              \
  X(GOURAUD_BLEND, "Gouraud-blend", GouraudBlend)                        \
  X(CUTOUT, "cut-out", Cutout)                                           \
  X(MAP_ADD, "map-add", MapAdd)                                          \
  X(TEXTURE, "texture", Texture)                                         \
  X(TEXTURE_ADD, "texture-add", TextureAdd)                              \
  X(QUARTER, "quarter", Quarter)                                         \
  X(PROJECTED, "projected", Projected)                                   \
  X(TEXTURE_HIGHLIGHT, "texture-highlight", TextureHighlight)            \
  X(QUARTER_HIGHLIGHT, "quarter-highlight", QuarterHighlight)            \
  X(BUMP_HIGHLIGHT, "bump-highlight", BumpHighlight)                     \
  X(MIP_TEXTURE, "mip-texture", MipTexture)                              \
  X(MIP_ADD, "mip-add", MipAdd)                                          \
  X(MIP_BLEND, "mip-blend", MipBlend)                                    \
  X(MIP_PROJECTED, "mip-projected", MipProjected)                        \
  X(MIP_HIGHLIGHT, "mip-highlight", MipHighlight)                        \
  X(MIP_QUARTER_HIGHLIGHT, "mip-quarter-highlight", MipQuarterHighlight) \
  X(MIP_BUMP_HIGHLIGHT, "mip-bump-highlight", MipBumpHighlight)

enum FillerId : int {
#define ZYN_FILLER_ID(id, name, stem) FILL_##id,
  ZYN_FILLER_LIST(ZYN_FILLER_ID)
#undef ZYN_FILLER_ID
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
