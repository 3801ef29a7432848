#include <gtest/gtest.h>

#include <cmath>

#include "scene/bind_bones.h"
#include "scene/matrix.h"
#include "scene_test_util.h"

namespace {

struct BoneSetup {
  float position[3];
  float rotation[3];
  float length, strength;
  int scale;
  int parent;  // index or -1
};

// An object whose mesh holds the given points, bound to the given bones.
SceneObject* bind(const std::vector<std::array<float, 3>>& points, const std::vector<BoneSetup>& bones, int falloff) {
  SceneObject* o = sceneAllocArray<SceneObject>(1);
  o->mesh = buildMesh(points, {});
  o->boneCount = static_cast<int>(bones.size());
  o->bones = sceneAllocArray<Bone>(bones.size());
  o->boneFalloff = falloff;
  for (size_t i = 0; i < bones.size(); i++) {
    Bone& b = o->bones[i];
    for (int a = 0; a < 3; a++) {
      b.restPosition[a] = bones[i].position[a];
      b.restRotation[a] = bones[i].rotation[a];
    }
    b.restLength = bones[i].length;
    b.strength = bones[i].strength;
    b.scaleStrength = bones[i].scale;
    b.parent = bones[i].parent >= 0 ? &o->bones[bones[i].parent] : nullptr;
  }
  bindBones(o);
  return o;
}

void release(SceneObject* o) {
  for (int p = 0; p < o->mesh->pointCount; p++) sceneFree(o->boneWeights[p]);
  sceneFree(o->boneWeights);
  sceneFree(o->mesh->surfaces[0]);
  freeMesh(o->mesh);
  sceneFree(o->bones);
  sceneFree(o);
}

TEST(BindBones, WeightsFollowDistanceFalloffAndStrength) {
  // Bone 0 from (0, 0, 0) to (0, 0, 1); bone 1 from (2, 0, 0.5) to (2, 0, 1.5).
  // Point 0 lies on bone 0 (weight 1) and 2 from bone 1's base: with falloff 2 that is
  // sqrt(1 / 2^4) = 0.25 before normalisation.
  SceneObject* o = bind({{0, 0, 0.5f}, {2, 0, 3.5f}},
                        {{{0, 0, 0}, {0, 0, 0}, 1, 1, 0, -1}, {{2, 0, 0.5f}, {0, 0, 0}, 1, 1, 0, -1}}, 2);
  EXPECT_FLOAT_EQ(o->boneWeights[0][0], 1.0f / 1.25f);
  EXPECT_FLOAT_EQ(o->boneWeights[0][1], 0.25f / 1.25f);
  // Point 1 is 2 beyond bone 1's tip and sqrt(4 + 6.25) from bone 0's tip.
  float w0 = std::sqrt(1.0f / std::pow(std::sqrt(4.0f + 6.25f), 4.0f)), w1 = 0.25f;
  EXPECT_NEAR(o->boneWeights[1][0], w0 / (w0 + w1), 1e-6);
  EXPECT_NEAR(o->boneWeights[1][1], w1 / (w0 + w1), 1e-6);
  release(o);

  // Strength and the restLength scale: falloff 0, a point 4 from both bones.
  o = bind({{0, 4, 0}}, {{{0, 0, 0}, {0, 0, 0}, 2, 4, 1, -1}, {{0, 0, 0}, {0, 0, 0}, 1, 1, 0, -1}}, 0);
  float a = std::sqrt(4.0f / 4.0f) * 2.0f, b = std::sqrt(1.0f / 4.0f);
  EXPECT_FLOAT_EQ(o->boneWeights[0][0], a / (a + b));
  release(o);
}

TEST(BindBones, RestMatricesChainThroughTheParent) {
  // Parent turned 90 degrees in heading: its z axis points along +x, so its tip is (3, 0, 0)
  // from base (1, 0, 0) with length 2.
  SceneObject* o = bind({{0, 0, 0}},
                        {{{1, 0, 0}, {90, 0, 0}, 2, 1, 0, -1}, {{0, 0, 5}, {0, 0, 0}, 1, 1, 0, 0}}, 0);
  const Bone& parent = o->bones[0];
  EXPECT_NEAR(parent.tip[0], 3, 1e-5);
  EXPECT_NEAR(parent.tip[1], 0, 1e-5);
  EXPECT_NEAR(parent.tip[2], 0, 1e-5);
  // The child's rest base is the parent's rest matrix applied to (0, 0, 5): (6, 0, 0).
  const Bone& child = o->bones[1];
  EXPECT_NEAR(child.restMatrix[3], 6, 1e-5);
  EXPECT_NEAR(child.restMatrix[11], 0, 1e-5);
  EXPECT_NEAR(child.tip[0], 7, 1e-5);
  float product[12];
  matrixProduct(product, child.inverseRestMatrix, child.restMatrix);
  const float unit[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  for (int i = 0; i < 12; i++) EXPECT_NEAR(product[i], unit[i], 1e-5) << i;
  EXPECT_EQ(child.position[2], 5);
  release(o);
}

}  // namespace
