// The vertex stage: camera-space transform, clip codes, projection and vertex lighting of the
// points of one mesh into the renderer's vertex table.
#pragma once
#include <cstdint>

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

// 3x4 matrix in rows of four floats, the fourth column the translation.
struct Matrix34 {
  float m[12];
};

// A mesh point as the vertex stage reads it: position, then normal (24 bytes).
struct VertexPoint {
  float x, y, z;
  float nx, ny, nz;
};
static_assert(sizeof(VertexPoint) == 24, "mesh points are 24 bytes");

// The camera-view clip code (bits 0-4) of a camera-space point; every test is a strict float
// comparison.
int32_t clipCodeOf(float x, float y, float z);

// Bit-pattern approximations, used where the lighting and the depth sort call for them.
float approxSqrt(float x);
float approxInvSqrt(float x);
float approxRecip(float x);

// The three transform variants over the points of one mesh. Points whose pointVisible byte is
// 0 are skipped (transformTwoViews still writes their projector fields and sets bits 0-4).
void transformInside(const VertexPoint* points, int count, const Matrix34& toCamera);
void transformClassify(const VertexPoint* points, int count, const Matrix34& toCamera);
// views = object-to-camera followed by object-to-projector.
void transformTwoViews(const VertexPoint* points, int count, const Matrix34 views[2]);

// A light as the vertex lighting reads it (world-space values evaluated for the frame).
struct VertexLight {
  int32_t type;          // 0 distant, 1 point, 2 spot
  int32_t hasFalloff;
  int32_t lightOptionA;  // set: the light lights no vertices
  float intensity;       // evaluated intensity
  float colour[3];       // r, g, b on a 0..255 scale
  float falloffRange;
  float worldDirection[3];
  float worldPosition[3];
};

// What light enabling needs of the object being drawn.
struct LitObject {
  Matrix34 world;         // object-to-world
  Matrix34 inverseWorld;  // world-to-object
  float scaleX;           // the object's x scale
  int32_t deformed;       // bones, morph or displacement: the box is not trusted
  float boxMin[3], boxMax[3];
};

// Fills lightEnabled and the enabled lights' object-space direction, position and falloff
// factor for one object. environmentLight is the index of the frame's highlight light or -1.
void enableLights(const VertexLight* lights, int count, const LitObject& object, int environmentLight);

// Lights every point with pointVisible set: litColour from the ambient colour and the enabled
// lights; envU/envV when useHighlight is set and an environment light exists.
void lightPoints(const VertexLight* lights, int count, const float ambient[3], const VertexPoint* points,
                 int pointCount, int useHighlight);

// The environment light's highlight basis for the frame, from its world direction and the
// camera's view matrix (right axis = first row, forward axis = third row).
void buildHighlightBasis(const float lightDirection[3], const Matrix34& cameraView, Matrix34& basis);

// envU, envV of a normal already rotated into the highlight basis.
void highlightCoordinates(const float n[3], float& envU, float& envV);
