// Whole chains of the vertex stage, the clipper and the fillers on small scenes, hashed: any
// change of a transform, clip or pixel rule changes a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "render/clip.h"
#include "render/fill_iface.h"
#include "render/fill_local.h"
#include "render/render_context.h"
#include "render/transform.h"
#include "render_test_util.h"

namespace {

struct RendererRun {
  RendererRun(int w, int h) { rendererStart(w, h); }
  ~RendererRun() { rendererStop(); }
};

// A cube of side 2 around the origin: 8 corners, 12 triangles with texture positions.
struct Cube {
  MeshPoint points[8];
  Mesh mesh{};
  int tris[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 4, 5}, {0, 5, 1},
                     {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4}, {1, 5, 6}, {1, 6, 2}};
  Cube() {
    for (int i = 0; i < 8; i++) {
      float x = (i == 1 || i == 2 || i == 5 || i == 6) ? 1.0f : -1.0f;
      float y = (i == 2 || i == 3 || i == 6 || i == 7) ? 1.0f : -1.0f;
      float z = i >= 4 ? 1.0f : -1.0f;
      points[i] = {{x, y, z}, {x * 0.57735f, y * 0.57735f, z * 0.57735f}};
    }
    mesh.pointCount = 8;
    mesh.points = points;
    for (int i = 0; i < 3; i++) {
      mesh.boxMin[i] = -1;
      mesh.boxMax[i] = 1;
    }
  }
};

// Draws the cube (changed by reshape when given) seen through toCamera the way a clipping face
// walker does into the current render target.
void drawCubeInto(const float* toCamera, PlainFiller filler, const ClipTable& table, const FillSurface& surface,
                  void (*reshape)(Cube&) = nullptr) {
  Cube cube;
  if (reshape) reshape(cube);
  std::memset(renderContext.pointVisible, 1, 8);
  transformClassify(&cube.mesh, toCamera);
  Light light{};
  light.type = 0;
  light.intensityValue = 1.0f;
  light.colour[0] = light.colour[1] = light.colour[2] = 200.0f;
  light.worldDirection[0] = 0.3f;
  light.worldDirection[1] = 0.5f;
  light.worldDirection[2] = 0.8f;
  SceneObject object{};
  const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  std::memcpy(object.worldMatrix, identity, sizeof identity);
  std::memcpy(object.inverseMatrix, identity, sizeof identity);
  object.motionValues[6] = 1.0f;
  Scene scene{};
  scene.lights = &light;
  scene.lightCount = 1;
  scene.ambient[0] = scene.ambient[1] = scene.ambient[2] = 30.0f;
  enableLights(&scene, &object, &cube.mesh);
  lightPoints(&scene, &object, &cube.mesh);
  TransformedVertex* table0 = renderContext.vertexTable;
  const float uv[3][2] = {{0, 0}, {255, 0}, {255, 255}};
  for (auto& t : cube.tris) {
    TransformedVertex* corners[3];
    int all = 0, both = 31;
    for (int k = 0; k < 3; k++) {
      TransformedVertex* v = &table0[t[k]];
      for (int c = 0; c < 3; c++) v->shadeColour[c] = v->litColour[c] > 253.0f ? 253.0f : v->litColour[c];
      v->texU = uv[k][0];
      v->texV = uv[k][1];
      corners[k] = v;
      all |= v->clipCode & 31;
      both &= v->clipCode & 31;
    }
    if (both) continue;
    int count = 3;
    TransformedVertex** poly = corners;
    if (all) poly = clipPolygon(table, corners, count);
    if (count < 3) continue;
    std::vector<TransformedVertex> copies;
    for (int k = 0; k < count; k++) copies.push_back(*poly[k]);
    for (TransformedVertex& v : copies) {
      v.texU *= v.invZ;
      v.texV *= v.invZ;
    }
    for (int k = 2; k < count; k++) filler(surface, &copies[0], &copies[k - 1], &copies[k]);
  }
}

