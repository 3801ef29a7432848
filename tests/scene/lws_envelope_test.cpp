// LightWave's envelope evaluation, against values worked by hand from its rules, and the
// engine key lists made from envelopes: copied where the engine's spline follows them,
// sampled within the stated tolerance elsewhere.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/animation.h"
#include "scene/lws.h"
#include "scene/lws_local.h"
#include "scene/resources.h"

namespace {

LwsKey key(double time, double value, int shape = 0, std::initializer_list<double> p = {}) {
  LwsKey k;
  k.time = time;
  k.value = value;
  k.shape = shape;
  int i = 0;
  for (double v : p) k.p[i++] = v;
  return k;
}

LwsEnvelope envelope(std::initializer_list<LwsKey> keys, int pre = 1, int post = 1) {
  LwsEnvelope e;
  e.keys = keys;
  e.pre = pre;
  e.post = post;
  return e;
}

struct Case {
  const char* what;
  LwsEnvelope env;
  double frame, want;
};

TEST(LwsEvaluate, ShapesByHand) {
  // TCB: key 1 has T 0.5, C 0.25, B -0.5. Frame 5: out(k0) = b d = 10; in(k1) = 0.5 x
  // (0.9375 x -10 + 0.1875 x 10) = -3.75; 5 + 0.125 x 10 - 0.125 x -3.75 = 6.71875.
  // Frame 15: out(k1) = 0.5 x (0.3125 x 10 + 0.5625 x -10) = -1.25; in(k2) = a d = -10;
  // 5 - 0.125 x 1.25 + 0.125 x 10 = 6.09375.
  LwsEnvelope tcb = envelope({key(0, 0), key(10, 10, 0, {0.5, 0.25, -0.5}), key(20, 0)});
  // Hermite: stored outgoing tangent 20 at key 0 (p5), incoming 0 at key 1 (p4).
  LwsEnvelope hermite = envelope({key(0, 0, 1, {0, 0, 0, 0, 20}), key(10, 10, 1, {0, 0, 0, 0, 0})});
  // 2-D Bezier with handles at a third of the span in time and flat in value: the time curve
  // is straight, so frame 2.5 is u = 0.25: 3 x 0.75 x 0.0625 x 10 + 0.015625 x 10 = 1.5625.
  LwsEnvelope bezier = envelope({key(0, 0, 5, {0, 0, 10.0 / 3, 0}), key(10, 10, 5, {-10.0 / 3, 0, 0, 0})});
  const Case cases[] = {
      {"TCB first span", tcb, 5, 6.71875},
      {"TCB second span", tcb, 15, 6.09375},
      {"TCB on a key", tcb, 10, 10},
      {"linear", envelope({key(0, 0), key(10, 10, 3)}), 2.5, 2.5},
      {"stepped before the key", envelope({key(0, 1), key(10, 5, 4)}), 9.9, 1},
      {"stepped on the key", envelope({key(0, 1), key(10, 5, 4)}), 10, 5},
      {"Hermite", hermite, 5, 7.5},
      {"2-D Bezier", bezier, 2.5, 1.5625},
      {"no keys", envelope({}), 3, 0},
      {"one key ignores behaviours", envelope({key(5, 4)}, 0, 0), 100, 4},
  };
  for (const Case& c : cases) EXPECT_NEAR(lwsEvaluate(c.env, c.frame), c.want, 1e-9) << c.what;
}

TEST(LwsEvaluate, BehavioursBothDirections) {
  // A linear ramp from 2 (frame 0) to 12 (frame 10): the value at frame f inside is 2 + f.
  auto ramp = [](int pre, int post) { return envelope({key(0, 2), key(10, 12, 3)}, pre, post); };
  const Case cases[] = {
      {"reset before", ramp(0, 1), -1, 0},
      {"reset after", ramp(1, 0), 11, 0},
      {"constant before", ramp(1, 1), -5, 2},
      {"constant after", ramp(1, 1), 15, 12},
      {"repeat before", ramp(2, 1), -3, 9},
      {"repeat after", ramp(1, 2), 15, 7},
      {"oscillate before (runs backwards)", ramp(3, 1), -3, 5},
      {"oscillate after (runs backwards)", ramp(1, 3), 13, 9},
      {"oscillate two periods on", ramp(1, 3), 23, 5},
      {"offset repeat before", ramp(4, 1), -3, -1},
      {"offset repeat after", ramp(1, 4), 13, 15},
      // Linear extension along the end tangents: TCB first key b d / span = 1, linear last key
      // a d / span = 1.
      {"linear before", ramp(5, 1), -5, -3},
      {"linear after", ramp(1, 5), 15, 17},
  };
  for (const Case& c : cases) EXPECT_NEAR(lwsEvaluate(c.env, c.frame), c.want, 1e-9) << c.what;
  // Keys on negative frames: a repeat of the span [-20, -10] seen from frame 5.
  LwsEnvelope negative = envelope({key(-20, 0), key(-10, 10, 3)}, 1, 2);
  EXPECT_NEAR(lwsEvaluate(negative, 5), 5, 1e-9);
  EXPECT_NEAR(lwsEvaluate(negative, -25), 0, 1e-9);
}

// Tangents of TCB keys follow the neighbouring keys and their spacing: the values LightWave
// stores beside such a key (p4 incoming, p5 outgoing) in a real save.
TEST(LwsEvaluate, TangentsMatchASave) {
  // Channel Y of a scene saved with keys at 0, 1 and 1.7 s (frames 0, 30, 51 at 30 fps).
  LwsEnvelope y = envelope({key(0, 0), key(30, 0), key(51, 0.98909872770309448)});
  EXPECT_NEAR(lwsIncoming(y, 1), 0.58182278100182028, 1e-12);
  EXPECT_NEAR(lwsOutgoing(y, 1), 0.40727594670127421, 1e-12);
  LwsEnvelope x = envelope({key(0, 0), key(20, 2.0691125392913818), key(40, -2.3748657703399658)});
  EXPECT_NEAR(lwsIncoming(x, 1), -1.1874328851699829, 1e-12);
  EXPECT_NEAR(lwsOutgoing(x, 1), -1.1874328851699829, 1e-12);
}

// Engine lists from one-channel tracks.
class LwsKeys : public ::testing::Test {
 protected:
  void TearDown() override { sceneFree(list.keys); }
  LwsKeying make(const LwsEnvelope& env, int first, int last, int interpolateShort = 1) {
    track = LwsTrack();
    track.hasChannel[0] = true;
    track.channel[0] = env;
    sceneFree(list.keys);
    list = Envelope{};
    double defaults[1] = {0};
    return lwsTrackToKeys(track, first, last, 1, interpolateShort, defaults, false, list);
  }
  double engine(double frame, int interpolateShort = 1) {
    float v;
    evalEnvelope(&list, &v, frame, interpolateShort);
    return v;
  }
  // Largest difference from LightWave's value over the whole frames, and the tolerance.
  void expectWithinTolerance(const LwsEnvelope& env, int first, int last, const char* what) {
    double low = 1e300, high = -1e300;
    for (int f = first; f <= last; f++) {
      low = std::fmin(low, lwsEvaluate(env, f));
      high = std::fmax(high, lwsEvaluate(env, f));
    }
    double tol = LWS_SAMPLE_TOLERANCE * std::fmax(high - low, 1.0);
    for (int f = first; f <= last; f++) ASSERT_NEAR(engine(f), lwsEvaluate(env, f), tol) << what << " frame " << f;
  }
  LwsTrack track;
  Envelope list{};
};

TEST_F(LwsKeys, TcbAndLinearOnWholeFramesAreCopied) {
  LwsEnvelope env = envelope({key(0, 0), key(20, 2), key(40, -2, 3), key(50, 1)});
  EXPECT_EQ(make(env, 0, 60), LwsKeying::Copied);
  ASSERT_EQ(list.count, 4);
  EXPECT_EQ(list.keys[2].frame, 40);
  EXPECT_EQ(list.keys[2].linear, 1);
  EXPECT_EQ(list.keys[1].linear, 0);
  for (int f = 0; f <= 60; f++) EXPECT_NEAR(engine(f), lwsEvaluate(env, f), 1e-4) << f;
}

// The engine's first key on frame 0 takes the mean of its two TCB weights, LightWave only the
// second: with continuity and bias that do not cancel the curves part and the key is sampled.
TEST_F(LwsKeys, EngineSplineDifferencesAreSampled) {
  LwsEnvelope first = envelope({key(0, 0, 0, {0, 0.5, 0.5}), key(20, 10), key(40, 0)});
  EXPECT_EQ(make(first, 0, 40), LwsKeying::Sampled);
  expectWithinTolerance(first, 0, 40, "first key TCB");
  LwsEnvelope balanced = envelope({key(0, 0, 0, {0.3, 0.5, -0.5}), key(20, 10), key(40, 0)});
  EXPECT_EQ(make(balanced, 0, 40), LwsKeying::Copied);
  // A repeat whose first key is not on frame 0 wraps with another period in the engine.
  LwsEnvelope late = envelope({key(10, 0), key(20, 10, 3)}, 1, 2);
  EXPECT_EQ(make(late, 0, 60), LwsKeying::Sampled);
  expectWithinTolerance(late, 0, 60, "late repeat");
  // A saw tooth wraps to its first key in LightWave and to its last in the engine.
  LwsEnvelope saw = envelope({key(0, 0), key(20, 10, 3)}, 1, 2);
  EXPECT_EQ(make(saw, 0, 60), LwsKeying::Sampled);
  expectWithinTolerance(saw, 0, 60, "saw tooth");
  LwsEnvelope cycle = envelope({key(0, 0), key(10, 10, 3), key(20, 0, 3)}, 1, 2);
  EXPECT_EQ(make(cycle, 0, 60), LwsKeying::Copied);
  EXPECT_EQ(list.endBehaviour, 1);
}

TEST_F(LwsKeys, OtherShapesAndBehavioursAreSampledWithinTolerance) {
  const struct {
    const char* what;
    LwsEnvelope env;
    int first, last;
  } cases[] = {
      {"Hermite", envelope({key(0, 0, 1, {0, 0, 0, 0, 40}), key(30, 10, 1, {0, 0, 0, -5, 0})}), 0, 30},
      {"2-D Bezier", envelope({key(0, 0, 5, {0, 0, 8, 30}), key(30, 10, 5, {-5, -20, 0, 0})}), 0, 60},
      {"stepped", envelope({key(0, 1), key(10, 5, 4), key(25, -3, 4)}), 0, 40},
      {"keys between frames", envelope({key(0.5, 0), key(10.25, 10)}), 0, 20},
      {"oscillate and offset repeat, negative frames",
       envelope({key(0, 0), key(30, 0), key(51, 0.98909872770309448)}, 4, 3), -240, 240},
      {"reset both ways", envelope({key(5, 3), key(15, 8)}, 0, 0), 0, 20},
      {"linear both ways", envelope({key(5, 3), key(15, 8, 0, {0.5})}, 5, 5), -10, 30},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make(c.env, c.first, c.last), LwsKeying::Sampled) << c.what;
    expectWithinTolerance(c.env, c.first, c.last, c.what);
    for (int i = 1; i < list.count; i++) ASSERT_GT(list.keys[i].frame, list.keys[i - 1].frame) << c.what;
    EXPECT_EQ(list.keys[0].frame, c.first) << c.what;
  }
  // A range of one frame needs one key (the copied keys hit it too).
  LwsEnvelope bent = envelope({key(0, 0, 1, {0, 0, 0, 0, 40}), key(30, 10, 1, {0, 0, 0, -5, 0})});
  make(bent, 7, 7);
  EXPECT_NEAR(engine(7), lwsEvaluate(bent, 7), 1e-4);
  // A straight stretch needs few keys.
  make(envelope({key(0, 0, 5, {0, 0, 10, 10}), key(30, 30, 5, {-10, -10, 0, 0})}), 0, 30);
  EXPECT_LE(list.count, 3);
}

// A camera's keys one frame apart are held, so its sampled keys stay two frames apart and
// hit LightWave's values on them.
TEST_F(LwsKeys, HeldListsKeepKeysTwoFramesApart) {
  for (int last : {40, 41}) {
    LwsEnvelope env = envelope({key(0, 0, 1, {0, 0, 0, 0, 40}), key(30, 10, 1, {0, 0, 0, -5, 0})});
    EXPECT_EQ(make(env, 1, last, 0), LwsKeying::Sampled);
    for (int i = 1; i < list.count; i++) ASSERT_GE(list.keys[i].frame - list.keys[i - 1].frame, 2) << last;
    EXPECT_EQ(list.keys[list.count - 1].frame, last);
    for (int i = 0; i < list.count; i++)
      EXPECT_NEAR(engine(list.keys[i].frame, 0), lwsEvaluate(env, list.keys[i].frame), 1e-4) << list.keys[i].frame;
  }
}

}  // namespace
