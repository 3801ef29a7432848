// The LightWave scene reader: items, references in each form, options and motions of inline
// scenes of each version; the real sample scenes; damaged input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "demo/script.h"
#include "scene/animation.h"
#include "scene/lws.h"
#include "scene/lws_local.h"
#include "render/select_fillers.h"
#include "scene/meta.h"
#include "scene/ngs.h"
#include "scene_test_util.h"
#include "writers/lwo_writer.h"

namespace {

class LoadLWS : public SceneFiles {
 protected:
  void SetUp() override {
    SceneFiles::SetUp();
    LwobObject o;
    o.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    o.polygons = {{{0, 1, 2}, 1}, {{0, 2, 3}, 1}};
    o.surfaceNames = {"S"};
    put("sq.lwo", writeLwob(o));
  }
  void TearDown() override {
    freeScene(&scene);
    SceneFiles::TearDown();
  }
  int run(const std::string& text, const char* name = "scene.lws") {
    freeScene(&scene);
    message[0] = 0;
    return loadLWS(&archive, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), &scene,
                   &meta, name, message, sizeof message);
  }
  float at(const Motion& m, int channel, double frame, int interpolateShort = 1) {
    float v[9];
    evalMotion(&m, v, frame, interpolateShort);
    return v[channel];
  }
  char message[256] = {};
};

const char* VERSION1 = R"(LWSC
1

FirstFrame 0
LastFrame 40
FramesPerSecond 25

LoadObject Objects\sq.lwo
ParentObject 3
ObjectMotion (unnamed)
  9
  2
  0 1 2 90 0 0 1 1 1
  0 0 0.5 0 0
  1 2 3 180 10 0 1 1 1
  40 1 0 0 0
EndBehavior 2
ShadowOptions 6

LoadObject C:\work\sq.lwo
ObjDissolve (envelope)
  1
  2
  0.0
  0 0 0 0 0
  1.0
  20 0 0 0 0
EndBehavior 1
PivotPoint 1 2 3

AddNullObject Handle
ObjectMotion (unnamed)
  9
  1
  0 0 0 0 0 0 1 1 1 0 0 0 0 0
EndBehavior 1

AmbientColor 255 128 0
AmbIntensity 0.5

AddLight
LightName Spot
LightMotion (unnamed)
  9
  1
  0 10 0 0 90 0 1 1 1
  0 0 0 0 0
EndBehavior 1
TargetObject 1
LightColor 255 128 64
LgtIntensity 0.8
LightType 2
Falloff 0.01
ConeAngle 20
EdgeAngle 4
LensFlare 1
FlareIntensity 0.7
LensFlareOptions 19
FlareRingColor 80 20 10
FlareRingSize 0.25

ShowCamera 1 7
CameraMotion (unnamed)
  9
  1
  0 0 -10 0 0 0 1 1 1
  0 0 0 0 0
EndBehavior 1
ParentObject 3
TargetObject 2
ZoomFactor 2.5
)";

TEST_F(LoadLWS, VersionOneItemsOptionsAndKeys) {
  ASSERT_EQ(run(VERSION1), 1) << message << log.text();
  ASSERT_EQ(scene.objectCount, 3);
  ASSERT_EQ(scene.lightCount, 1);
  ASSERT_EQ(scene.cameraCount, 1);
  EXPECT_EQ(scene.firstFrame, 0);
  EXPECT_EQ(scene.lastFrame, 40);
  EXPECT_FLOAT_EQ(scene.framesPerSecond, 25);
  const SceneObject *o = scene.objects, *nul = &scene.objects[2];
  // Paths are reduced to base names; the second object shares the first one's mesh.
  ASSERT_NE(o[0].mesh, nullptr);
  EXPECT_EQ(o[0].isNull, 0);
  EXPECT_EQ(o[1].mesh, o[0].mesh);
  EXPECT_EQ(meta.meshCount, 1);
  EXPECT_EQ(nul->isNull, 1);
  EXPECT_EQ(nul->mesh, nullptr);
  // The parent is declared after its child; ordinals are 1-based.
  EXPECT_EQ(o[0].parent, nul);
  EXPECT_EQ(o[0].optionBits, 6);
  // Version-1 keys are the engine's keys.
  const Motion& m = o[0].motion;
  ASSERT_EQ(m.count, 2);
  EXPECT_EQ(m.keys[1].frame, 40);
  EXPECT_FLOAT_EQ(m.keys[0].values[3], 90);
  EXPECT_FLOAT_EQ(m.keys[0].tension, 0.5f);
  EXPECT_EQ(m.keys[1].linear, 1);
  EXPECT_EQ(m.endBehaviour, 1);
  EXPECT_FLOAT_EQ(at(m, 3, 20), 135);
  EXPECT_EQ(o[1].hasDissolve, 1);
  ASSERT_EQ(o[1].dissolve.count, 2);
  EXPECT_EQ(o[1].dissolve.keys[1].frame, 20);
  EXPECT_FLOAT_EQ(o[1].dissolve.keys[1].values[0], 1);
  EXPECT_FLOAT_EQ(o[1].pivot[2], 3);
  EXPECT_FLOAT_EQ(scene.ambient[0], 127.5f);
  EXPECT_FLOAT_EQ(scene.ambient[1], 64);
  EXPECT_FLOAT_EQ(scene.ambient[2], 0);
  const Light& l = scene.lights[0];
  EXPECT_EQ(l.type, 2);
  EXPECT_EQ(l.target, &o[0]);
  EXPECT_FLOAT_EQ(l.colour[1], 128);
  EXPECT_FLOAT_EQ(l.intensity.keys[0].values[0], 0.8f);
  EXPECT_EQ(l.hasFalloff, 1);
  EXPECT_FLOAT_EQ(l.falloffRange, 100);
  EXPECT_FLOAT_EQ(l.coneAngle.keys[0].values[0], 20);
  EXPECT_FLOAT_EQ(l.edgeAngle, 4);
  EXPECT_EQ(l.hasFlare, 1);
  EXPECT_EQ(l.flareFlags, 19);
  EXPECT_FLOAT_EQ(l.flareIntensity, 0.7f);
  EXPECT_FLOAT_EQ(l.ringSize, 0.25f);
  EXPECT_EQ(l.ringColour[0], 80);
  EXPECT_EQ(l.ringColour[2], 10);
  EXPECT_FLOAT_EQ(l.motion.keys[0].values[4], 90);
  const Camera& c = scene.cameras[0];
  EXPECT_EQ(c.parent, nul);
  EXPECT_EQ(c.target, &o[1]);
  EXPECT_FLOAT_EQ(c.zoom.keys[0].values[0], 2.5f);
  EXPECT_FLOAT_EQ(c.motion.keys[0].values[2], -10);
}