// Draws the cube seen through toCamera the way a clipping face walker does, returns the hash of
// the colour and depth buffers.
uint32_t drawCube(const float* toCamera, int width, int height, PlainFiller filler, const ClipTable& table) {
  std::vector<uint32_t> colour(size_t(width) * height, 0), depth(size_t(width) * height, 0);
  setRenderTarget(colour.data(), depth.data(), width, height, 1);
  std::vector<uint8_t> texels(65536);
  for (int i = 0; i < 65536; i++) texels[i] = uint8_t(((i >> 4) ^ (i >> 12)) & 255);
  std::vector<uint16_t> palette(1024);
  for (int i = 0; i < 256; i++) {
    palette[i * 4] = uint16_t(2 * i);
    palette[i * 4 + 1] = uint16_t(2 * (255 - i));
    palette[i * 4 + 2] = uint16_t(2 * ((i * 7) & 255));
    palette[i * 4 + 3] = 0;
  }
  FillSurface surface{};
  surface.texels = texels.data();
  surface.palette = palette.data();
  surface.colour[0] = 0.8f;
  surface.colour[1] = 0.9f;
  surface.colour[2] = 1.0f;
  surface.opacity = 256.0f;
  drawCubeInto(toCamera, filler, table, surface);
  return fnv1a(depth.data(), depth.size() * 4, fnv1a(colour.data(), colour.size() * 4));
}

TEST(PipelineGolden, CubeInsideTheView) {
  RendererRun run(80, 60);
  TestTarget rounding(1, 1, 0);
  const float m[12] = {0.75f * 0.8f, 0.0f, 0.6f * 0.75f, 0.3f, 0.2f, -1.0f, 0.1f, 0.1f, -0.6f, 0.0f, 0.8f, 6.0f};
  EXPECT_EQ(drawCube(m, 80, 60, fillTextureSimd, clipTableTexture), 2800742476u);
  EXPECT_EQ(drawCube(m, 80, 60, fillGouraudSimd, clipTableColour), 539783913u);
}

TEST(PipelineGolden, CubeCrossingTheNearPlaneAndTheSides) {
  RendererRun run(80, 60);
  TestTarget rounding(1, 1, 0);
  const float m[12] = {0.75f * 0.8f, 0.0f, 0.6f * 0.75f, 0.9f, 0.2f, -1.0f, 0.1f, 0.4f, -0.6f, 0.0f, 0.8f, 0.5f};
  EXPECT_EQ(drawCube(m, 80, 60, fillTextureSimd, clipTableTexture), 3584542812u);
  EXPECT_EQ(drawCube(m, 80, 60, fillGouraudSimd, clipTableColour), 2813037185u);
}

