#include <gtest/gtest.h>

#include <cmath>

#include "anim_test_util.h"
#include "core/approx.h"
#include "scene/animation.h"
#include "scene/bind_bones.h"
#include "scene/deform.h"
#include "scene_test_util.h"

namespace {

using Points = std::vector<std::array<float, 3>>;

// Two triangles and a line; the fifth point is used only by the line.
const Points SQUARE = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {5, 5, 5}};
const std::vector<std::vector<int>> SQUARE_FACES = {{0, 1, 2}, {0, 2, 3}, {3, 4}};

class Deform : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureEngineTables(); }
  void SetUp() override {
    scene.objects = objects;
    scene.bones = bones;
    scene.objectCount = 4;
    for (int i = 0; i < 4; i++) {
      objects[i].index = i;
      objects[i].morphTarget = -1;
      setStill(objects[i].motion, {0, 0, 0});
    }
  }
  // Gives object i a mesh of the points (the square's faces).
  Mesh* give(int i, const Points& points) {
    objects[i].mesh = buildMesh(points, SQUARE_FACES);
    return objects[i].mesh;
  }
  void morph(int i, int target, float value, int option = 0) {
    objects[i].morphTarget = target;
    objects[i].morphOption = option;
    objects[i].morphActive = 1;
    objects[i].morphMesh = derivedMesh(objects[i].mesh);
    setConstant(objects[i].morphEnvelope, value);
  }
  void expectPoint(const Mesh* mesh, int i, std::array<float, 3> expected, float tolerance = 0.0f) {
    for (int a = 0; a < 3; a++) {
      if (tolerance == 0.0f) EXPECT_EQ(mesh->points[i].position[a], expected[a]) << "point " << i << " axis " << a;
      else EXPECT_NEAR(mesh->points[i].position[a], expected[a], tolerance) << "point " << i << " axis " << a;
    }
  }
  Scene scene{};
  SceneObject objects[4]{};
  Bone bones[2]{};
};

Points shifted(const Points& points, float dx, float dy, float dz) {
  Points out = points;
  for (auto& p : out) {
    p[0] += dx;
    p[1] += dy;
    p[2] += dz;
  }
  return out;
}

TEST_F(Deform, SimpleMorphReachesAndOvershootsItsTarget) {
  give(0, SQUARE);
  give(1, shifted(SQUARE, 4, -2, 1));
  morph(0, 1, 1.0f);
  Mesh* out = deformObject(&scene, &objects[0], 0);
  ASSERT_EQ(out, objects[0].morphMesh);
  for (int i = 0; i < 5; i++) {
    const float* t = objects[1].mesh->points[i].position;
    expectPoint(out, i, {t[0], t[1], t[2]});
  }
  setConstant(objects[0].morphEnvelope, 1.5f);
  deformObject(&scene, &objects[0], 0);
  expectPoint(out, 0, {6, -3, 1.5f});
  expectPoint(out, 4, {11, 2, 6.5f});
  // The shared mesh is never written.
  expectPoint(objects[0].mesh, 0, {0, 0, 0});
}

TEST_F(Deform, ChainMorphWalksTheTargets) {
  give(0, SQUARE);
  give(1, shifted(SQUARE, 4, 0, 0));
  give(2, shifted(SQUARE, 4, 8, 0));
  // A chain of one target: 2.25 stops at the target and blends it with itself.
  morph(0, 1, 2.25f, 1);
  Mesh* out = deformObject(&scene, &objects[0], 0);
  expectPoint(out, 0, {4, 0, 0});
  // Object 1 continues to object 2: 1.25 is a quarter of the way from 1 to 2; 0.5 half way
  // from the object's own mesh to object 1.
  objects[1].morphTarget = 2;
  setConstant(objects[0].morphEnvelope, 1.25f);
  deformObject(&scene, &objects[0], 0);
  expectPoint(out, 0, {4, 2, 0});
  setConstant(objects[0].morphEnvelope, 0.5f);
  deformObject(&scene, &objects[0], 0);
  expectPoint(out, 0, {2, 0, 0});
  // A chain that loops (2 -> 1 -> 2) and a very large value: whole turns of the loop are
  // skipped, 1000001.5 ends half way from 2 to 1 like 3.5 does.
  objects[2].morphTarget = 1;
  setConstant(objects[0].morphEnvelope, 3.5f);
  deformObject(&scene, &objects[0], 0);
  expectPoint(out, 0, {4, 4, 0});
  setConstant(objects[0].morphEnvelope, 1000001.5f);
  deformObject(&scene, &objects[0], 0);
  expectPoint(out, 0, {4, 4, 0});
  // A chain reaching an object without a mesh stops before it.
  objects[2].morphTarget = 3;
  setConstant(objects[0].morphEnvelope, 2.5f);
  deformObject(&scene, &objects[0], 0);
  expectPoint(out, 0, {4, 8, 0});
}

