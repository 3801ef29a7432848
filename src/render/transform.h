// The vertex stage: camera-space transform, clip codes, projection and vertex lighting of the
// points of one mesh into the renderer's vertex table.
#pragma once
#include <cstdint>

#include "scene/scene.h"

// One record per mesh point, at the point's index in the vertex table. Fields not written for
// the current object keep stale values; every consumer reads only what the current passes wrote
// (screen fields only when the clip code's bits 0-4 are 0, projector fields only after
// transformTwoViews).
struct TransformedVertex {
  float screenX;          // halfWidth + halfWidth * x / z
  float screenY;          // halfHeight + halfHeight * y / z
  float invZ;             // 1 / z of the camera-space point
  float texU, texV;       // texture position of the corner being drawn (times invZ before filling)
  float shadeColour[3];   // r, g, b handed to the fillers, 0..253
  float projX, projY, projZ;  // point in the projector's camera space
  float envU, envV;       // highlight-map coordinates 0..255 (elevation, azimuth)
  float reserved[3];
  float camX, camY, camZ;     // point in camera space
  float litColour[3];         // accumulated light colour r, g, b, at least 2.0 each
  int32_t clipCode;           // ClipCode bits: 0-4 camera view, 8-12 projector view
};
static_assert(sizeof(TransformedVertex) == 92, "the vertex record is 23 four-byte fields");

// ClipCode bits of a camera-space point; the projector view uses the same tests shifted by 8.
enum ClipCode : int32_t {
  CLIP_NEAR = 1,    // z < 1/256
  CLIP_LEFT = 2,    // x < -z
  CLIP_RIGHT = 4,   // x > z
  CLIP_TOP = 8,     // y < -z
  CLIP_BOTTOM = 16, // y > z
  CLIP_CAMERA = 31,
  CLIP_PROJECTOR_SHIFT = 8,
  CLIP_PROJECTOR = 31 << 8
};

constexpr float kNearZ = 0.00390625f;  // 1/256

// The camera-view clip code (bits 0-4) of a camera-space point; every test is a strict float
// comparison.
int32_t clipCodeOf(float x, float y, float z);


// The three transform variants over the points of one mesh (at most the vertex table's 7000).
// Matrices are 3x4 in rows of four floats. Points whose pointVisible byte is 0 are skipped
// (transformTwoViews still writes their projector fields and sets their bits 0-4).
void transformInside(const Mesh* mesh, const float* toCamera);
void transformClassify(const Mesh* mesh, const float* toCamera);
// views = object-to-camera followed by object-to-projector (24 floats, as an object keeps them).
void transformTwoViews(const Mesh* mesh, const float* views);

// A deformed object (bones, morph or radial displacement) has its mesh rebuilt every render, so
// its bounding box is not trusted.
bool isDeformed(const SceneObject* object);

// Fills lightEnabled and the enabled lights' object-space direction, position and falloff
// factor for one object; with the frame's environment light (renderContext.environmentLight)
// also the object's highlight basis.
void enableLights(const Scene* scene, const SceneObject* object, const Mesh* mesh);

// Lights every point with pointVisible set: litColour from the ambient colour and the enabled
// lights; envU/envV when the mesh uses the highlight map and an environment light exists.
void lightPoints(const Scene* scene, const SceneObject* object, const Mesh* mesh);

// The environment light's highlight basis for the frame (3x4, zero translation), from its world
// direction and the camera's view matrix (right axis = first row, forward axis = third row).
void buildHighlightBasis(const float lightDirection[3], const float* cameraView, float* basis);

// envU, envV of a normal already rotated into the highlight basis.
void highlightCoordinates(const float n[3], float& envU, float& envV);