const char* VERSION3 = R"(LWSC
3

FirstFrame 0
LastFrame 30
FramesPerSecond 30

LoadObjectLayer 1 sq.lwo
ParentItem 10000002
ObjectMotion
NumChannels 9
Channel 3
{ Envelope
  2
  Key 0 0 0 0 0 0 0 0 0
  Key 1.5707963267948966 1 3 0 0 0 0 0 0
  Behaviors 1 1
}
Channel 7
{ Envelope
  1
  Key 2 0 0 0 0 0 0 0 0
  Behaviors 1 1
}

AddNullObject Pivot
BoneFalloffType 2
AddBone
BoneName B0
BoneRestPosition 0 1 0
BoneRestDirection 0 -90 0
BoneRestLength 2
BoneStrength 0.5
ScaleBoneStrength 1
AddBone
BoneName B1
ParentItem 40000001
AddNullObject Root
AmbientColor 0.5 0.5 0.5
AmbientIntensity 1

AddLight
LightName L
ParentItem 10000001
LightColor 1 0.5 0.25
LightIntensity (envelope)
{ Envelope
  2
  Key 0 0 0 0 0 0 0 0 0
  Key 2 1 3 0 0 0 0 0 0
  Behaviors 1 1
}
LightType 1
LightFalloffType 1
LightRange 50
Plugin LightHandler 1 PointLight
  anything } { here
EndPlugin
AddCamera
CameraName C
TargetItem 10000000
ZoomFactor 3
)";

TEST_F(LoadLWS, VersionThreeTypedReferencesBonesAndRadians) {
  ASSERT_EQ(run(VERSION3), 1) << message << log.text();
  ASSERT_EQ(scene.objectCount, 3);
  ASSERT_EQ(scene.boneCount, 2);
  const SceneObject* o = scene.objects;
  EXPECT_EQ(o[0].parent, &o[2]);
  // Heading from 0 to pi/2 rad over a linear second: copied as degrees.
  const Motion& m = o[0].motion;
  ASSERT_EQ(m.count, 2);
  EXPECT_EQ(m.keys[1].frame, 30);
  EXPECT_EQ(m.keys[1].linear, 1);
  EXPECT_NEAR(m.keys[1].values[3], 90, 1e-4);
  EXPECT_FLOAT_EQ(m.keys[0].values[7], 2);  // a channel of one key holds its value
  EXPECT_FLOAT_EQ(m.keys[0].values[6], 1);  // a channel the file left out: scale 1
  EXPECT_NEAR(at(m, 3, 15), 45, 1e-4);
  EXPECT_EQ(o[1].boneCount, 2);
  EXPECT_EQ(o[1].bones, &scene.bones[0]);
  EXPECT_EQ(o[1].boneFalloff, 2);
  const Bone* b = scene.bones;
  EXPECT_EQ(b[1].parent, &b[0]);
  EXPECT_FLOAT_EQ(b[0].restPosition[1], 1);
  EXPECT_FLOAT_EQ(b[0].restRotation[1], -90);
  EXPECT_FLOAT_EQ(b[0].restLength, 2);
  EXPECT_FLOAT_EQ(b[0].strength, 0.5f);
  EXPECT_EQ(b[0].scaleStrength, 1);
  EXPECT_FLOAT_EQ(scene.ambient[0], 127.5f);
  const Light& l = scene.lights[0];
  EXPECT_EQ(l.parent, &o[1]);
  EXPECT_EQ(l.type, 1);
  EXPECT_FLOAT_EQ(l.colour[2], 63.75f);
  EXPECT_EQ(l.hasFalloff, 1);
  EXPECT_FLOAT_EQ(l.falloffRange, 50);
  float intensity;
  evalEnvelope(&l.intensity, &intensity, 15, 1);
  EXPECT_NEAR(intensity, 1, 1e-5);
  EXPECT_EQ(scene.cameras[0].target, &o[0]);
  EXPECT_FLOAT_EQ(scene.cameras[0].zoom.keys[0].values[0], 3);
  EXPECT_TRUE(logged("loadLWS: Note - skipped plug-in sections\r\n"));
}