// The cube with one corner moved to a coordinate the rasteriser cannot represent (huge,
// infinite or not a number), seen whole and crossing the near plane and the sides, drawn by
// every member of the family in both forms: nothing is written outside the target (the guard
// words around both buffers stay as they were), and the faces away from the corner still draw.
TEST(PipelineUnrepresentable, FarCornerThroughEveryMember) {
  constexpr int W = 80, H = 60, kGuard = 4096;
  RendererRun run(W, H);
  TestTarget rounding(1, 1, 0);
  std::vector<uint8_t> texels(65536 * 4);
  for (size_t i = 0; i < texels.size(); i++) texels[i] = uint8_t(i * 13 + (i >> 9));
  std::vector<uint16_t> palette(1024, 300);
  std::vector<uint32_t> map(65536, 0x00405060), bump(65536, 0x0101), highlight(65536, 0x101010),
      receivers(kProjectorMapWords, 0x202020);
  FillSurface surface{};
  surface.texels = texels.data();
  surface.palette = palette.data();
  surface.map = map.data();
  surface.bumpTable = bump.data();
  surface.colour[0] = 0.8f;
  surface.colour[1] = 0.9f;
  surface.colour[2] = 1.0f;
  surface.opacity = 200.0f;
  renderContext.highlightMap = highlight.data();
  renderContext.receiversMap = receivers.data();
  const float inside[12] = {0.75f * 0.8f, 0.0f, 0.6f * 0.75f, 0.3f, 0.2f, -1.0f, 0.1f, 0.1f, -0.6f, 0.0f, 0.8f, 6.0f};
  const float crossing[12] = {0.75f * 0.8f, 0.0f, 0.6f * 0.75f, 0.9f, 0.2f, -1.0f, 0.1f, 0.4f, -0.6f, 0.0f, 0.8f, 0.5f};
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  static float value;  // the coordinate reshape puts in
  static int axis;
  const float values[] = {1e30f, -1e30f, 3e38f, inf, -inf, nan};
  for (int id = 0; id < FILLER_COUNT; id++)
    for (const float* view : {inside, crossing})
      for (float v : values)
        for (axis = 0; axis < 3; axis++) {
          value = v;
          SCOPED_TRACE(testing::Message() << fillerTable[id].name << " value " << v << " axis " << axis
                                          << (view == inside ? " inside" : " crossing"));
          for (PlainFiller filler : {fillerTable[id].simd, fillerTable[id].scalar}) {
            std::vector<uint32_t> colour(W * H + 2 * kGuard, 0xA5A5A5A5u), depth(W * H + 2 * kGuard, 0x5A5A5A5Au);
            std::fill(colour.begin() + kGuard, colour.end() - kGuard, 0u);
            std::fill(depth.begin() + kGuard, depth.end() - kGuard, 0u);
            setRenderTarget(colour.data() + kGuard, depth.data() + kGuard, W, H, 1);
            drawCubeInto(view, filler, id == FILL_GOURAUD ? clipTableColour : clipTableTexture, surface,
                         [](Cube& c) { c.points[1].position[axis] = value; });
            for (int g = 0; g < kGuard; g++) {
              ASSERT_EQ(colour[g], 0xA5A5A5A5u) << "before the colour buffer, word " << g;
              ASSERT_EQ(colour[kGuard + W * H + g], 0xA5A5A5A5u) << "after the colour buffer, word " << g;
              ASSERT_EQ(depth[g], 0x5A5A5A5Au) << "before the depth buffer, word " << g;
              ASSERT_EQ(depth[kGuard + W * H + g], 0x5A5A5A5Au) << "after the depth buffer, word " << g;
            }
            int drawn = 0;
            for (int i = 0; i < W * H; i++) drawn += depth[kGuard + i] != 0 || colour[kGuard + i] != 0;
            EXPECT_GT(drawn, 100);
          }
        }
  renderContext.highlightMap = nullptr;
  renderContext.receiversMap = nullptr;
}

TEST(FillerFrame, ConsecutiveFramesWithoutClearing) {
  // Frame 1 draws a near triangle; frame 2 (parity toggled) a far one over it: the far one wins
  // everywhere because the previous frame's stamps always lose.
  TestTarget t(16, 16, 1);
  FillSurface s{};
  s.colour[0] = s.colour[1] = s.colour[2] = 1.0f;
  TransformedVertex a = screenVertex(0, 0, 1, 0, 0, 100), b = screenVertex(16, 0, 1, 0, 0, 100),
                    c = screenVertex(0, 16, 1, 0, 0, 100);
  fillGouraudSimd(s, &a, &b, &c);
  EXPECT_EQ(t.at(2, 2), 0x00646464u);
  for (int frame = 0; frame < 4; frame++) {
    t.bind(frame & 1 ? 1 : 0);
    uint32_t shade = 40u + 10u * uint32_t(frame);
    TransformedVertex fa = screenVertex(0, 0, 50, 0, 0, float(shade)), fb = screenVertex(16, 0, 50, 0, 0, float(shade)),
                      fc = screenVertex(0, 16, 50, 0, 0, float(shade));
    fillGouraudSimd(s, &fa, &fb, &fc);
    EXPECT_EQ(t.at(2, 2), shade * 0x010101u) << frame;
  }
}

}  // namespace