// Bones bound at rest: a point on bone 0 and 2 from bone 1 with falloff 2 weighs 1 and
// 0.25 before normalisation (0.8 and 0.2 after).
class DeformBones : public Deform {
 protected:
  void SetUp() override {
    Deform::SetUp();
    give(0, {{0, 0, 1}, {0, 0, 3}, {2, 0, 1}, {9, 9, 9}, {5, 5, 5}});
    SceneObject& o = objects[0];
    o.boneCount = 2;
    o.bones = bones;
    o.boneFalloff = 2;
    scene.boneCount = 2;
    for (Bone& b : bones) b.restLength = b.strength = 1.0f;
    bones[1].restPosition[0] = 2.0f;  // both point along +z, length 1
    bindBones(&o);
    o.boneMesh = derivedMesh(o.mesh);
    setStill(bones[0].motion, {0, 0, 0});
    setStill(bones[1].motion, {2, 10, 0});  // bone 1 moved up by 10
  }
};

TEST_F(DeformBones, PointsFollowTheirWeightedBones) {
  EXPECT_FLOAT_EQ(objects[0].boneWeights[0][0], 0.8f);
  animateScene(&scene, 0);
  Mesh* out = deformObject(&scene, &objects[0], 0);
  ASSERT_EQ(out, objects[0].boneMesh);
  expectPoint(out, 0, {0, 2, 1}, 1e-5f);   // 0.2 x 10
  expectPoint(out, 2, {2, 8, 1}, 1e-5f);   // on bone 1: 0.8 x 10
}

TEST_F(DeformBones, BonesSkinTheMorphedPoints) {
  give(1, {{0, 0, 2}, {0, 0, 4}, {2, 0, 2}, {9, 9, 10}, {5, 5, 6}});
  // The morph copy is derived from the same mesh the weights were bound to.
  morph(0, 1, 1.0f);
  animateScene(&scene, 0);
  Mesh* out = deformObject(&scene, &objects[0], 0);
  ASSERT_EQ(out, objects[0].boneMesh);
  expectPoint(objects[0].morphMesh, 0, {0, 0, 2});
  expectPoint(out, 0, {0, 2, 2}, 1e-5f);  // the morphed point, moved with the weights of the rest point
}

class DeformRipple : public Deform {
 protected:
  void SetUp() override {
    Deform::SetUp();
    SceneObject& o = *object();
    give(0, {{3, 0, 0}, {0, 5, 0}, {0, 0, 0}, {1, 1, 0}, {5, 5, 5}});
    o.radialDisplace = 1;
    o.displaceB[0] = 1.0f;  // one unit per frame
    o.displaceB[1] = 8.0f;  // wavelength
    o.displaceMesh = derivedMesh(o.mesh);
    o.radialTable = sceneAllocArray<float>(4 * 5);
    for (int i = 0; i < 5; i++) {
      const float* p = o.mesh->points[i].position;
      float r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      for (int a = 0; a < 3; a++) o.radialTable[4 * i + a] = r != 0 ? p[a] / r : 0.0f;
      o.radialTable[4 * i + 3] = r;
    }
  }
  SceneObject* object() { return &objects[0]; }
};

// At time 1 the wave has moved by 1: point 0 at r = 3 sits at sin(2pi x 2 / 8) = 1 and moves
// by the amplitude 2 along its direction; point 1 at r = 5 at sin(pi) = 0.
TEST_F(DeformRipple, SingleRippleMovesAlongTheRadius) {
  setConstant(object()->displaceEnvelope, 2.0f);
  Mesh* out = deformObject(&scene, object(), 1.0);
  ASSERT_EQ(out, object()->displaceMesh);
  expectPoint(out, 0, {5, 0, 0}, 1e-6f);
  expectPoint(out, 1, {0, 5, 0}, 1e-5f);
  expectPoint(out, 2, {0, 0, 0});  // the centre has no direction
}