// Version 5: items carry baked ids with gaps, and references use them.
TEST_F(LoadLWS, BakedIdsWithGapsAndForwardParents) {
  const char* text = R"(LWSC
5
LoadObjectLayer 1 10000005 sq.lwo
ParentItem 1000000A
AddNullObject 1000000A Top
AddLight 20000003
ParentItem 1000000A
TargetItem 10000005
AddCamera 30000007
ParentItem 10000005
TargetItem 20000003
)";
  ASSERT_EQ(run(text), 1) << message << log.text();
  const SceneObject* o = scene.objects;
  EXPECT_EQ(o[0].parent, &o[1]);
  EXPECT_EQ(o[1].parent, nullptr);
  EXPECT_EQ(scene.lights[0].parent, &o[1]);
  EXPECT_EQ(scene.lights[0].target, &o[0]);
  EXPECT_EQ(scene.cameras[0].parent, &o[0]);
  // A light cannot be the engine's target: left out with a note.
  EXPECT_EQ(scene.cameras[0].target, nullptr);
  EXPECT_TRUE(logged("loadLWS: Note - parents and targets that are not objects are left out"));
  // Defaults of a file that states no range: frames 1 to 60 at 30 per second, zoom 3.2.
  EXPECT_EQ(scene.firstFrame, 1);
  EXPECT_EQ(scene.lastFrame, 60);
  EXPECT_FLOAT_EQ(scene.cameras[0].zoom.keys[0].values[0], 3.2f);
}

// The camera holds keys one frame apart: its motion and zoom keep sampled keys two frames
// apart, on LightWave's values.
TEST_F(LoadLWS, CameraListsAreSampledForTheirHeldEvaluation) {
  const char* text = R"(LWSC
3
FirstFrame 0
LastFrame 20
FramesPerSecond 10
AddCamera
CameraMotion
NumChannels 1
Channel 0
{ Envelope
  2
  Key 0 0 1 0 0 0 0 5 0
  Key 4 2 1 0 0 0 0 0 0
  Behaviors 1 1
}
ZoomFactor (envelope)
{ Envelope
  2
  Key 2 0 0 0 0 0 0 0 0
  Key 4 0.1 3 0 0 0 0 0 0
  Behaviors 1 1
}
)";
  ASSERT_EQ(run(text), 1) << message;
  const Camera& c = scene.cameras[0];
  for (const KeyList* list : {static_cast<const KeyList*>(&c.motion), static_cast<const KeyList*>(&c.zoom)}) {
    ASSERT_GE(list->count, 2);
    for (int i = 1; i < list->count; i++) EXPECT_GE(list->keys[i].frame - list->keys[i - 1].frame, 2);
  }
  float zoom;
  evalEnvelope(&c.zoom, &zoom, 2, 0);
  EXPECT_NEAR(zoom, 4, 1e-4);  // the zoom reaches 4 on frame 1, held from frame 2
  evalEnvelope(&c.zoom, &zoom, 0, 0);
  EXPECT_NEAR(zoom, 2, 1e-4);
  // Hermite 0 -> 4 over 20 frames with an outgoing tangent of 5: at frame 10, 2 + 0.125 x 5.
  EXPECT_NEAR(at(c.motion, 0, 10, 0), 2.625, 1e-3);
}

