#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "anim_test_util.h"
#include "scene/animation.h"
#include "scene/matrix.h"

namespace {

constexpr double PI = 3.14159265358979323846;

float envelopeAt(const Envelope& e, double t, int interpolateShort = 1) {
  float v = -1234.0f;
  evalEnvelope(&e, &v, t, interpolateShort);
  return v;
}

Envelope envelope(const std::vector<TestKey>& keys, int endBehaviour = 0) {
  Envelope e{};
  setKeys(e, keys, endBehaviour);
  return e;
}

// Keys at 0 and 30 with values 0 and 30 (a Hermite segment) evaluated past the end.
TEST(EvalMotion, RepeatWrapsAndHoldKeepsTheLastKey) {
  Envelope repeat = envelope({{0, {0}}, {30, {30}}}, 1);
  Envelope hold = envelope({{0, {0}}, {30, {30}}}, 0);
  EXPECT_EQ(envelopeAt(repeat, 45), envelopeAt(repeat, 15));
  EXPECT_EQ(envelopeAt(hold, 45), 30.0f);
  // Many turns later the wrapped time is the same (exact whole-turn skipping).
  EXPECT_EQ(envelopeAt(repeat, 30.0 * 100000 + 15), envelopeAt(repeat, 15));
  EXPECT_EQ(envelopeAt(repeat, 60.0), envelopeAt(repeat, 30.0));
  EXPECT_EQ(envelopeAt(repeat, 60.0), 30.0f);
  // A repeating list whose last key sits on frame 0 cannot wrap: it holds.
  Envelope flat = envelope({{0, {1}}, {0, {2}}}, 1);
  EXPECT_EQ(envelopeAt(flat, 5), 2.0f);
  EXPECT_EQ(envelopeAt(repeat, std::nan("")), 30.0f);

  Motion m{};
  setKeys(m, {motionKey(0, {0, 0, 0}), motionKey(30, {30, 60, 90}, {3, 6, 9}, {2, 2, 2})}, 1);
  float at45[9], at15[9];
  evalMotion(&m, at45, 45, 1);
  evalMotion(&m, at15, 15, 1);
  for (int c = 0; c < 9; c++) EXPECT_EQ(at45[c], at15[c]) << c;
  m.endBehaviour = 0;
  evalMotion(&m, at45, 45, 1);
  for (int c = 0; c < 9; c++) EXPECT_EQ(at45[c], m.keys[1].values[c]) << c;
}

TEST(EvalMotion, ListsOfAtMostOneKeyGiveKeyZero) {
  Envelope one = envelope({{7, {3.5f}}});
  EXPECT_EQ(envelopeAt(one, -10), 3.5f);
  EXPECT_EQ(envelopeAt(one, 100), 3.5f);
  Envelope none = envelope({});
  EXPECT_EQ(envelopeAt(none, 5), 0.0f);
}

// Keys one frame apart are held with interpolateShort 0 and interpolated with 1.
TEST(EvalMotion, KeysOneFrameApart) {
  for (int linear : {0, 1}) {
    Envelope e = envelope({{10, {2}}, {11, {6, 0}, linear}});
    EXPECT_EQ(envelopeAt(e, 10.5, 0), 2.0f) << linear;
    EXPECT_EQ(envelopeAt(e, 10.9, 0), 2.0f) << linear;
    // Hermite here: both tangents are the difference, so the middle is the mean.
    EXPECT_FLOAT_EQ(envelopeAt(e, 10.5, 1), 4.0f) << linear;
  }
  // Two frames apart is always interpolated.
  Envelope two = envelope({{10, {2}}, {12, {6}, 1}});
  EXPECT_FLOAT_EQ(envelopeAt(two, 11, 0), 4.0f);
  // Two keys on one frame never divide by zero.
  Envelope same = envelope({{0, {1}}, {10, {2}}, {10, {5}}, {20, {3}}});
  EXPECT_EQ(envelopeAt(same, 10, 1), 2.0f);
  EXPECT_FALSE(std::isnan(envelopeAt(same, 15, 1)));
}

TEST(EvalMotion, LinearSegmentsAndExtrapolationBeforeTheFirstKey) {
  Envelope e = envelope({{10, {0}}, {20, {10}, 1}, {40, {30}, 1}});
  EXPECT_FLOAT_EQ(envelopeAt(e, 12.5), 2.5f);
  EXPECT_FLOAT_EQ(envelopeAt(e, 30), 20.0f);
  EXPECT_FLOAT_EQ(envelopeAt(e, 5), -5.0f);  // u = -0.5 on the first segment
  EXPECT_EQ(envelopeAt(e, 20), 10.0f);       // a time on a key ends the earlier segment
}

// Keys at frames 0, 10, 30 with values 0, 10, 4 and zero tension, continuity and bias.
// t = 5: u = 0.5, h = (0.5, 0.5, 0.125, -0.125); d0 = 10 (first key at frame 0);
// d1 = 10 / 30 x (10 + (4 - 10)) = 4/3; value = 5 + 1.25 - 1/6 = 73/12.
// t = 20: u = 0.5; d0 = 20 / 30 x (10 - 6) = 8/3; d1 = -6 (last frame);
// value = 5 + 2 + 1/3 + 0.75 = 97/12.
TEST(EvalMotion, HandWorkedHermiteOfThreeKeys) {
  Envelope e = envelope({{0, {0}}, {10, {10}}, {30, {4}}});
  EXPECT_FLOAT_EQ(envelopeAt(e, 5), static_cast<float>(73.0 / 12.0));
  EXPECT_FLOAT_EQ(envelopeAt(e, 20), static_cast<float>(97.0 / 12.0));
  EXPECT_EQ(envelopeAt(e, 0), 0.0f);
  EXPECT_EQ(envelopeAt(e, 10), 10.0f);
  EXPECT_EQ(envelopeAt(e, 30), 4.0f);
  // The same in channel 7 of a motion, the other channels independent.
  Motion m{};
  setKeys(m, {motionKey(0, {1, 1, 1}, {0, 0, 0}, {1, 0, 1}), motionKey(10, {1, 1, 1}, {0, 0, 0}, {1, 10, 1}),
              motionKey(30, {1, 1, 1}, {0, 0, 0}, {1, 4, 1})});
  float v[9];
  evalMotion(&m, v, 5, 1);
  EXPECT_FLOAT_EQ(v[7], static_cast<float>(73.0 / 12.0));
  EXPECT_FLOAT_EQ(v[0], 1.0f);
  EXPECT_FLOAT_EQ(v[8], 1.0f);
}

// Bias 0.5 on the first key: a0 = 1.5, b0 = 0.5. At frame 0 the tangent is
// 0.5 x (a0 + b0) x d10 = 10; at frame 10 it is the neighbour form b0 x d10 = 5 (its previous
// values are its own). With d1 = 10: 5 + 1.25 - 1.25 = 5 against 5 + 0.625 - 1.25 = 4.375.
TEST(EvalMotion, FirstKeyTestGoesByFrame) {
  TestKey first{0, {0}};
  first.bias = 0.5f;
  Envelope atZero = envelope({first, {10, {10}}});
  first.frame = 10;
  Envelope atTen = envelope({first, {20, {10}}});
  EXPECT_FLOAT_EQ(envelopeAt(atZero, 5), 5.0f);
  EXPECT_FLOAT_EQ(envelopeAt(atTen, 15), 4.375f);
  // A middle key whose frame equals the last frame takes the end tangent (frame test, not
  // position): keys 0, 10, 10 -> segment (0, 10) ends on lastFrame.
  Envelope ends = envelope({{0, {0}}, {10, {10}}, {10, {-50}}});
  EXPECT_FLOAT_EQ(envelopeAt(ends, 5), 5.0f);
}

// Tension 1 on both keys: both tangents vanish, value = h1 A + h2 B.
TEST(EvalMotion, TensionOneEasesInAndOut) {
  TestKey a{0, {0}}, b{20, {8}}, c{40, {0}};
  a.tension = b.tension = c.tension = 1;
  Envelope e = envelope({a, b, c});
  // u = 0.25: h2 = 3/16 - 2/64 = 0.15625.
  EXPECT_FLOAT_EQ(envelopeAt(e, 5), 1.25f);
  EXPECT_FLOAT_EQ(envelopeAt(e, 30), 4.0f);
  EXPECT_FLOAT_EQ(envelopeAt(e, 25), 8.0f * (1.0f - 0.15625f));
}

TEST(RotationIndex, DegreesToSineTableSteps) {
  EXPECT_EQ(pitchIndex(-90.0f), 8192);
  EXPECT_EQ(headingIndex(90.0f), 8192);
  EXPECT_EQ(headingIndex(-1.0f), 32677);  // -91.02 truncates to -91
  EXPECT_EQ(headingIndex(1.0f), 91);
  EXPECT_EQ(headingIndex(360.0f), 0);
  EXPECT_EQ(headingIndex(720.5f), 45);
  EXPECT_EQ(bankIndex(90.0f), 24576);
  EXPECT_EQ(pitchIndex(0.01f), 0);  // -0.91 truncates toward zero
  EXPECT_EQ(radianIndex(PI / 2), 8192);
  EXPECT_EQ(radianIndex(-PI / 2), 24576);
  EXPECT_EQ(headingIndex(1e30f), 0);
  EXPECT_EQ(headingIndex(std::nanf("")), 0);
}

class Hierarchy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureEngineTables(); }
  void SetUp() override {
    scene.objects = objects;
    scene.cameras = cameras;
    scene.lights = lights;
    scene.bones = bones;
    scene.cameraCount = 1;
    setStill(cameras[0].motion, {0, 0, 0});
    setConstant(cameras[0].zoom, 1.0f);
  }
  void point(const float* m, std::array<float, 3> p, std::array<float, 3> expected, float tolerance = 1e-4f) {
    float out[3];
    matrixTransformPoint(out, m, p.data());
    for (int a = 0; a < 3; a++) EXPECT_NEAR(out[a], expected[a], tolerance) << "axis " << a;
  }
  Scene scene{};
  SceneObject objects[4]{};
  Camera cameras[1]{};
  Light lights[2]{};
  Bone bones[3]{};
};

