/*
 * Checks the vertex transform, clip codes, the fast square-root and reciprocal approximations,
 * per-point lighting, highlight mapping and renderer start-up. Renderer tests hold a RendererRun
 * for their whole body, mark points in renderContext.pointVisible, call one transform or lighting
 * entry and then read renderContext.vertexTable and renderContext.counters. Meshes come from
 * PointMesh, whose bounding box is always the cube from -1 to 1, and matrices are the 12-float
 * kIdentity or copies of it.
 */
#include "render/transform.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/approx.h"
#include "render/render_context.h"

namespace {

// Scope guard: the renderer is started at 640 by 480 before the test body runs and stopped when
// the test leaves, even when an ASSERT returns early.
struct RendererRun {
  RendererRun() { rendererStart(640, 480); }
  ~RendererRun() { rendererStop(); }
};

// Reinterprets raw bits as a float through memcpy, so expected approximation results can be
// written as exact bit patterns.
float floatBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// Three rows of four: a 3 by 3 identity with a zero fourth column, which is the translation (index
// 11 is the z offset used in TwoViews).
const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// A mesh over the given points (position, then normal).
struct PointMesh {
  // mesh.points points into this vector, so a PointMesh must stay where it was built while its
  // mesh is in use.
  std::vector<MeshPoint> points;
  Mesh mesh{};
  PointMesh(std::initializer_list<MeshPoint> list) : points(list) {
    mesh.pointCount = int32_t(points.size());
    mesh.points = points.data();
    for (int i = 0; i < 3; i++) {
      // The fixed box matters to the light tests: a point light whose range sphere misses this
      // cube is not enabled.
      mesh.boxMin[i] = -1;
      mesh.boxMax[i] = 1;
    }
  }
};

// Every expectation fits strict plane tests of x and y against plus and minus z: x = 1 at z = 1 is
// inside, the next float up is outside. z = 0.0039 lies just below 1/256 and gets CLIP_NEAR. At z
// = -5 even x = 0 fails all five tests (31), while x = -7 passes the right test only.
TEST(ClipCode, PlaneTestsAreStrict) {
  struct Case {
    float x, y, z;
    int32_t code;
  } cases[] = {
      {0, 0, 1.0f / 256, 0},
      {0, 0, 0.0039f, CLIP_NEAR},
      {1, 0, 1, 0},
      {-1, 0, 1, 0},
      {std::nextafter(1.0f, 2.0f), 0, 1, CLIP_RIGHT},
      {std::nextafter(-1.0f, -2.0f), 0, 1, CLIP_LEFT},
      {0, 1, 1, 0},
      {0, std::nextafter(1.0f, 2.0f), 1, CLIP_BOTTOM},
      {0, std::nextafter(-1.0f, -2.0f), 1, CLIP_TOP},
      {0, 0, -5, 31},
      {-7, 0, -5, CLIP_NEAR | CLIP_LEFT | CLIP_TOP | CLIP_BOTTOM},
  };
  // The coordinates are printed so a failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(clipCodeOf(c.x, c.y, c.z), c.code) << c.x << " " << c.y << " " << c.z;
}

// 4 and 1 come back exact; the reciprocal and inverse square root are checked against fixed bit
// patterns, since they are approximations.
TEST(Approximations, BitPatterns) {
  EXPECT_EQ(approxSqrt(4.0f), 2.0f);
  EXPECT_EQ(approxSqrt(1.0f), 1.0f);
  EXPECT_EQ(approxRecip(2.0f), floatBits(0x3EF20000));
  EXPECT_EQ(approxInvSqrt(1.0f), floatBits(0x3F760000));
  // Values below 1 shift arithmetically.
  EXPECT_EQ(approxSqrt(0.25f), floatBits(uint32_t(((int32_t(0x3E800000) - 0x3F800000) >> 1) + 0x3F800000)));
}

// Worked: x/z = 4/4 = 1 gives halfWidth + halfWidth = 319.875 + 319.875 = 639.75; -1 gives 0; y/z
// = 2/2 = 1 gives 479.75; invZ = 1/4 = 0.25.
TEST(Transform, ProjectionSpansTheTarget) {
  RendererRun run;
  setViewConstants(640, 480);
  // Depths whose reciprocals are exact: the renderer rounds upward.
  PointMesh m{{{4, 0, 4}, {0, 0, 0}}, {{-4, 0, 4}, {0, 0, 0}}, {{0, 2, 2}, {0, 0, 0}}};
  // All three points are marked visible, so all three count in pointsTransformed.
  std::memset(renderContext.pointVisible, 1, 3);
  transformInside(&m.mesh, kIdentity);
  const TransformedVertex* v = renderContext.vertexTable;
  EXPECT_EQ(v[0].screenX, 639.75f);
  EXPECT_EQ(v[1].screenX, 0.0f);
  EXPECT_EQ(v[2].screenY, 479.75f);
  EXPECT_EQ(v[0].invZ, 0.25f);
  EXPECT_EQ(renderContext.counters.pointsTransformed, 3);
}

// Point 1 at x = 9, z = 4 is beyond the right plane; point 2 is not visible.
TEST(Transform, ClassifyProjectsOnlyInsidePoints) {
  RendererRun run;
  PointMesh m{{{0, 0, 4}, {0, 0, 0}}, {{9, 0, 4}, {0, 0, 0}}, {{0, 0, 4}, {0, 0, 0}}};
  std::memset(renderContext.pointVisible, 1, 3);
  renderContext.pointVisible[2] = 0;
  // Sentinels: if the classifier projected outside points or touched invisible ones, these values
  // would change.
  renderContext.vertexTable[1].screenX = -123.0f;
  renderContext.vertexTable[2].clipCode = 77;
  transformClassify(&m.mesh, kIdentity);
  EXPECT_EQ(renderContext.vertexTable[0].clipCode, 0);
  EXPECT_EQ(renderContext.vertexTable[1].clipCode, CLIP_RIGHT);
  EXPECT_EQ(renderContext.vertexTable[1].screenX, -123.0f);
  EXPECT_EQ(renderContext.vertexTable[2].clipCode, 77);
  EXPECT_EQ(renderContext.counters.pointsTransformed, 2);
}

// The second view translates z by 10, so projZ = z + 10: 4 gives 14 and -4 gives 6. The invisible
// point still gets its projector fields and clip code 31 (behind the camera), and both count as
// transformed.
TEST(Transform, TwoViewsWritesProjectorFieldsOfEveryPoint) {
  RendererRun run;
  PointMesh m{{{0, 0, 4}, {0, 0, 0}}, {{0, 0, -4}, {0, 0, 0}}};
  renderContext.pointVisible[0] = 1;
  renderContext.pointVisible[1] = 0;
  float views[24];
  std::memcpy(views, kIdentity, sizeof kIdentity);
  std::memcpy(views + 12, kIdentity, sizeof kIdentity);
  views[12 + 11] = 10.0f;  // projector 10 units behind the camera
  transformTwoViews(&m.mesh, views);
  const TransformedVertex* v = renderContext.vertexTable;
  EXPECT_EQ(v[0].clipCode, 0);
  EXPECT_EQ(v[0].projZ, 14.0f);
  EXPECT_EQ(v[1].projZ, 6.0f);
  EXPECT_EQ(v[1].clipCode, 31);
  EXPECT_EQ(renderContext.counters.pointsTransformed, 2);
}

// A distant light of colour 100 at full intensity whose range is large enough not to matter.
Light distantLight(float dx, float dy, float dz) {
  Light l{};
  l.type = 0;
  l.intensityValue = 1.0f;
  l.colour[0] = l.colour[1] = l.colour[2] = 100.0f;
  l.falloffRange = 100000.0f;
  l.worldDirection[0] = dx;
  l.worldDirection[1] = dy;
  l.worldDirection[2] = dz;
  return l;
}

// Identity matrices; motionValues 6 to 8 are the scale channels, set to 1.
SceneObject plainObject() {
  SceneObject o{};
  std::memcpy(o.worldMatrix, kIdentity, sizeof kIdentity);
  std::memcpy(o.inverseMatrix, kIdentity, sizeof kIdentity);
  o.motionValues[6] = o.motionValues[7] = o.motionValues[8] = 1.0f;
  return o;
}

Scene sceneWith(Light* lights, int count) {
  Scene s{};
  s.lights = lights;
  s.lightCount = count;
  return s;
}

// The normal that points along the light's direction gets only 2.0, the lowest value these tests
// see, while the normal facing the light gets the full colour 100.
TEST(Lighting, DistantLightFacingAwayLeavesTheFloor) {
  RendererRun run;
  Light lights[1] = {distantLight(0, 0, 1)};  // shines along +z
  PointMesh m{{{0, 0, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, -1}}};
  std::memset(renderContext.pointVisible, 1, 2);
  Scene scene = sceneWith(lights, 1);
  SceneObject object = plainObject();
  enableLights(&scene, &object, &m.mesh);
  lightPoints(&scene, &object, &m.mesh);
  EXPECT_EQ(renderContext.vertexTable[0].litColour[0], 2.0f);   // normal along the light: faces away
  EXPECT_EQ(renderContext.vertexTable[1].litColour[1], 100.0f);  // faces the light
  EXPECT_EQ(renderContext.counters.lightEvaluations, 2);
}

TEST(Lighting, PointLightFalloff) {
  RendererRun run;
  // d2 whose approxSqrt is exactly 50: I0 = 1 - 50 * 0.01 = 0.5.
  float root = 50.0f;
  int32_t rb;
  std::memcpy(&rb, &root, 4);
  // Inverts the arithmetic halving that approxSqrt applies to the bits' offset from 1.0 (see
  // BitPatterns), by doubling the offset of 50's bits.
  int32_t d2b = ((rb - 0x3F800000) << 1) + 0x3F800000;
  float d2;
  std::memcpy(&d2, &d2b, 4);
  ASSERT_EQ(approxSqrt(d2), 50.0f);
  float distance = std::sqrt(d2);
  Light light{};
  light.type = 1;
  light.hasFalloff = 1;
  light.intensityValue = 1.0f;
  light.colour[0] = light.colour[1] = light.colour[2] = 100.0f;
  light.falloffRange = 100.0f;
  // The light sits at the exact distance straight above the point, whose normal faces it.
  light.worldPosition[2] = distance;
  Light far = light;
  far.worldPosition[2] = 150.0f;
  PointMesh m{{{0, 0, 0}, {0, 0, 1}}};
  renderContext.pointVisible[0] = 1;
  Scene scene = sceneWith(&light, 1);
  SceneObject object = plainObject();
  enableLights(&scene, &object, &m.mesh);
  lightPoints(&scene, &object, &m.mesh);
  // The expected colour carries k, the length of the light direction after it is scaled by
  // approxInvSqrt(d2) instead of divided by the true distance.
  float k = distance * approxInvSqrt(d2);
  EXPECT_FLOAT_EQ(renderContext.vertexTable[0].litColour[0], 0.5f * k * 100.0f);
  // At 150 the sphere of range 100 misses the box: the light is not even enabled.
  Scene farScene = sceneWith(&far, 1);
  enableLights(&farScene, &object, &m.mesh);
  EXPECT_EQ(renderContext.lightEnabled[0], 0);
  // A deformed object keeps it, and beyond the range it adds nothing.
  object.morphActive = 1;
  enableLights(&farScene, &object, &m.mesh);
  EXPECT_EQ(renderContext.lightEnabled[0], 1);
  lightPoints(&farScene, &object, &m.mesh);
  // Beyond the range only the base value 2.0 remains.
  EXPECT_EQ(renderContext.vertexTable[0].litColour[0], 2.0f);
}

// Each light is kept off by one setting alone: type 2, lightOptionA set, or zero intensity.
TEST(Lighting, DisabledLights) {
  RendererRun run;
  Light lights[3] = {distantLight(0, 0, -1), distantLight(0, 0, -1), distantLight(0, 0, -1)};
  lights[0].type = 2;
  lights[1].lightOptionA = 1;
  lights[2].intensityValue = 0.0f;
  PointMesh m{{{0, 0, 0}, {0, 0, 1}}};
  Scene scene = sceneWith(lights, 3);
  SceneObject object = plainObject();
  enableLights(&scene, &object, &m.mesh);
  for (int i = 0; i < 3; i++) EXPECT_EQ(renderContext.lightEnabled[i], 0) << i;
}

// The view axis maps to the centre 127.5 of both coordinates, the up axis to u = 255, the side
// axis to v = 191.25.
TEST(Highlight, CoordinatesOfTheBasisAxes) {
  float u, v;
  const float alongZ[3] = {0, 0, 1};
  highlightCoordinates(alongZ, u, v);
  EXPECT_EQ(u, 127.5f);
  EXPECT_EQ(v, 127.5f);
  const float up[3] = {0, 1, 0};
  highlightCoordinates(up, u, v);
  EXPECT_NEAR(u, 255.0f, 1e-4);
  const float side[3] = {1, 0, 0};
  highlightCoordinates(side, u, v);
  EXPECT_NEAR(v, 191.25f, 1e-4);
}

TEST(Highlight, BasisLooksHalfwayBetweenLightAndViewer) {
  // Camera looking along +z, light shining along +x: h = -(x + z) normalised.
  float light[3] = {1, 0, 0};
  float basis[12];
  buildHighlightBasis(light, kIdentity, basis);
  float s = std::sqrt(0.5f);
  EXPECT_NEAR(basis[8], -s, 1e-6);
  EXPECT_NEAR(basis[10], -s, 1e-6);
  // The basis carries no translation.
  EXPECT_EQ(basis[3], 0.0f);
  // The rows are orthonormal.
  for (int r = 0; r < 3; r++) {
    const float* a = basis + 4 * r;
    EXPECT_NEAR(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 1.0f, 1e-5);
  }
}

// The screen spans 0 to 639.75 across, so halfWidth is 639.75 / 2 = 319.875, and 480 rows give
// clipMaxY 479.75.
TEST(RendererStart, ViewConstantsAndBuffers) {
  RendererRun run;
  // Code outside the renders keeps round-to-nearest; renders switch rounding up.
  EXPECT_EQ(fegetround(), FE_TONEAREST);
  renderRoundingOn();
  EXPECT_EQ(fegetround(), FE_UPWARD);
  renderRoundingOff();
  EXPECT_EQ(renderContext.halfWidth, 319.875f);
  EXPECT_EQ(renderContext.clipMaxY, 479.75f);
  EXPECT_EQ(renderContext.nearScaleX, 256.0f * 319.875f);
  EXPECT_NE(renderContext.mainDepth, nullptr);
  // The last word of the projector map is checked to be zero after start-up.
  EXPECT_EQ(renderContext.projectorMap[kProjectorMapWords - 1], 0u);
}

}  // namespace
