// The polygon-id render: the frame pipeline draws a scene with fillPolygonId in every face's
// place (renderContext.idFiller) to find out which faces can be seen, for the visibility files.
// Two passes share the filler:
// - the id pass writes, for every face whose own filler hides what lies behind it, its depth
//   stamp and its id (object << 16 | face) + 1 into the id buffer (0: no face); faces that let
//   what lies behind show through (translucent, additive, cut-out, dissolving) write nothing
//   and are marked seen as soon as one pixel passes the depth test; the pixels along the edges
//   of faces that hide are marked in the hole buffer (cracks between faces may open there);
// - the widened pass tests every face against the widened depth buffer of the id pass (each
//   pixel the farthest stamp of its 3 x 3 neighbourhood, holes counting as empty), stamp
//   greater or equal passing, over
//   its pixels and along its edges, writes nothing and marks the face seen on the first pass.
#pragma once
#include <cstdint>

#include "scene/scene.h"

struct PolygonIdState {
  uint32_t* ids;                     // id buffer of the target's size (id pass)
  uint8_t* holes;                    // hole buffer of the target's size (id pass), or null
  uint8_t* const* faceSeen;          // per scene object: one byte per face, or null
  const uint8_t* objectSeeThrough;   // per scene object: nonzero when no face of it hides anything
  int32_t objectCount;
  int32_t widened;                   // 0: id pass, 1: widened pass
};
extern PolygonIdState polygonIds;

// Encoding of the id buffer.
inline uint32_t polygonId(int object, int face) { return (uint32_t(object) << 16 | uint32_t(face)) + 1u; }
inline int polygonIdObject(uint32_t id) { return int((id - 1u) >> 16); }
inline int polygonIdFace(uint32_t id) { return int((id - 1u) & 0xFFFFu); }

// The filler of both passes (the Filler signature; the face is renderContext's drawnObject
// and drawnFace).
void fillPolygonId(Surface* surface, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c);

// Whether the surface's own main filler replaces the pixels it covers and writes their depth,
// so that nothing drawn before it behind it stays visible.
bool surfaceHidesBehind(const Surface* surface);

// out = in with every pixel replaced by the farthest stamp of its 3 x 3 neighbourhood (clamped
// at the borders), compared as the fillers compare on the given parity; a pixel marked in holes
// (when not null) counts as empty (0).
void widenDepth(const uint32_t* in, const uint8_t* holes, uint32_t* out, int width, int height, int parity);
