// The face walkers: turn the visible faces of the current object's mesh into filler calls.
// Per face they set up the corners (shade colour, texture position), fan the face into
// triangles and, in the clipped variants, clip each fan triangle. They assume the vertex stage
// has run for the object and read faceVisible from the render context.
#pragma once
#include "scene/scene.h"

// Objects wholly inside the view: fillMain for every visible face.
void walkFaces(const Mesh* mesh, float time);
// Objects crossing the view volume: clipMain, and fillSeam for highlight triangles across the
// highlight map's seam.
void walkFacesClipped(const Mesh* mesh, float time);
// Objects drawn dissolving: fillDissolve (clipMain, no seam switch).
void walkDissolve(const Mesh* mesh, float time);
void walkDissolveClipped(const Mesh* mesh, float time);
// Meshes drawn back to front through their face tree, every face whatever its facing.
void walkBsp(const Mesh* mesh, float time, int root = 0);
void walkBspClipped(const Mesh* mesh, float time, int root = 0);
// Objects receiving the projector's map: fillProjected for faces touching the projector's
// volume, fillMain for the others.
void walkReceiver(const Mesh* mesh, float time);
void walkReceiverClipped(const Mesh* mesh, float time);

// The shade colour of one corner: (lit colour + luminosity term) * corner factor, at most 253.
float cornerShade(float lit, float luminosityTerm, float factor);
