/*
 * Builds a surface's fill inputs and binds each member of ZYN_FILLER_LIST. The surface-record form
 * gathers the record's fields through fillSurfaceOf and then calls the SSE2 form. Each fillerTable
 * entry holds the member's name with its SSE2, scalar and surface-record forms.
 */
#include "render/fill_iface.h"
#include "render/fill_local.h"

// surface must be non-null. Without a colour texture, texels, palette and map stay null from f{}.
// With one, texels and map read the same pixel buffer, as bytes and as 32-bit words.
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

// The members on a surface record: the surface's fields gathered, then the SSE2 form.
#define ZYN_FILLER_MEMBER(id, name, stem)                                                         \
  void fill##stem(Surface* s, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) { \
    fill##stem##Simd(fillSurfaceOf(s), a, b, c);                                                  \
  }
ZYN_FILLER_LIST(ZYN_FILLER_MEMBER)
#undef ZYN_FILLER_MEMBER

const FillerEntry fillerTable[FILLER_COUNT] = {
#define ZYN_FILLER_ENTRY(id, name, stem) {name, fill##stem##Simd, fill##stem##Scalar, fill##stem},
    ZYN_FILLER_LIST(ZYN_FILLER_ENTRY)
#undef ZYN_FILLER_ENTRY
};