// A smooth camera whose channels are keyed at different times is sampled. Its keys stay two
// frames apart (nearer ones would be held), end on LightWave's keys where they can, and take
// the engine's spline where it follows LightWave closer than a line: at every frame its motion
// and zoom stay within the camera's own bound of LightWave's values.
TEST_F(LoadLWS, SampledCameraMeetsTheToleranceAtEveryFrame) {
  const char* text = R"(LWSC
3
FirstFrame 0
LastFrame 90
FramesPerSecond 30
AddCamera
CameraMotion
NumChannels 5
Channel 0
{ Envelope
  4
  Key 0 0 0 0 0 0 0 0 0
  Key 12 0.7 0 0 0 0 0 0 0
  Key -7 1.9 0 0.3 0 0 0 0 0
  Key 4 3 0 0 0 0 0 0 0
  Behaviors 1 1
}
Channel 1
{ Envelope
  3
  Key 2 0 0 0 0 0 0 0 0
  Key -3 1.1 0 0 0.5 0 0 0 0
  Key 5 2.5 0 0 0 0 0 0 0
  Behaviors 1 1
}
Channel 3
{ Envelope
  3
  Key 0 0 0 0 0 0 0 0 0
  Key 1.5 1.5 0 0 0 0 0 0 0
  Key -0.5 3 0 0 0 0 0 0 0
  Behaviors 1 1
}
Channel 4
{ Envelope
  2
  Key 0.2 0.4 0 0 0 0 0 0 0
  Key -0.3 2.2 0 0 0 -0.4 0 0 0
  Behaviors 1 1
}
ZoomFactor (envelope)
{ Envelope
  3
  Key 3.2 0 0 0 0 0 0 0 0
  Key 1.5 1.3 0 0 0 0 0 0 0
  Key 4 2.9 0 0 0 0 0 0 0
  Behaviors 1 1
}
)";
  ASSERT_EQ(run(text), 1) << message;
  LwsDocument doc;
  ASSERT_TRUE(parseLws(text, static_cast<int32_t>(std::strlen(text)), doc)) << doc.error;
  const Camera& c = scene.cameras[0];
  double defaults[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1}, zoomDefault[1] = {3.2};
  std::vector<std::array<double, 10>> want;
  std::array<double, 10> low, high;
  low.fill(1e300);
  high.fill(-1e300);
  for (int f = 0; f <= 90; f++) {
    std::array<double, 10> v;
    lwsTrackValues(doc.cameras[0].motion, 9, defaults, true, f, v.data());
    lwsTrackValues(doc.cameras[0].zoom, 1, zoomDefault, false, f, &v[9]);
    for (int k = 0; k < 10; k++) low[k] = std::fmin(low[k], v[k]), high[k] = std::fmax(high[k], v[k]);
    want.push_back(v);
  }
  double worst = 0;
  for (int f = 0; f <= 90; f++) {
    float got[10];
    evalMotion(&c.motion, got, f, 0);
    evalEnvelope(&c.zoom, &got[9], f, 0);
    for (int k = 0; k < 10; k++)
      worst = std::fmax(worst, std::fabs(got[k] - want[static_cast<size_t>(f)][static_cast<size_t>(k)]) /
                                   std::fmax(high[k] - low[k], 1.0));
  }
  // The camera's own bound (content/README.md): measured 2.7e-3 of a channel's range on this
  // scene, whose turns fall between the camera's keys; it was 1.2e-2 with straight spans only.
  EXPECT_LE(worst, 3e-3);
  for (const KeyList* list : {static_cast<const KeyList*>(&c.motion), static_cast<const KeyList*>(&c.zoom)})
    for (int i = 1; i < list->count; i++) EXPECT_GE(list->keys[i].frame - list->keys[i - 1].frame, 2);
}

TEST_F(LoadLWS, LineEndsTabsAndASceneWithoutItems) {
  std::string text = "LWSC\r\n2\r\n\r\nFirstFrame\t5\rLastFrame 9   \r\nAddNullObject A name with spaces\nParentObject -1";
  ASSERT_EQ(run(text), 1) << message;
  EXPECT_EQ(scene.firstFrame, 5);
  EXPECT_EQ(scene.lastFrame, 9);
  EXPECT_EQ(scene.objectCount, 1);
  EXPECT_EQ(scene.cameraCount, 1);  // always one camera
  ASSERT_EQ(run("LWSC\n3\n"), 1) << message;
  EXPECT_EQ(scene.objectCount, 0);
  // A byte order mark; a version-4 object without an id whose name looks like one.
  ASSERT_EQ(run("\xEF\xBB\xBFLWSC\n4\nAddNullObject 1ABCDEF2\nAddNullObject 10000001 Second\nParentItem 1ABCDEF2\n"), 0);
  EXPECT_NE(std::string(message).find("line 5: item id 1ABCDEF2 names no item"), std::string::npos) << message;
}

