/*
 * Draws beam triangles: a triangle with a corner outside the camera volume is clipped with the
 * colour table, and what remains is filled by the Gouraud-add filler with one fixed surface.
 */
#include "render/beam_fill.h"

#include "render/clip.h"
#include "render/fill_iface.h"
#include "render/render_context.h"

namespace {

const FillSurface beamSurface = {nullptr, nullptr, nullptr, nullptr, {0.09765625f, 0.09765625f, 0.09765625f}, 256.0f};

}  // namespace

void drawBeamTriangle(TransformedVertex corners[3]) {
  TransformedVertex* list[3] = {&corners[0], &corners[1], &corners[2]};
  TransformedVertex** out = list;
  int count = 3;
  if ((corners[0].clipCode | corners[1].clipCode | corners[2].clipCode) & CLIP_CAMERA) {
    out = clipPolygon(clipTableColour, list, count);
  }
  auto fill = fillerTable[FILL_GOURAUD_ADD].simd;
  // The polygon is fanned from out[0] into count - 2 triangles; when clipping leaves fewer than 3
  // corners, nothing is filled.
  for (int k = 2; k < count; k++) {
    fill(beamSurface, out[0], out[k - 1], out[k]);
    renderContext.counters.trianglesFilled++;
  }
}
