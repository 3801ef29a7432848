// The map passes: nested renders of other scenes into the projector map, the mirror map and the
// tv map, run from within the render of the scene that shows them. A scene is never rendered
// into itself, directly or through a chain of map scenes.
#pragma once

#include "scene/scene.h"

// The frame's projector picture: the light's spot table, or a render of its projection source
// scene (the spot table then keeps that clean frame). A source equal to the scene being drawn
// leaves the projector map as it is, last frame's silhouettes included.
void fillProjectorMap(Scene* scene, Light* light);

// Renders the scene's mirror scene into the mirror object's map, from the viewer reflected in
// the mirror plane (the mirror object's local z = 0), through the rectangle the mirror's box
// spans in that plane. A viewer exactly in the plane skips the render.
void renderMirrorMap(Scene* scene);

// Renders the scene's tv scene with its own camera into the tv object's map.
void renderTvMap(Scene* scene);

// The mirror camera: from the mirror object's inverse world matrix, its mesh's box maxima (x, y
// used) and the viewer's world position, the view matrix (3x4) and the camera's world position.
// Returns 0 (nothing written) when the viewer lies in the mirror plane or the box has no extent.
int buildMirrorCamera(const float* mirrorInverse, const float* boxMax, const float* eyeWorld, float* view,
                      float* position);