TEST_F(LoadLWS, DamagedInputGivesTheLineAndTheReason) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "line 0: not a LightWave scene"},
      {"LWSC\n9\n", "line 2: unknown scene version"},
      {"LWSC\n3\nLoadObjectLayer 1 sq.lwo\nObjectMotion\nNumChannels 1\nChannel 0\n{ Envelope\n  100000\n  Key 0 0 0 0 0 0 0 0 "
       "0\n}\n",
       "line 8: count 100000 in ObjectMotion is more than the file holds"},
      {"LWSC\n1\nLoadObject sq.lwo\nObjectMotion (unnamed)\n  9\n  5\n  0 0 0 0 0 0 1 1 1\n  0 0 0 0 0\nEndBehavior 1\n",
       "line 6: count 5 in ObjectMotion is more than the file holds"},
      {"LWSC\n1\nLoadObject sq.lwo\nObjectMotion (unnamed)\n  9\n  2\n  0 0 0 0 0 0 1 1 1\n  0 0 0 0 0\nEndBehavior 1\n",
       "line 8: missing numbers in ObjectMotion"},
      {"LWSC\n1\nLoadObject sq.lwo\nObjectMotion (unnamed)\n  9\n  1\n  0 0 x 0 0 0 1 1 1\n  0 0 0 0 0\n",
       "line 7: bad number \"x\" in ObjectMotion"},
      {"LWSC\n3\nAddLight\nLightIntensity (envelope)\n{ Envelope\n  1\n  Key 1 abc 0 0 0 0 0 0 0\n}\n",
       "line 7: bad number \"abc\" in LightIntensity"},
      {"LWSC\n3\nAddLight\nLightIntensity (envelope)\n{ Envelope\n  2\n  Key 1 1 0\n  Key 1 0.5 0\n}\n",
       "line 8: key times not increasing in LightIntensity"},
      {"LWSC\n3\nAddLight\nLightIntensity (envelope)\n{ Envelope\n  1\n  Key 1 1 9\n}\n",
       "line 7: unknown key shape in LightIntensity"},
      {"LWSC\n2\nAddNullObject a\nParentObject 2\nAddNullObject b\nParentObject 1\n", "line 4: parent links form a loop"},
      {"LWSC\n2\nAddNullObject a\nParentObject 1\n", "line 4: an object is its own parent"},
      {"LWSC\n2\nAddNullObject a\nParentObject 7\n", "line 4: object number 7 names no object"},
      {"LWSC\n5\nAddNullObject 10000000 a\nParentItem 10000009\n", "line 4: item id 10000009 names no item"},
      {"LWSC\n3\nAddNullObject a\nParentItem zz\n", "line 4: bad item id \"zz\""},
      {"LWSC\n3\nAddNullObject a\nParentItem 70000000\n", "line 4: item id 70000000 has an unknown type"},
      {"LWSC\n1\n\nLoadObject ../scenes/Scene.LWS\n", "line 4: object \"../scenes/Scene.LWS\" names the scene itself"},
      {"LWSC\n1\nLoadObject none.lwo\n", "line 3: object file \"none.lwo\" not found"},
      {"LWSC\n3\n{ Block\n  { Inner\n  }\n", "line 5: block not closed"},
      {"LWSC\n3\nPlugin X 1 Y\n", "line 3: plug-in section not closed"},
      {"LWSC\n3\n}\n", "line 3: \"}\" without a block"},
      {"LWSC\n3\nFramesPerSecond 0\n", "line 3: FramesPerSecond out of range"},
      {"LWSC\n3\nFirstFrame 10\nLastFrame 5\n", "line 4: LastFrame comes before FirstFrame"},
      {"LWSC\n3\nLastFrame 70000\nFirstFrame 0\n", "line 4: frame range longer than 65536 frames"},
      {"LWSC\n3\nFirstFrame 100\n", "line 3: LastFrame comes before FirstFrame"},
      {"LWSC\n3\nFramesPerSecond 1e-50\n", "line 3: FramesPerSecond out of range"},  // 0 as a float
      // Counts: whole numbers, and never more or fewer than the keys that follow.
      {"LWSC\n1\nAddNullObject a\nObjectMotion (unnamed)\n  9\n  1.5\n", "line 6: count 1.5 in ObjectMotion is not a whole number"},
      {"LWSC\n1\nAddNullObject a\nObjectMotion (unnamed)\n  9\n  -2\n", "line 6: count -2 in ObjectMotion is negative"},
      {"LWSC\n1\nAddNullObject a\nObjectMotion (unnamed)\n  9\n  1e30\n",
       "line 6: count 1e+30 in ObjectMotion is more than the file holds"},
      {"LWSC\n1\nAddNullObject a\nObjectMotion (unnamed)\n  9\n  1\n  0 0 0 0 0 0 1 1 1\n  0 0 0 0 0\n"
       "  0 0 0 0 0 0 1 1 1\n  5 0 0 0 0\nEndBehavior 1\n",
       "line 6: count 1 in ObjectMotion is less than the keys that follow"},
      {"LWSC\n2\nAddNullObject a\nObjectMotion (unnamed)\n  2\n  1\n  0 0 2 0 0 0\n  4 1.6 2 0 0 0\n  1\n  1 0 2 0 0 0\n",
       "line 6: count 1 in ObjectMotion is less than the keys that follow"},
      {"LWSC\n2\nAddNullObject a\nObjectMotion (unnamed)\n  2\n  1\n  0 0 2 0 0 0\n  1\n  1 0 2 0 0 0\n  4 1.6 2 0 0 0\n",
       "line 8: count 1 in ObjectMotion is less than the keys that follow"},
      {"LWSC\n3\nAddLight\nLightIntensity (envelope)\n{ Envelope\n  1\n  Key 1 0 0\n  Key 2 1 0\n  Behaviors 1 1\n}\n",
       "line 6: count 1 in LightIntensity is less than the keys that follow"},
      // Numbers and times the engine's single-precision records cannot hold.
      {"LWSC\n3\nAddNullObject a\nPivotPosition 1e308 0 0\n", "line 4: number 1e308 in PivotPosition is beyond single precision"},
      {"LWSC\n3\nAddLight\nLightColor 1e37 1 1\n", "line 4: a value overflows single precision in LightColor"},
      {"LWSC\n3\nAddNullObject a\nObjectMotion\nNumChannels 4\nChannel 3\n{ Envelope\n  1\n  Key 1e37 0 0\n}\n",
       "line 4: a value overflows single precision in the keys of this motion or envelope"},  // radians to degrees
      {"LWSC\n3\nAddLight\nLightIntensity (envelope)\n{ Envelope\n  2\n  Key 1 0 0\n  Key 2 1e30 0\n}\n",
       "line 8: key time 1e+30 s is frame 3e+31, beyond the frames a scene may key (-1000000 to 1000000)"},
      {"LWSC\n1\nAddNullObject a\nObjectMotion (unnamed)\n 9\n 2\n 0 0 0 0 0 0 1 1 1\n 0.2 0 0 0 0\n 0 0 0 0 0 0 1 1 1\n 0.4 0 0 0 0\n",
       "line 10: key frames 0.2 and 0.4 in ObjectMotion round to the same whole frame"},
      {"LWSC\n3\nAddLight\nLightIntensity (envelope)\n{ Envelope\n  1\n  Key 1 0 0\n  Behaviors 1 2.5\n}\n",
       "line 8: unknown behaviour in LightIntensity"},
      {"LWSC\n3\nAddBone\n", "line 3: bone declared before any object"},
      {"LWSC\n1\nLoadObject sq.lwo\nObjectMotion (unnamed)\n  12\n", "line 5: channel count out of range"},
      {"LWSC\n3\nAddNullObject a\nObjectMotion\nChannel 0\n", "line 5: \"NumChannels\" expected"},
      {"LWSC\n1\nAddNullObject a\nObjectMotion (unnamed)\n 9\n 1\n 0 0 0 0 0 0 1 1 1\n 3e9 0 0 0 0\n",
       "line 8: key frame out of range"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.text), 0) << c.message;
    EXPECT_NE(std::string(message).find(std::string("LoadLWS: ") + c.message), std::string::npos)
        << "got: " << message << "\nwanted: " << c.message;
    EXPECT_TRUE(logged(message)) << message;
  }
}

