// The height-field landscape: a colour-and-altitude map painted by marching along screen lines
// before any polygon object is drawn. It writes only the colour target (no depth), covers every
// pixel exactly once, and paints black beyond its horizon.
#pragma once
#include <cstdint>

struct Scene;
struct SceneObject;

// Paints the object's landscape (its heightData) into the current target of renderContext,
// seen through the scene's first camera.
void drawHeightField(Scene* scene, SceneObject* object);

// The same from a view matrix (zoom scaling included, translation in world units) and a
// height-field pyramid.
void paintLandscape(const float viewMatrix[12], const uint32_t* field);

// The scalar twin of paintLandscape: the same pixels without vector instructions.
void paintLandscapeScalar(const float viewMatrix[12], const uint32_t* field);

// paintLandscape that also counts the writes of every pixel of the target in counts (one
// entry per pixel), for checking that the lines cover the target exactly once.
void paintLandscapeCounted(const float viewMatrix[12], const uint32_t* field, uint16_t* counts);

// One bilinear sample of the pyramid at map position (x, y) in 1/256 texel units and level s:
// the blue, green, red and altitude words before saturation. The map repeats mirrored, 1024
// texels in x and 2048 in y.
void sampleLandscape(const uint32_t* field, int32_t x, int32_t y, int level, int32_t out[4]);
// Its vector twin, as the painter uses it.
void sampleLandscapeSimd(const uint32_t* field, int32_t x, int32_t y, int level, int32_t out[4]);