// A child whose parent comes later in the array gets the parent's matrix of the same frame.
TEST_F(Hierarchy, ChildBeforeParent) {
  scene.objectCount = 2;
  objects[0].parent = &objects[1];
  setStill(objects[0].motion, {1, 2, 3});
  setKeys(objects[1].motion, {motionKey(0, {0, 0, 0}), motionKey(10, {20, 0, 0}, {180, 0, 0})});
  objects[1].motion.keys[1].linear = 1;
  for (double t : {5.0, 10.0}) {
    scene.time = t;
    animateScene(&scene, 1);
    if (t == 5.0) {
      // Parent at (10, 0, 0), heading 90: child x -> -z, z -> x.
      EXPECT_EQ(objects[1].rotationIndex[0], 8192);
      point(objects[0].worldMatrix, {0, 0, 0}, {13, 2, -1});
    } else {
      point(objects[0].worldMatrix, {0, 0, 0}, {19, 2, -3});
    }
    EXPECT_EQ(objects[0].matrixValid, 1);
    float product[12];
    matrixProduct(product, objects[0].inverseMatrix, objects[0].worldMatrix);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; i++) EXPECT_NEAR(product[i], identity[i], 1e-5f) << i;
  }
}

// Scale applies in object space and the pivot lands on the position.
TEST_F(Hierarchy, PivotAndScale) {
  scene.objectCount = 1;
  objects[0].pivot[0] = 1;
  objects[0].pivot[2] = 2;
  setStill(objects[0].motion, {5, 0, 0}, {0, 0, 0}, {2, 3, 4});
  animateScene(&scene, 1);
  point(objects[0].worldMatrix, {1, 0, 2}, {5, 0, 0});
  point(objects[0].worldMatrix, {2, 1, 3}, {7, 3, 4});
  point(objects[0].inverseMatrix, {7, 3, 4}, {2, 1, 3});
  EXPECT_EQ(objects[0].motionValues[7], 3.0f);
  EXPECT_EQ(objects[0].position[0], 5.0f);
}

