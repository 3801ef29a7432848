#include "render/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/render_context.h"

namespace {

struct RendererRun {
  RendererRun() { rendererStart(640, 480); }
  ~RendererRun() { rendererStop(); }
};

float floatBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

Matrix34 identity() { return Matrix34{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}}; }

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
  for (const Case& c : cases) EXPECT_EQ(clipCodeOf(c.x, c.y, c.z), c.code) << c.x << " " << c.y << " " << c.z;
}

TEST(Approximations, BitPatterns) {
  EXPECT_EQ(approxSqrt(4.0f), 2.0f);
  EXPECT_EQ(approxSqrt(1.0f), 1.0f);
  EXPECT_EQ(approxRecip(2.0f), floatBits(0x3EF20000));
  EXPECT_EQ(approxInvSqrt(1.0f), floatBits(0x3F760000));
  // Values below 1 shift arithmetically.
  EXPECT_EQ(approxSqrt(0.25f), floatBits(uint32_t(((int32_t(0x3E800000) - 0x3F800000) >> 1) + 0x3F800000)));
}

TEST(Transform, ProjectionSpansTheTarget) {
  RendererRun run;
  setViewConstants(640, 480);
  // Depths whose reciprocals are exact: the renderer rounds upward.
  VertexPoint points[3] = {{4, 0, 4, 0, 0, 0}, {-4, 0, 4, 0, 0, 0}, {0, 2, 2, 0, 0, 0}};
  std::memset(renderContext.pointVisible, 1, 3);
  transformInside(points, 3, identity());
  const TransformedVertex* v = renderContext.vertexTable;
  EXPECT_EQ(v[0].screenX, 639.75f);
  EXPECT_EQ(v[1].screenX, 0.0f);
  EXPECT_EQ(v[2].screenY, 479.75f);
  EXPECT_EQ(v[0].invZ, 0.25f);
  EXPECT_EQ(renderContext.counters.pointsTransformed, 3);
}

TEST(Transform, ClassifyProjectsOnlyInsidePoints) {
  RendererRun run;
  VertexPoint points[3] = {{0, 0, 4, 0, 0, 0}, {9, 0, 4, 0, 0, 0}, {0, 0, 4, 0, 0, 0}};
  std::memset(renderContext.pointVisible, 1, 3);
  renderContext.pointVisible[2] = 0;
  renderContext.vertexTable[1].screenX = -123.0f;
  renderContext.vertexTable[2].clipCode = 77;
  transformClassify(points, 3, identity());
  EXPECT_EQ(renderContext.vertexTable[0].clipCode, 0);
  EXPECT_EQ(renderContext.vertexTable[1].clipCode, CLIP_RIGHT);
  EXPECT_EQ(renderContext.vertexTable[1].screenX, -123.0f);
  EXPECT_EQ(renderContext.vertexTable[2].clipCode, 77);
  EXPECT_EQ(renderContext.counters.pointsTransformed, 2);
}

TEST(Transform, TwoViewsWritesProjectorFieldsOfEveryPoint) {
  RendererRun run;
  VertexPoint points[2] = {{0, 0, 4, 0, 0, 0}, {0, 0, -4, 0, 0, 0}};
  renderContext.pointVisible[0] = 1;
  renderContext.pointVisible[1] = 0;
  Matrix34 views[2] = {identity(), identity()};
  views[1].m[11] = 10.0f;  // projector 10 units behind the camera
  transformTwoViews(points, 2, views);
  const TransformedVertex* v = renderContext.vertexTable;
  EXPECT_EQ(v[0].clipCode, 0);
  EXPECT_EQ(v[0].projZ, 14.0f);
  EXPECT_EQ(v[1].projZ, 6.0f);
  EXPECT_EQ(v[1].clipCode, 31);
  EXPECT_EQ(renderContext.counters.pointsTransformed, 2);
}

VertexLight distantLight(float dx, float dy, float dz) {
  VertexLight l{};
  l.type = 0;
  l.intensity = 1.0f;
  l.colour[0] = l.colour[1] = l.colour[2] = 100.0f;
  l.falloffRange = 100000.0f;
  l.worldDirection[0] = dx;
  l.worldDirection[1] = dy;
  l.worldDirection[2] = dz;
  return l;
}