// Version 2 gives each channel its own pre and post behaviour: channel 0 holds, channel 1
// repeats.
TEST_F(LoadLWS, VersionTwoBehavioursArePerChannel) {
  const char* text = R"(LWSC
2
FirstFrame 0
LastFrame 60
FramesPerSecond 30
AddNullObject a
ObjectMotion (unnamed)
  2
  2
  0 0 2 0 0 0
  1 1 2 0 0 0
  2
  0 0 2 0 0 0
  10 1 2 0 0 0
Pre/PostBehavior 1 1 1 2
)";
  LwsDocument doc;
  ASSERT_TRUE(parseLws(text, static_cast<int32_t>(std::strlen(text)), doc)) << doc.error;
  EXPECT_EQ(doc.objects[0].motion.channel[0].post, 1);
  EXPECT_EQ(doc.objects[0].motion.channel[1].post, 2);
  ASSERT_EQ(run(text), 1) << message;
  const Motion& m = scene.objects[0].motion;
  EXPECT_NEAR(at(m, 0, 45), 1, 1e-4);
  EXPECT_NEAR(at(m, 1, 45), lwsEvaluate(doc.objects[0].motion.channel[1], 15), 1e-3);
  EXPECT_LT(at(m, 1, 45), 9);  // repeating, not held at 10
}

// Keywords that turn things off: an inactive object and one the camera does not see are
// fully dissolved, "EnableLensFlares 0" drops every flare, and objects cast no shadow when no
// spot light casts one. An object's target is left out with a note.
TEST_F(LoadLWS, SwitchesTurnItemsAndEffectsOff) {
  const char* text = R"(LWSC
1
EnableLensFlares 0
LoadObject sq.lwo
ItemActive 0
ShadowOptions 7
LoadObject sq.lwo
UnseenByCamera 1
TargetObject 1
ShadowOptions 6
AddNullObject n
ItemActive 1
AddLight
LightType 2
ShadowType 0
LensFlare 1
)";
  ASSERT_EQ(run(text), 1) << message;
  const SceneObject* o = scene.objects;
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(o[i].hasDissolve, 1) << i;
    float d;
    evalEnvelope(&o[i].dissolve, &d, 30, 1);
    EXPECT_EQ(d, 1.0f) << i;
  }
  EXPECT_EQ(o[2].hasDissolve, 0);
  EXPECT_EQ(o[0].optionBits, 5);  // receives, casts no more
  EXPECT_EQ(o[1].optionBits, 4);
  EXPECT_EQ(scene.lights[0].hasFlare, 0);
  EXPECT_TRUE(logged("loadLWS: Note - targets of objects are left out"));
  // A spot that casts by shadow map keeps the bits, unless shadow maps are off.
  std::string maps = text;
  maps.replace(maps.find("ShadowType 0"), 12, "ShadowType 2");
  ASSERT_EQ(run(maps), 1) << message;
  EXPECT_EQ(scene.objects[0].optionBits, 7);
  ASSERT_EQ(run("LWSC\n1\nEnableShadowMaps 0\n" + maps.substr(7)), 1) << message;
  EXPECT_EQ(scene.objects[0].optionBits, 5);
}