TEST_F(Hierarchy, RotationMatrixFromTheTables) {
  scene.objectCount = 1;
  setStill(objects[0].motion, {0, 0, 0}, {30, -20, 50});
  animateScene(&scene, 1);
  float expected[12];
  double h = headingIndex(30) * 2 * PI / 32768, p = pitchIndex(-20) * 2 * PI / 32768, b = bankIndex(50) * 2 * PI / 32768;
  rotationMatrixRadians(expected, h, p, b);
  for (int i = 0; i < 12; i++) EXPECT_NEAR(objects[0].worldMatrix[i], expected[i], 1e-6f) << i;
  // A key pitch of -20 degrees becomes a positive angle (the sign change of pitch).
  EXPECT_EQ(objects[0].rotationIndex[1], pitchIndex(-20));
  EXPECT_GT(objects[0].worldMatrix[6], 0.0f);
}

// A parent bone met after its child; each deform matrix is world x inverse rest (the inverse
// rest applied first).
TEST_F(Hierarchy, BonesFollowParentsAndDeformFromRest) {
  scene.objectCount = 1;
  scene.boneCount = 2;
  objects[0].boneCount = 2;
  objects[0].bones = bones;
  setStill(objects[0].motion, {100, 0, 0});
  bones[0].parent = &bones[1];
  setStill(bones[1].motion, {0, 1, 0}, {90, 0, 0});
  setStill(bones[0].motion, {0, 0, 2});
  animateScene(&scene, 1);
  // Child base: parent (0, 1, 0) + heading 90 turns (0, 0, 2) into (2, 0, 0).
  point(bones[0].worldMatrix, {0, 0, 0}, {2, 1, 0});
  // A stand-in inverse rest that is neither symmetric nor a pure rotation, so that the order of
  // the product shows: rows (0 -1 0 | 3), (1 0 0 | 0), (0 0 2 | -1). The world is heading 90
  // (rows (0 0 1), (0 1 0), (-1 0 0)) at (2, 1, 0); by hand, world x inverse rest is
  // rows (0 0 2 | 1), (1 0 0 | 1), (0 1 0 | -3).
  const float inverseRest[12] = {0, -1, 0, 3, 1, 0, 0, 0, 0, 0, 2, -1};
  std::copy(inverseRest, inverseRest + 12, bones[0].inverseRestMatrix);
  animateScene(&scene, 1);
  const float expected[12] = {0, 0, 2, 1, 1, 0, 0, 1, 0, 1, 0, -3};
  for (int i = 0; i < 12; i++) EXPECT_NEAR(bones[0].deformMatrix[i], expected[i], 1e-5f) << i;
  // The bones live in object space: the object's own move is not in them.
  EXPECT_NEAR(bones[1].worldMatrix[3], 0.0f, 1e-6f);
}

