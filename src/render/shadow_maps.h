// The projector map and its shadows: silhouettes of shadow-casting objects cut black into the
// 256 x 256 projector map (with the projector depth buffer when the beam needs it).
#pragma once
#include <cstdint>

#include "render/transform.h"

struct Light;

// A silhouette rasteriser: one triangle whose corners carry their projector-map positions in
// texU, texV (0 .. 255.75) and their projector depth in projZ.
using SilhouetteFiller = void (*)(const Light* light, const TransformedVertex* a, const TransformedVertex* b,
                                  const TransformedVertex* c);

// Every covered pixel of the projector map becomes black.
void fillSilhouette(const Light* light, const TransformedVertex* a, const TransformedVertex* b,
                    const TransformedVertex* c);
// Covered pixels become black and take the stamp ceil(1/projZ * 2^22) (bit 31 on odd projector
// depth parity) unless the projector depth buffer holds a nearer stamp.
void fillSilhouetteDepth(const Light* light, const TransformedVertex* a, const TransformedVertex* b,
                         const TransformedVertex* c);
