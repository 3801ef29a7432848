// Clipping of polygons of transformed vertices against the view volume (near plane z = 1/256,
// the side planes x = +-z and the top/bottom planes y = +-z), in camera space before any
// division by z. New vertices come from fixed pools in the render context.
#pragma once
#include <cstdint>

#include "render/transform.h"

// Which passes one entry runs (bits of ClipPass) and what the new vertices carry.
enum ClipPass : uint8_t { CLIP_PASS_NEAR = 1, CLIP_PASS_SIDES = 2, CLIP_PASS_TOPBOTTOM = 4 };

struct ClipTable {
  uint8_t passes[32];      // indexed by the OR of the corners' five view bits
  uint8_t attributes[8];   // record fields interpolated at new vertices besides x, y, z
  uint8_t attributeCount;
  uint8_t projectorView;   // 1: clip the projector coordinates against the projector volume
};

extern const ClipTable clipTableColour;
extern const ClipTable clipTableTexture;
extern const ClipTable clipTableHighlight;
extern const ClipTable clipTableProjected;
extern const ClipTable clipTableProjectorView;

// Clips the convex polygon corners[0..count-1] and returns the corners to draw, updating
// count. The result points into the pools of the render context (or is corners itself when no
// pass runs) and stays valid until the next call with the same view. count < 3: nothing to draw.
TransformedVertex** clipPolygon(const ClipTable& table, TransformedVertex** corners, int& count);

// The three passes, exposed for tests.
TransformedVertex** clipNear(const ClipTable& table, TransformedVertex** corners, int& count);
TransformedVertex** clipSides(const ClipTable& table, TransformedVertex** corners, int& count);
TransformedVertex** clipTopBottom(const ClipTable& table, TransformedVertex** corners, int& count);