TEST_F(Hierarchy, CameraWithoutTarget) {
  setKeys(cameras[0].zoom, {TestKey{0, {2}}});
  setStill(cameras[0].motion, {0, 0, -10}, {90, 0, 0});
  animateScene(&scene, 1);
  Camera& c = cameras[0];
  EXPECT_FLOAT_EQ(c.zoomX, 1.5f);
  EXPECT_FLOAT_EQ(c.zoomY, -2.0f);
  EXPECT_NEAR(c.heading, PI / 2, 1e-6);
  // Looking along +x: the point 10 ahead is on the axis, one to the left (z + 1) goes to -x.
  point(c.viewMatrix, {10, 0, -10}, {0, 0, 10});
  point(c.viewMatrix, {10, 0, -9}, {-1.5f, 0, 10});
  point(c.viewMatrix, {10, 1, -10}, {0, -2, 10});
  EXPECT_EQ(c.worldPosition[2], -10.0f);
}

TEST_F(Hierarchy, CameraFacesItsTargetAndFollowsItsParent) {
  scene.objectCount = 2;
  setStill(objects[0].motion, {3, 4, 12});
  setStill(objects[1].motion, {0, 0, -5}, {0, 0, 0});
  Camera& c = cameras[0];
  c.target = &objects[0];
  setStill(c.motion, {0, 0, 0}, {45, 10, 0});
  animateScene(&scene, 1);
  // The target lies on the view axis at its distance 13, whatever the keyed heading.
  point(c.viewMatrix, {3, 4, 12}, {0, 0, 13});
  EXPECT_NEAR(c.pitch, std::atan2(4.0, 12.369316876852983), 1e-6);
  // With a parent the camera sits at parent x position and sees through the parent's inverse.
  c.target = nullptr;
  c.parent = &objects[1];
  setStill(c.motion, {1, 0, 0});
  animateScene(&scene, 1);
  EXPECT_FLOAT_EQ(c.worldPosition[2], -5.0f);
  EXPECT_FLOAT_EQ(c.worldPosition[0], 1.0f);
  point(c.viewMatrix, {1, 0, 5}, {0, 0, 10});
}