// Every cut of valid scenes either loads or gives a message: never a crash or a hang.
TEST_F(LoadLWS, EveryTruncationEndsCleanly) {
  for (const char* text : {VERSION1, VERSION3}) {
    std::string whole = text;
    for (size_t n = 0; n < whole.size(); n++) {
      int ok = run(whole.substr(0, n));
      if (!ok) {
        ASSERT_EQ(std::string(message).rfind("LoadLWS: line ", 0), 0u) << n;
      }
    }
  }
}

// The player's meta-scene loader converts a scene whose NGS image is missing, and ends with the
// loader's fatal status and the reader's message when it cannot.
TEST_F(LoadLWS, MetaSceneLoaderConvertsAPlainSceneFile) {
  put("a.lws", std::vector<unsigned char>(VERSION3, VERSION3 + std::strlen(VERSION3)));
  SceneSlot slots[2] = {};
  MetaSlot group = {};
  std::snprintf(slots[0].name, sizeof slots[0].name, "a.lws");
  slots[0].inMeta = 1;
  group.sceneCount = 1;
  group.sceneIndex[0] = 0;
  ASSERT_EQ(loadMeta(&archive, slots, 2, &group, selectFillers), 1) << log.text();
  EXPECT_EQ(slots[0].loaded, 1);
  EXPECT_EQ(slots[0].scene.objectCount, 3);
  EXPECT_EQ(slots[0].scene.boneCount, 2);
  std::string text = log.text();
  size_t note = text.find("loadMeta: Note - converting LightWave scene a.lws\r\n");
  EXPECT_NE(note, std::string::npos);
  EXPECT_EQ(text.find("converting LightWave scene", note + 30), std::string::npos);
  freeMeta(&archive, slots, 2, &group);
  // An NGS image of the same name comes first; without it a broken scene is fatal.
  put("b.lws", std::vector<unsigned char>{'L', 'W', 'S', 'C', '\n', '3', '\n', '}', '\n'});
  std::snprintf(slots[1].name, sizeof slots[1].name, "b.lws");
  slots[1].inMeta = 1;
  group.sceneIndex[0] = 1;
  EXPECT_EQ(fatalStatusOf([&] { loadMeta(&archive, slots, 2, &group, selectFillers); }), 7);
  EXPECT_TRUE(logged("LoadLWS: line 3: \"}\" without a block\r\n"));
  freeMeta(&archive, slots, 2, &group);
}

// Loading a plain scene file and freeing the meta-scene gives back every byte, and so does a
// conversion that fails half way.
TEST_F(LoadLWS, FreeingGivesBackEverything) {
  if (!allocInterposed()) GTEST_SKIP() << "sanitizer build: the heap is not interposed";
  put("a.lws", std::vector<unsigned char>(VERSION1, VERSION1 + std::strlen(VERSION1)));
  SceneSlot slots[1] = {};
  MetaSlot group = {};
  std::snprintf(slots[0].name, sizeof slots[0].name, "a.lws");
  slots[0].inMeta = 1;
  group.sceneCount = 1;
  int32_t before = allocatedBytes.load();
  ASSERT_EQ(loadMeta(&archive, slots, 1, &group, selectFillers), 1) << log.text();
  EXPECT_GT(allocatedBytes.load(), before);
  freeMeta(&archive, slots, 1, &group);
  EXPECT_EQ(allocatedBytes.load(), before);
  std::string cut(VERSION1);
  cut.resize(cut.find("EndBehavior 1"));
  before = allocatedBytes.load();  // the text above stays allocated
  allocateMetaTables(&group);
  Scene cutScene{};
  EXPECT_EQ(loadLWS(&archive, reinterpret_cast<const uint8_t*>(cut.data()), static_cast<int32_t>(cut.size()), &cutScene,
                    &group, "a.lws", message, sizeof message),
            0);
  freeScene(&cutScene);
  freeMetaTables(&group);
  EXPECT_EQ(allocatedBytes.load(), before);
}