// Amplitude 0: the points stay, yet every normal is recomputed from them.
TEST_F(DeformRipple, ZeroAmplitudeStillRecomputesNormals) {
  setConstant(object()->displaceEnvelope, 0.0f);
  Mesh* out = object()->displaceMesh;
  for (int i = 0; i < out->pointCount; i++)
    for (int a = 0; a < 3; a++) out->points[i].normal[a] = 7.0f;
  for (int i = 0; i < out->polygonCount; i++) out->polygons[i].normal[0] = out->polygons[i].planeDistance = 7.0f;
  deformObject(&scene, object(), 3.0);
  for (int i = 0; i < 5; i++)
    for (int a = 0; a < 3; a++) EXPECT_EQ(out->points[i].position[a], object()->mesh->points[i].position[a]);
  // Triangle (3,0,0), (0,5,0), (0,0,0): (p2 - p0) x (p0 - p1) = (-3,0,0) x (3,-5,0) = (0,0,15).
  EXPECT_EQ(out->polygons[0].normal[0], 0.0f);
  EXPECT_EQ(out->polygons[0].normal[2], 1.0f);
  EXPECT_EQ(out->polygons[0].planeDistance, 0.0f);
  EXPECT_EQ(out->points[1].normal[2], 1.0f);
  // Point 4 is used only by a line: lines do not contribute, its normal stays 0.
  for (int a = 0; a < 3; a++) EXPECT_EQ(out->points[4].normal[a], 0.0f);
}

// Plane distances only for polygons the current visibility slice marks potentially visible.
TEST_F(DeformRipple, PlaneDistancesFollowTheVisibilitySlice) {
  setConstant(object()->displaceEnvelope, 0.0f);
  object()->displaceCentre[2] = 0;
  Mesh* out = object()->displaceMesh;
  // Lift every point to z = 2 through the mesh itself.
  for (int i = 0; i < 5; i++) object()->mesh->points[i].position[2] = 2.0f;
  uint8_t flags[2][2] = {{1, 1}, {0, 1}};
  ObjectVisibility slice0[4] = {{flags[0], 1}}, slice1[4] = {{flags[1], 1}};
  ObjectVisibility* tables[2] = {slice0, slice1};
  scene.visibility = tables;
  scene.visibilityCount = 2;
  scene.visibilityFrame = 5;  // beyond the last table: the last one
  out->polygons[0].planeDistance = out->polygons[1].planeDistance = -9.0f;
  deformObject(&scene, object(), 0.0);
  EXPECT_EQ(out->polygons[0].planeDistance, -9.0f);
  EXPECT_EQ(out->polygons[0].normal[2], 1.0f);  // the normal is still recomputed
  EXPECT_EQ(out->polygons[1].normal[2], -1.0f);
  EXPECT_EQ(out->polygons[1].planeDistance, -2.0f);
}

// Three ripples: the point moves by the sum over the three offset points q of
// q x a x table[trunc((|q| - d) x 32768 / wavelength + 16384) & 0x7FFF] / |q|, |q| from the fast
// square root.
TEST_F(DeformRipple, ThreeRipplesFromOffsetCentres) {
  SceneObject& o = *object();
  o.displaceAxis = 2;
  o.displaceCentre[0] = 0.5f;
  setConstant(o.displaceEnvelope, 0.5f);
  Mesh* out = deformObject(&scene, &o, 2.0);
  const float offsets[3][3] = {{0.05f, 0.9f, 0.55f}, {-0.1f, -0.85f, -1.45f}, {-0.62f, -0.1f, 0.95f}};
  for (int i = 0; i < 5; i++) {
    const float* p = o.mesh->points[i].position;
    double moved[3] = {p[0], p[1], p[2]};
    float qf[3] = {p[0] - 0.5f, p[1], p[2]};
    for (const auto& off : offsets) {
      for (int a = 0; a < 3; a++) qf[a] += off[a];
      float r = approxSqrt(qf[0] * qf[0] + qf[1] * qf[1] + qf[2] * qf[2]);
      long index = static_cast<long>((r - 2.0) * 32768.0 / 8.0 + 16384.0) & 0x7FFF;
      double w = 0.5 * sineTable[index] / r;
      for (int a = 0; a < 3; a++) moved[a] += qf[a] * w;
    }
    for (int a = 0; a < 3; a++) EXPECT_NEAR(out->points[i].position[a], moved[a], 1e-5) << i << " " << a;
  }
  // The ripple is not radial: the centre point moves too.
  EXPECT_NE(out->points[2].position[1], 0.0f);
}

TEST_F(DeformRipple, ZeroWavelengthLeavesThePoints) {
  object()->displaceB[1] = 0.0f;
  setConstant(object()->displaceEnvelope, 3.0f);
  for (int axis : {0, 2}) {
    object()->displaceAxis = axis;
    Mesh* out = deformObject(&scene, object(), 1.0);
    for (int i = 0; i < 5; i++)
      for (int a = 0; a < 3; a++) EXPECT_EQ(out->points[i].position[a], object()->mesh->points[i].position[a]);
  }
}

TEST_F(Deform, NoStageReturnsTheOwnMesh) {
  Mesh* mesh = give(0, SQUARE);
  EXPECT_EQ(deformObject(&scene, &objects[0], 0), mesh);
}

}  // namespace