// Camera keys one frame apart make a cut; the mirror pass leaves the camera alone.
TEST_F(Hierarchy, CameraCutsAndMirrorPass) {
  setKeys(cameras[0].motion, {motionKey(10, {0, 0, 0}), motionKey(11, {5, 0, 0})});
  scene.time = 10.5;
  animateScene(&scene, 1);
  EXPECT_EQ(cameras[0].position[0], 0.0f);
  // On frame 11 itself the segment (10, 11) is still the one found, and it is held.
  scene.time = 11;
  animateScene(&scene, 1);
  EXPECT_EQ(cameras[0].position[0], 0.0f);
  scene.time = 11.5;
  animateScene(&scene, 0);
  EXPECT_EQ(cameras[0].position[0], 0.0f);
  animateScene(&scene, 1);
  EXPECT_EQ(cameras[0].position[0], 5.0f);
}

TEST_F(Hierarchy, LightDirectionsFromKeysTargetsAndParents) {
  scene.objectCount = 2;
  scene.lightCount = 2;
  setStill(objects[0].motion, {10, 10, 0});
  setStill(objects[1].motion, {0, 0, 0}, {90, 0, 0});
  Light& keyed = lights[0];
  setStill(keyed.motion, {1, 2, 3}, {90, -90, 45});
  setKeys(keyed.intensity, {TestKey{0, {0}}, TestKey{10, {1}, 1}});
  Light& aimed = lights[1];
  setStill(aimed.motion, {10, 0, 0});
  setConstant(aimed.intensity, 1);
  aimed.target = &objects[0];
  scene.time = 5;
  animateScene(&scene, 1);
  EXPECT_FLOAT_EQ(keyed.intensityValue, 0.5f);
  EXPECT_EQ(keyed.rotationIndex[0], 8192);
  EXPECT_EQ(keyed.rotationIndex[1], 8192);
  EXPECT_EQ(keyed.rotationIndex[2], bankIndex(45));
  EXPECT_EQ(keyed.direction[1], sineTable[8192]);
  EXPECT_EQ(keyed.direction[0], sineTable[8192] * cosineTable[8192]);
  EXPECT_EQ(keyed.worldPosition[2], 3.0f);
  // Straight up to the target: pitch index of atan2(10, 0) = 8192.
  EXPECT_EQ(aimed.rotationIndex[0], 0);
  EXPECT_EQ(aimed.rotationIndex[1], 8192);
  // A parent turned by heading 90 turns the direction (0, 0, 1) into (1, 0, 0).
  aimed.target = nullptr;
  aimed.parent = &objects[1];
  animateScene(&scene, 1);
  EXPECT_NEAR(aimed.direction[2], 1.0f, 1e-6f);
  EXPECT_NEAR(aimed.worldDirection[0], 1.0f, 1e-6f);
  EXPECT_NEAR(aimed.worldDirection[2], 0.0f, 1e-6f);
  EXPECT_NEAR(aimed.worldPosition[2], -10.0f, 1e-5f);
}

}  // namespace
