// The projector map and its shadows: silhouettes of shadow-casting objects cut black into the
// 256 x 256 projector map (with the projector depth buffer when the beam needs it).
#pragma once
#include <cstdint>

#include "render/transform.h"

struct Light;
struct Mesh;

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

// The rasteriser the shadow pass calls this render: fillSilhouetteDepth (with the projector depth
// parity toggled once per render) when the projector light has its beam option, else
// fillSilhouette.
extern SilhouetteFiller silhouetteFiller;

// The shadow pass of one object already transformed by transformTwoViews: every face with its
// projectorFaceVisible flag whose corners are not all beyond one side of the projector view
// gets map positions (127.875 * (1 + x/z), 127.875 * (1 + y/z)) in texU, texV, is clipped to the
// projector view when it crosses it, and is fanned into silhouetteFiller.
void castShadow(const Mesh* mesh, const Light* light);