// The real sample scenes, with the objects they load, in a folder of their own.
class SampleScenes : public LoadLWS {
 protected:
  void SetUp() override {
    LoadLWS::SetUp();
    lws = testdataDir("lws");
    std::string lwo = testdataDir("lwo");
    if (lws.empty() || lwo.empty()) GTEST_SKIP() << "no sample scenes on this machine";
    for (const char* name : {"simple_cube.lwo", "greenball.lwo", "redcone.lwo"}) {
      std::vector<unsigned char> bytes;
      ASSERT_TRUE(readWholeFile(lwo + "/" + name, bytes));
      put(name, bytes);
    }
  }
  std::string text(const std::string& name) {
    std::vector<unsigned char> bytes;
    readWholeFile(lws + "/" + name, bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  std::string lws;
};

TEST_F(SampleScenes, EveryFileLoadsWithItsItemsAndKeys) {
  const struct {
    const char* name;
    int version, objects, lights, cameras, envelopes, keys, first, last;
  } files[] = {
      {"ballcone.lws", 1, 2, 1, 1, 0, 8, 1, 60},
      {"move_x_oldformat_56.lws", 2, 1, 1, 1, 24, 26, 1, 60},
      {"move_x_oldformat_6.lws", 3, 1, 1, 1, 24, 26, 1, 60},
      {"move_x.lws", 5, 1, 1, 1, 24, 26, 1, 60},
      {"move_xz_bezier.lws", 5, 1, 1, 1, 24, 28, 1, 120},
      {"move_xz_stepped.lws", 5, 1, 1, 1, 24, 28, 1, 120},
      {"move_y_pre_ofrep_post_osc.lws", 5, 1, 1, 1, 24, 34, -240, 240},
  };
  int seen = 0;
  for (const auto& f : files) {
    std::string t = text(f.name);
    LwsDocument doc;
    ASSERT_TRUE(parseLws(t.data(), static_cast<int32_t>(t.size()), doc)) << f.name << ": " << doc.error;
    EXPECT_EQ(doc.version, f.version) << f.name;
    int envelopes = 0, keys = 0;
    auto count = [&](const LwsTrack& track) {
      for (int c = 0; c < 9; c++)
        if (track.hasChannel[c]) envelopes++, keys += static_cast<int>(track.channel[c].keys.size());
      keys += static_cast<int>(track.oldKeys.size());
    };
    for (const LwsObject& o : doc.objects) count(o.motion);
    for (const LwsLight& l : doc.lights) count(l.motion);
    for (const LwsCamera& c : doc.cameras) count(c.motion);
    EXPECT_EQ(envelopes, f.envelopes) << f.name;
    EXPECT_EQ(keys, f.keys) << f.name;
    ASSERT_EQ(run(t, f.name), 1) << f.name << ": " << message;
    EXPECT_EQ(scene.objectCount, f.objects) << f.name;
    EXPECT_EQ(scene.lightCount, f.lights) << f.name;
    EXPECT_EQ(scene.cameraCount, f.cameras) << f.name;
    EXPECT_EQ(scene.firstFrame, f.first) << f.name;
    EXPECT_EQ(scene.lastFrame, f.last) << f.name;
    EXPECT_NE(scene.objects[0].mesh, nullptr) << f.name;
    // Objects and lights follow LightWave at every frame of the range (version 1 keys are
    // the engine's own and are not compared).
    if (f.version >= 2) {
      double defaults[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
      const Motion& m = scene.objects[0].motion;
      double want[9], low[9], high[9];
      for (int c = 0; c < 9; c++) low[c] = 1e300, high[c] = -1e300;
      for (int fr = f.first; fr <= f.last; fr++) {
        lwsTrackValues(doc.objects[0].motion, 9, defaults, f.version >= 3, fr, want);
        for (int c = 0; c < 9; c++) low[c] = std::fmin(low[c], want[c]), high[c] = std::fmax(high[c], want[c]);
      }
      for (int fr = f.first; fr <= f.last; fr++) {
        lwsTrackValues(doc.objects[0].motion, 9, defaults, f.version >= 3, fr, want);
        for (int c = 0; c < 9; c++)
          ASSERT_NEAR(at(m, c, fr), want[c], LWS_SAMPLE_TOLERANCE * std::fmax(high[c] - low[c], 1.0))
              << f.name << " channel " << c << " frame " << fr;
      }
    }
    seen++;
  }
  EXPECT_EQ(seen, 7);
  // The light's heading and pitch: 45 and 35 degrees in every generation.
  for (const char* name : {"move_x_oldformat_56.lws", "move_x.lws"}) {
    ASSERT_EQ(run(text(name), name), 1);
    EXPECT_NEAR(scene.lights[0].motion.keys[0].values[3], 45, 1e-4) << name;
    EXPECT_NEAR(scene.lights[0].motion.keys[0].values[4], 35, 1e-4) << name;
  }
}

// The same scene saved as version 2 and as versions 3 and 5 moves the same way.
TEST_F(SampleScenes, VersionTwoAndThreeSavesGiveTheSameMotions) {
  float reference[61][9];
  bool first = true;
  for (const char* name : {"move_x_oldformat_56.lws", "move_x_oldformat_6.lws", "move_x.lws"}) {
    ASSERT_EQ(run(text(name), name), 1) << name << ": " << message;
    for (int fr = 0; fr <= 60; fr++) {
      float v[9];
      evalMotion(&scene.objects[0].motion, v, fr, 1);
      for (int c = 0; c < 9; c++) {
        if (first) reference[fr][c] = v[c];
        else EXPECT_NEAR(v[c], reference[fr][c], 1e-5) << name << " channel " << c << " frame " << fr;
      }
    }
    EXPECT_EQ(scene.objects[0].motion.count, 3) << name;  // copied, not sampled
    first = false;
  }
  // At frame 10, half way to the key at frame 20: 0.5 x 2.0691 + 0.125 x 2.0691 - 0.125 x
  // -1.18743 (TCB tangents b d and the neighbours' mean) = 1.4416.
  EXPECT_NEAR(at(scene.objects[0].motion, 0, 10), 0.5 * 2.0691125 + 0.125 * 2.0691125 + 0.125 * 1.1874329, 1e-5);
}

}  // namespace