LitObject plainObject() {
  LitObject o{};
  o.world = identity();
  o.inverseWorld = identity();
  o.scaleX = 1.0f;
  for (int i = 0; i < 3; i++) {
    o.boxMin[i] = -1;
    o.boxMax[i] = 1;
  }
  return o;
}

TEST(Lighting, DistantLightFacingAwayLeavesTheFloor) {
  RendererRun run;
  VertexLight lights[1] = {distantLight(0, 0, 1)};  // shines along +z
  VertexPoint points[2] = {{0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, -1}};
  std::memset(renderContext.pointVisible, 1, 2);
  float ambient[3] = {0, 0, 0};
  enableLights(lights, 1, plainObject(), -1);
  lightPoints(lights, 1, ambient, points, 2, 0);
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
  int32_t d2b = ((rb - 0x3F800000) << 1) + 0x3F800000;
  float d2;
  std::memcpy(&d2, &d2b, 4);
  ASSERT_EQ(approxSqrt(d2), 50.0f);
  float distance = std::sqrt(d2);
  VertexLight light{};
  light.type = 1;
  light.hasFalloff = 1;
  light.intensity = 1.0f;
  light.colour[0] = light.colour[1] = light.colour[2] = 100.0f;
  light.falloffRange = 100.0f;
  light.worldPosition[2] = distance;
  VertexLight far = light;
  far.worldPosition[2] = 150.0f;
  VertexLight lights[2] = {light, far};
  VertexPoint points[1] = {{0, 0, 0, 0, 0, 1}};
  renderContext.pointVisible[0] = 1;
  float ambient[3] = {0, 0, 0};
  LitObject object = plainObject();
  enableLights(lights, 1, object, -1);
  lightPoints(lights, 1, ambient, points, 1, 0);
  float k = distance * approxInvSqrt(d2);
  EXPECT_FLOAT_EQ(renderContext.vertexTable[0].litColour[0], 0.5f * k * 100.0f);
  // At 150 the sphere of range 100 misses the box: the light is not even enabled.
  enableLights(lights + 1, 1, object, -1);
  EXPECT_EQ(renderContext.lightEnabled[0], 0);
  // A deformed object keeps it, and beyond the range it adds nothing.
  object.deformed = 1;
  enableLights(lights + 1, 1, object, -1);
  EXPECT_EQ(renderContext.lightEnabled[0], 1);
  lightPoints(lights + 1, 1, ambient, points, 1, 0);
  EXPECT_EQ(renderContext.vertexTable[0].litColour[0], 2.0f);
}

TEST(Lighting, DisabledLights) {
  RendererRun run;
  VertexLight lights[3] = {distantLight(0, 0, -1), distantLight(0, 0, -1), distantLight(0, 0, -1)};
  lights[0].type = 2;
  lights[1].lightOptionA = 1;
  lights[2].intensity = 0.0f;
  enableLights(lights, 3, plainObject(), -1);
  for (int i = 0; i < 3; i++) EXPECT_EQ(renderContext.lightEnabled[i], 0) << i;
}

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
  Matrix34 view = identity();
  float light[3] = {1, 0, 0};
  Matrix34 basis;
  buildHighlightBasis(light, view, basis);
  float s = std::sqrt(0.5f);
  EXPECT_NEAR(basis.m[8], -s, 1e-6);
  EXPECT_NEAR(basis.m[10], -s, 1e-6);
  EXPECT_EQ(basis.m[3], 0.0f);
  // The rows are orthonormal.
  for (int r = 0; r < 3; r++) {
    const float* a = basis.m + 4 * r;
    EXPECT_NEAR(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 1.0f, 1e-5);
  }
}

TEST(RendererStart, ViewConstantsAndBuffers) {
  RendererRun run;
  EXPECT_EQ(renderContext.halfWidth, 319.875f);
  EXPECT_EQ(renderContext.clipMaxY, 479.75f);
  EXPECT_EQ(renderContext.nearScaleX, 256.0f * 319.875f);
  EXPECT_NE(renderContext.mainDepth, nullptr);
  EXPECT_EQ(renderContext.projectorMap[kProjectorMapWords - 1], 0u);
}

}  // namespace
