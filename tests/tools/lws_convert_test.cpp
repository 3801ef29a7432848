// LightWave scenes both ways: the engine's own plug-in section, NGS images written as scenes
// and scenes written as NGS images, the sample show's scenes and the real sample files through
// both directions, what an NGS image cannot hold, and the scenetool program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <string>

#include "core/binfile.h"
#include "core/engine_tables.h"
#include "core/paq.h"
#include "programs.h"
#include "scene/lws.h"
#include "scene/lws_local.h"
#include "scene/meta_tables.h"
#include "scene/ngs.h"
#include "scenetool/ngs_document.h"
#include "scenetool/ngs_lws.h"
#include "test_util.h"
#include "writers/scene_writer.h"

namespace {

// ---- record comparison: every field the engine reads after loading ----

int indexOf(const SceneObject* o, const Scene& s) { return o ? static_cast<int>(o - s.objects) : -1; }

// Compares two key lists field by field, up to `channels` values per key: 9 for motions, 1 for
// envelopes. The count is ASSERTed first, so a mismatch returns before the loop can index past the
// shorter list.
void expectSameList(const KeyList& a, const KeyList& b, int channels, const std::string& what) {
  ASSERT_EQ(a.count, b.count) << what;
  EXPECT_EQ(a.lastFrame, b.lastFrame) << what;
  EXPECT_EQ(a.endBehaviour, b.endBehaviour) << what;
  for (int i = 0; i < a.count; i++) {
    const Key &x = a.keys[i], &y = b.keys[i];
    std::string at = what + " key " + std::to_string(i);
    EXPECT_EQ(x.frame, y.frame) << at;
    EXPECT_EQ(x.linear, y.linear) << at;
    EXPECT_EQ(x.tension, y.tension) << at;
    EXPECT_EQ(x.continuity, y.continuity) << at;
    EXPECT_EQ(x.bias, y.bias) << at;
    EXPECT_EQ(x.prevFrame, y.prevFrame) << at;
    EXPECT_EQ(x.nextFrame, y.nextFrame) << at;
    for (int c = 0; c < channels; c++) {
      EXPECT_EQ(x.values[c], y.values[c]) << at << " channel " << c;
      EXPECT_EQ(x.nextValues[c], y.nextValues[c]) << at << " channel " << c;
      EXPECT_EQ(x.prevValues[c], y.prevValues[c]) << at << " channel " << c;
    }
  }
}

// Lists a scene reader may leave empty compare equal to the one default key NGS gives.
bool bothEmptyOrEqual(const KeyList& a, const KeyList& b) { return !a.keys && !b.keys; }

// The counts are ASSERTed because the loops below index both scenes by a's counts. Parent, target
// and drift pointers are compared as indices into each scene's own arrays, since the two scenes
// own separate storage. Only camera 0 is compared, and of a mesh only its presence and point
// count.
void expectSameRecords(const Scene& a, const Scene& b, const std::string& name) {
  ASSERT_EQ(a.objectCount, b.objectCount) << name;
  ASSERT_EQ(a.lightCount, b.lightCount) << name;
  ASSERT_EQ(a.boneCount, b.boneCount) << name;
  EXPECT_EQ(a.cameraCount, b.cameraCount) << name;
  EXPECT_EQ(a.firstFrame, b.firstFrame) << name;
  EXPECT_EQ(a.lastFrame, b.lastFrame) << name;
  EXPECT_EQ(a.framesPerSecond, b.framesPerSecond) << name;
  for (int c = 0; c < 3; c++) EXPECT_EQ(a.ambient[c], b.ambient[c]) << name;
  EXPECT_EQ(a.specularExponent, b.specularExponent) << name;
  for (int i = 0; i < a.objectCount; i++) {
    const SceneObject &x = a.objects[i], &y = b.objects[i];
    std::string what = name + " object " + std::to_string(i);
    EXPECT_EQ(x.isNull, y.isNull) << what;
    EXPECT_EQ(x.mesh != nullptr, y.mesh != nullptr) << what;
    if (x.mesh && y.mesh) {
      EXPECT_EQ(x.mesh->pointCount, y.mesh->pointCount) << what;
    }
    EXPECT_EQ(x.heightData != nullptr, y.heightData != nullptr) << what;
    expectSameList(x.motion, y.motion, 9, what + " motion");
    EXPECT_EQ(indexOf(x.parent, a), indexOf(y.parent, b)) << what;
    for (int c = 0; c < 3; c++) {
      EXPECT_EQ(x.pivot[c], y.pivot[c]) << what;
      EXPECT_EQ(x.displaceA[c], y.displaceA[c]) << what;
      EXPECT_EQ(x.displaceCentre[c], y.displaceCentre[c]) << what;
    }
    EXPECT_EQ(x.displaceB[0], y.displaceB[0]) << what;
    EXPECT_EQ(x.displaceB[1], y.displaceB[1]) << what;
    EXPECT_EQ(x.displaceAxis, y.displaceAxis) << what;
    // The ripple envelope is compared only when at least one of the two lists has keys; when both
    // are empty it is skipped.
    if (!bothEmptyOrEqual(x.displaceEnvelope, y.displaceEnvelope))
      expectSameList(x.displaceEnvelope, y.displaceEnvelope, 1, what + " ripple");
    EXPECT_EQ(x.hasDissolve, y.hasDissolve) << what;
    if (x.hasDissolve) expectSameList(x.dissolve, y.dissolve, 1, what + " dissolve");
    EXPECT_EQ(x.morphActive, y.morphActive) << what;
    EXPECT_EQ(x.morphTarget, y.morphTarget) << what;
    EXPECT_EQ(x.morphOption, y.morphOption) << what;
    if (x.morphActive) expectSameList(x.morphEnvelope, y.morphEnvelope, 1, what + " morph");
    EXPECT_EQ(x.radialDisplace, y.radialDisplace) << what;
    EXPECT_EQ(x.heightField, y.heightField) << what;
    EXPECT_EQ(x.optionC, y.optionC) << what;
    EXPECT_EQ(x.optionBits, y.optionBits) << what;
    EXPECT_EQ(x.boneCount, y.boneCount) << what;
    EXPECT_EQ(x.boneFalloff, y.boneFalloff) << what;
    // Bone pointers are compared as offsets into each scene's bones array, with -1 standing for
    // none.
    EXPECT_EQ(x.bones ? x.bones - a.bones : -1, y.bones ? y.bones - b.bones : -1) << what;
  }
  for (int i = 0; i < a.lightCount; i++) {
    const Light &x = a.lights[i], &y = b.lights[i];
    std::string what = name + " light " + std::to_string(i);
    expectSameList(x.motion, y.motion, 9, what + " motion");
    EXPECT_EQ(indexOf(x.parent, a), indexOf(y.parent, b)) << what;
    EXPECT_EQ(indexOf(x.target, a), indexOf(y.target, b)) << what;
    EXPECT_EQ(x.type, y.type) << what;
    EXPECT_EQ(x.hasFalloff, y.hasFalloff) << what;
    EXPECT_EQ(x.falloffRange, y.falloffRange) << what;
    EXPECT_EQ(x.lightOptionA, y.lightOptionA) << what;
    EXPECT_EQ(x.noLookupTable, y.noLookupTable) << what;
    EXPECT_EQ(x.lightOptionB, y.lightOptionB) << what;
    expectSameList(x.intensity, y.intensity, 1, what + " intensity");
    expectSameList(x.coneAngle, y.coneAngle, 1, what + " cone");
    EXPECT_EQ(x.edgeAngle, y.edgeAngle) << what;
    for (int c = 0; c < 3; c++) {
      EXPECT_EQ(x.colour[c], y.colour[c]) << what;
      EXPECT_EQ(x.ringColour[c], y.ringColour[c]) << what;
    }
    EXPECT_EQ(x.hasFlare, y.hasFlare) << what;
    EXPECT_EQ(x.flareFlags, y.flareFlags) << what;
    EXPECT_EQ(x.flareIntensity, y.flareIntensity) << what;
    EXPECT_EQ(x.ringSize, y.ringSize) << what;
    EXPECT_EQ(x.hasParticles, y.hasParticles) << what;
    // ASSERT so that the dereferences below never meet a null particles pointer on only one side.
    ASSERT_EQ(x.particles != nullptr, y.particles != nullptr) << what;
    if (x.particles) {
      EXPECT_EQ(x.particles->lifetime, y.particles->lifetime) << what;
      EXPECT_EQ(x.particles->capacity, y.particles->capacity) << what;
      EXPECT_EQ(x.particles->emissionRate, y.particles->emissionRate) << what;
      EXPECT_EQ(indexOf(x.particles->driftObject, a), indexOf(y.particles->driftObject, b)) << what;
    }
  }
  {
    const Camera &x = a.cameras[0], &y = b.cameras[0];
    expectSameList(x.motion, y.motion, 9, name + " camera motion");
    expectSameList(x.zoom, y.zoom, 1, name + " camera zoom");
    EXPECT_EQ(indexOf(x.parent, a), indexOf(y.parent, b)) << name;
    EXPECT_EQ(indexOf(x.target, a), indexOf(y.target, b)) << name;
  }
  for (int i = 0; i < a.boneCount; i++) {
    const Bone &x = a.bones[i], &y = b.bones[i];
    std::string what = name + " bone " + std::to_string(i);
    expectSameList(x.motion, y.motion, 9, what + " motion");
    EXPECT_EQ(x.parent ? x.parent - a.bones : -1, y.parent ? y.parent - b.bones : -1) << what;
    for (int c = 0; c < 3; c++) {
      EXPECT_EQ(x.restPosition[c], y.restPosition[c]) << what;
      EXPECT_EQ(x.restRotation[c], y.restRotation[c]) << what;
    }
    EXPECT_EQ(x.restLength, y.restLength) << what;
    EXPECT_EQ(x.strength, y.strength) << what;
    EXPECT_EQ(x.scaleStrength, y.scaleStrength) << what;
  }
}

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Scene text -> records without object files; "" on success, else the message.
std::string convert(const std::string& text, Scene& scene, LwsNgsInfo& info) {
  // The scene is freed first, so it must be zero-initialised or hold a loaded scene. The message
  // buffer starts zeroed so that a failure which writes no text can be told apart and given the
  // fallback message.
  char message[256] = {};
  freeScene(&scene);
  int ok = convertLWS(bytesOf(text), static_cast<int32_t>(text.size()), &scene, info, message, sizeof message);
  return ok ? std::string() : std::string(message[0] ? message : "failed without a message");
}

// The LWS -> NGS -> LWS round trip of one scene text: the records of the text read back from
// the written scene equal those of the original, and converting again gives the same image.
void expectLwsRoundTrip(const std::string& text, const std::string& name) {
  // The first conversion reads the original text. The text written back from the NGS image must
  // give the same records. Converting that text again must reproduce the image byte for byte.
  Scene first{}, second{};
  LwsNgsInfo info;
  ASSERT_EQ(convert(text, first, info), "") << name;
  Bytes image;
  std::string error, back;
  ASSERT_TRUE(lwsToNgs(text, image, error)) << name << ": " << error;
  ASSERT_TRUE(ngsToLws(image, back, error)) << name << ": " << error;
  ASSERT_EQ(convert(back, second, info), "") << name << "\n" << back;
  expectSameRecords(first, second, name);
  Bytes again;
  ASSERT_TRUE(lwsToNgs(back, again, error)) << name << ": " << error;
  EXPECT_EQ(again, image) << name;
  freeScene(&first);
  freeScene(&second);
}

// ---- the sample show ----

class SampleShowScenes : public ::testing::Test {
 protected:
  // Points the plain-file folder at an empty temporary directory for the test; TearDown sets it
  // back to ".". opened is set only once the archive is attached, and TearDown undoes nothing
  // without it.
  void SetUp() override {
    std::string path = sampleShowDir() + "/demo.paq";
    initEngineTables();
    setPlainFileFolder(empty.path().c_str());
    ASSERT_EQ(file.openFile(path.c_str(), FO_READ_SEEKABLE), 0);
    ASSERT_EQ(archive.setArchive(&file), 1);
    opened = true;
  }
  void TearDown() override {
    if (!opened) return;
    archive.closeArchive();
    file.close();
    setPlainFileFolder(".");
    releaseEngineTables();
  }
  // Returns empty bytes when the entry cannot be opened. A zero-size entry skips the read.
  Bytes member(uint32_t index) {
    Bytes bytes;
    if (archive.openEntry(index) != 0) return bytes;
    bytes.resize(static_cast<size_t>(archive.size()));
    if (!bytes.empty()) archive.read(bytes.data(), static_cast<int>(bytes.size()));
    archive.close();
    return bytes;
  }
  // Every NGS image the show holds: the .ngs members and the images inside the META members.
  std::vector<std::pair<std::string, Bytes>> images() {
    std::vector<std::pair<std::string, Bytes>> out;
    for (uint32_t i = 0; i < archive.entryCount(); i++) {
      std::string name = archive.entry(i).name;
      std::string extension = name.size() > 4 ? name.substr(name.size() - 4) : "";
      if (extension == ".NGS") out.emplace_back(name, member(i));
      if (extension != ".MET") continue;
      Bytes meta = member(i);
      for (size_t at = 4, n = 0; at + 4 <= meta.size(); n++) {
        // The top byte is widened to size_t before the shift by 24 so that a byte of 0x80 or more
        // is not shifted inside an int.
        size_t length = meta[at] | meta[at + 1] << 8 | meta[at + 2] << 16 | static_cast<size_t>(meta[at + 3]) << 24;
        // Written as a subtraction so that at + 4 + length cannot overflow; the loop condition
        // already keeps at + 4 within the size. A length past the end stops the scan.
        if (length > meta.size() - at - 4) break;
        out.emplace_back(name + "#" + std::to_string(n), Bytes(meta.begin() + at + 4, meta.begin() + at + 4 + length));
        at += 4 + length;
      }
    }
    return out;
  }

  TempDir empty;
  LogCapture log;
  sbinfile file;
  paqbinfile archive;
  bool opened = false;
};

// NGS -> LWS -> NGS gives every image back byte for byte, and the engine loads the scene text
// (objects, height fields, morphs and bones included) into exactly the records of the image.
TEST_F(SampleShowScenes, ConvertBothWaysAndLoadTheSameRecords) {
  auto scenes = images();
  ASSERT_GE(scenes.size(), 10u);
  for (const auto& [name, image] : scenes) {
    std::string text, error;
    ASSERT_TRUE(ngsToLws(image, text, error)) << name << ": " << error;
    Bytes back;
    ASSERT_TRUE(lwsToNgs(text, back, error)) << name << ": " << error;
    EXPECT_EQ(back, image) << name;

    // Each load gets its own meta tables, so the two records are built without sharing state.
    MetaSlot metaA{}, metaB{};
    allocateMetaTables(&metaA);
    allocateMetaTables(&metaB);
    Scene a{}, b{};
    // Both loaders get the opened archive, so any object files the scene names come from the
    // show's members.
    ASSERT_EQ(loadNGS(&archive, image.data(), static_cast<int32_t>(image.size()), &a, &metaA), 1) << name;
    char message[256] = {};
    ASSERT_EQ(loadLWS(&archive, bytesOf(text), static_cast<int32_t>(text.size()), &b, &metaB, "show.lws", message,
                      sizeof message),
              1)
        << name << ": " << message;
    expectSameRecords(a, b, name);
    freeScene(&a);
    freeScene(&b);
    freeMetaTables(&metaA);
    freeMetaTables(&metaB);
  }
}

// ---- the real sample scenes ----

TEST(LwsConvert, RealScenesKeepEveryValueThroughAnNgsImage) {
  std::string dir = testdataDir("lws");
  // The real scenes are optional test data; without them the test is skipped, not failed.
  if (dir.empty()) GTEST_SKIP() << "no sample scenes on this machine";
  LogCapture log;
  int converted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".lws") continue;
    Bytes bytes;
    ASSERT_TRUE(readWholeFile(entry.path().string(), bytes));
    std::string text(bytes.begin(), bytes.end()), name = entry.path().filename().string();
    Scene scene{};
    LwsNgsInfo info;
    std::string refused = convert(text, scene, info);
    freeScene(&scene);
    // This scene starts at frame -240, which an image cannot store. Only the refusal message is
    // checked, and the scene does not count as converted.
    if (name == "move_y_pre_ofrep_post_osc.lws") {  // its range starts at frame -240
      EXPECT_NE(refused.find("FirstFrame -240 cannot be stored in an NGS image"), std::string::npos) << refused;
      continue;
    }
    expectLwsRoundTrip(text, name);
    converted++;
    // The player gives the same records to the scene and to its NGS image.
    std::string objects = testdataDir("lwo");
    if (objects.empty()) continue;
    initEngineTables();
    setPlainFileFolder(objects.c_str());
    paqbinfile archive;
    MetaSlot metaA{}, metaB{};
    allocateMetaTables(&metaA);
    allocateMetaTables(&metaB);
    Bytes image;
    std::string error;
    ASSERT_TRUE(lwsToNgs(text, image, error)) << error;
    Scene a{}, b{};
    char message[256] = {};
    ASSERT_EQ(loadLWS(&archive, bytesOf(text), static_cast<int32_t>(text.size()), &a, &metaA, name.c_str(), message,
                      sizeof message),
              1)
        << name << ": " << message;
    ASSERT_EQ(loadNGS(&archive, image.data(), static_cast<int32_t>(image.size()), &b, &metaB), 1) << name;
    expectSameRecords(a, b, name + " loaded");
    freeScene(&a);
    freeScene(&b);
    freeMetaTables(&metaA);
    freeMetaTables(&metaB);
    setPlainFileFolder(".");
    releaseEngineTables();
  }
  // At least six real scenes must have gone all the way through.
  EXPECT_GE(converted, 6);
}

// ---- the engine's section ----

// A version-3 scene using every field of the engine's section, with parents declared after
// their children and a Bezier motion that is sampled into keys.
const char* ENGINE_SCENE = R"(LWSC
3

FirstFrame 0
LastFrame 30
FramesPerSecond 30

Plugin MasterHandler 1 LumivoraEngine
NgsCameras 2
EndPlugin

LoadObjectLayer 1 sea.lwo
ParentItem 10000002
ObjectMotion
NumChannels 1
Channel 0
{ Envelope
  3
  Key 0 0 0 0 0 0 0 0 0
  Key 10 0.5 5 -0.1 -2 0.2 5 0 0
  Key 0 1 5 -0.2 3 0.1 0 0 0
  Behaviors 1 1
}
Plugin CustomObjHandler 1 SomebodyElse
Ripple 1 2 3
this body is not ours
EndPlugin
Plugin ItemMotionHandler 1 LumivoraEngine
Ripple 0 1 0 5 6 7 4 120 2
RippleAmplitude (envelope)
{ Envelope
  2
  Key 0 0 0 0 0 0 0 0 0
  Key 25 1 3 0 0 0 0 0 0
  Behaviors 1 2
}
RadialRipple 1
HeightField 1
DissolveDrawing 1
EndPlugin
AddBone
BoneName Root
BoneRestLength 2
AddBone
BoneName Tip
Plugin ItemMotionHandler 1 LumivoraEngine
ParentBone 0
EndPlugin

LoadObjectLayer 1 blob.lwo
MorphAmount 0.5
MorphTarget 1
Plugin ItemMotionHandler 1 LumivoraEngine
MorphChain 3
NgsLayout MORP KEYS FILE
EndPlugin

AddNullObject Drift

AddLight
LightType 1
Plugin ItemMotionHandler 1 LumivoraEngine
LightFlags 5
Particles 40 2
EndPlugin

AddCamera
TargetItem 10000001
)";

TEST(LwsEngineSection, FieldsBecomeTheRecordsAndSurviveAnNgsImage) {
  LogCapture log;
  Scene s{};
  LwsNgsInfo info;
  ASSERT_EQ(convert(ENGINE_SCENE, s, info), "");
  const SceneObject& sea = s.objects[0];
  // Ripple 0 1 0 5 6 7 4 120 2 fills displaceA with (0,1,0), displaceCentre with (5,6,7),
  // displaceB with (4,120) and displaceAxis with 2.
  EXPECT_EQ(sea.displaceA[1], 1.0f);
  EXPECT_EQ(sea.displaceCentre[0], 5.0f);
  EXPECT_EQ(sea.displaceCentre[2], 7.0f);
  EXPECT_EQ(sea.displaceB[0], 4.0f);
  EXPECT_EQ(sea.displaceB[1], 120.0f);
  EXPECT_EQ(sea.displaceAxis, 2);
  ASSERT_NE(sea.displaceEnvelope.keys, nullptr);
  // The second Behaviors value is LightWave's post behaviour; 2 there is stored as the engine's
  // end behaviour 1.
  EXPECT_EQ(sea.displaceEnvelope.endBehaviour, 1);  // repeat
  EXPECT_EQ(sea.radialDisplace, 1);
  EXPECT_EQ(sea.heightField, 1);
  EXPECT_EQ(sea.optionC, 1);
  // ParentItem 10000002 names object 2, the Drift null, which is declared after the sea.
  EXPECT_EQ(sea.parent, &s.objects[2]);  // declared later
  // The two AddBone items follow the sea, so both bones belong to it. Tip's ParentBone 0 links it
  // to Root, and Root's BoneRestLength 2 is checked.
  EXPECT_EQ(sea.boneCount, 2);
  EXPECT_EQ(s.bones[1].parent, &s.bones[0]);
  EXPECT_EQ(s.bones[0].restLength, 2.0f);
  const SceneObject& blob = s.objects[1];
  EXPECT_EQ(blob.morphActive, 1);
  // The blob is object 1, and its MorphTarget 1 counts from there: 1 + 1 gives object 2.
  // MorphChain 3 becomes morphOption.
  EXPECT_EQ(blob.morphTarget, 2);  // relative to the object in version 3
  EXPECT_EQ(blob.morphOption, 3);
  const Light& light = s.lights[0];
  // LightFlags 5 is binary 101: bit 0 sets lightOptionA, bit 1 clear leaves noLookupTable 0, and
  // bit 2 sets lightOptionB.
  EXPECT_EQ(light.lightOptionA, 1);
  EXPECT_EQ(light.noLookupTable, 0);
  EXPECT_EQ(light.lightOptionB, 1);
  ASSERT_EQ(light.hasParticles, 1);
  ASSERT_NE(light.particles, nullptr);
  // Particles 40 2 gives lifetime 40 and drift object 2. The capacity 10000 is not in the text; it
  // is the value the converter gives.
  EXPECT_EQ(light.particles->lifetime, 40.0f);
  EXPECT_EQ(light.particles->capacity, 10000);
  EXPECT_EQ(light.particles->driftObject, &s.objects[2]);
  // NgsCameras 2 in the MasterHandler section sets the camera count. TargetItem 10000001 points
  // camera 0 at the blob.
  EXPECT_EQ(s.cameraCount, 2);
  EXPECT_EQ(s.cameras[0].target, &s.objects[1]);
  // The layout orders the subchunks; those it leaves out but the values need follow.
  EXPECT_EQ(info.objects[1].ids, (std::vector<std::string>{"MORP", "KEYS", "FILE"}));
  NgsDocument doc;
  std::string error;
  ASSERT_TRUE(ngsDocumentFromScene(s, info, doc, error)) << error;
  EXPECT_EQ(doc.objects[1].order, (std::vector<std::string>{"MORP", "KEYS", "FILE"}));
  EXPECT_EQ(doc.cameraCount, 2);
  // The Bezier motion of X is sampled: linear keys on whole frames holding LightWave's values.
  const NgsKeys& motion = doc.objects[0].motion;
  // Every key after the first must carry the linear bit. The keys span FirstFrame to LastFrame,
  // and each value must equal, as a float, LightWave's own evaluation of the parsed Bezier channel
  // at that key's frame.
  ASSERT_GE(motion.keys.size(), 3u);
  for (size_t k = 1; k < motion.keys.size(); k++) EXPECT_EQ(motion.keys[k].flags & 1, 1);
  EXPECT_EQ(motion.keys.front().frame, 0);
  EXPECT_EQ(motion.keys.back().frame, 30);
  LwsDocument parsed;
  ASSERT_TRUE(parseLws(ENGINE_SCENE, static_cast<int32_t>(std::strlen(ENGINE_SCENE)), parsed));
  for (const NgsKey& k : motion.keys)
    EXPECT_EQ(k.values[0], static_cast<float>(lwsEvaluate(parsed.objects[0].motion.channel[0], k.frame))) << k.frame;
  freeScene(&s);
  expectLwsRoundTrip(ENGINE_SCENE, "engine scene");
}

// Broken sections end with the line and the reason; other programs' sections are skipped.
TEST(LwsEngineSection, BadSectionsAreRefusedWithTheirLine) {
  LogCapture log;
  const std::string head = "LWSC\n3\n\nLoadObjectLayer 1 a.lwo\n";  // the object is on line 4
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"Plugin ItemMotionHandler 1 LumivoraEngine\nWobble 1\nEndPlugin\n",
       "line 6: unknown key \"Wobble\" in the LumivoraEngine section"},
      {"Plugin ItemMotionHandler 1 LumivoraEngine\nRadialRipple 1\n",
       "line 6: LumivoraEngine section not closed before the end of the file"},
      {"Plugin ItemMotionHandler 1 LumivoraEngine\nEndPlugin\nPlugin ItemMotionHandler 1 LumivoraEngine\nEndPlugin\n",
       "line 7: a second LumivoraEngine section for the same item"},
      {"Plugin ItemMotionHandler 1 LumivoraEngine\nRippleAmplitude 3\nEndPlugin\n", "line 6: RippleAmplitude without Ripple"},
      {"Plugin ItemMotionHandler 1 LumivoraEngine\nMorphChain 256\nEndPlugin\n",
       "line 6: MorphChain must be a whole number from 0 to 255"},
      {"Plugin ItemMotionHandler 1 LumivoraEngine\nRipple 0 1 0 0 0 0 x 1 0\nEndPlugin\n",
       "line 6: bad number \"x\" in Ripple"},
      {"AddLight\nPlugin ItemMotionHandler 1 LumivoraEngine\nParticles 10 1\nEndPlugin\n",
       "line 7: the particles' drift object is not an object of the scene"},
      {"AddBone\nPlugin ItemMotionHandler 1 LumivoraEngine\nParentBone 1\nEndPlugin\n",
       "line 7: ParentBone names no bone of the scene"},
      {"AddBone\nPlugin ItemMotionHandler 1 LumivoraEngine\nParentBone 0\nEndPlugin\n",
       "line 7: a bone is its own parent"},
      {"AddBone\nPlugin ItemMotionHandler 1 LumivoraEngine\nParentBone 1\nEndPlugin\n"
       "AddBone\nPlugin ItemMotionHandler 1 LumivoraEngine\nParentBone 0\nEndPlugin\n",
       "line 7: bone parent links form a loop"},
  };
  for (const Case& c : cases) {
    Scene s{};
    LwsNgsInfo info;
    EXPECT_EQ(convert(head + c.body, s, info), std::string("LoadLWS: ") + c.message) << c.body;
    freeScene(&s);
  }
  // Another program's section is skipped whole, whatever it holds.
  Scene s{};
  LwsNgsInfo info;
  // The stray "}" and the RadialRipple key inside the other program's section are ignored, so
  // radialDisplace stays 0.
  EXPECT_EQ(convert(head + "Plugin ItemMotionHandler 1 Other\nRadialRipple 1\n}\nEndPlugin\n", s, info), "");
  EXPECT_EQ(s.objects[0].radialDisplace, 0);
  freeScene(&s);
}

// ---- what an NGS image cannot hold ----

TEST(LwsToNgs, FramesOutsideSixteenBitsAreRefusedWithTheirLine) {
  LogCapture log;
  // A version-1 motion: 9 channels, 2 keys, each a line of values followed by a line of frame and
  // four spline numbers. FRAME is replaced by the frame under test.
  const std::string keys = "ObjectMotion (unnamed)\n  9\n  2\n  0 0 0 0 0 0 1 1 1\n  0 0 0 0 0\n"
                           "  1 0 0 0 0 0 1 1 1\n  FRAME 0 0 0 0\nEndBehavior 1\n";
  auto scene = [&](const char* first, const char* frame) {
    std::string k = keys;
    k.replace(k.find("FRAME"), 5, frame);
    return std::string("LWSC\n1\n\nFirstFrame ") + first + "\nLastFrame 60\n\nAddNullObject N\n" + k;
  };
  struct Case {
    const char* first;
    const char* frame;
    const char* message;
  } cases[] = {
      {"-5", "30", "LoadLWS: line 4: FirstFrame -5 cannot be stored in an NGS image (frames 0 to 65535)"},
      {"0", "65536", "LoadLWS: line 8: a key at frame 65536 cannot be stored in an NGS image (frames 0 to 65535)"},
      {"0", "65535", ""},  // the last frame an image can store
  };
  for (const Case& c : cases) {
    Bytes image;
    std::string error;
    bool ok = lwsToNgs(scene(c.first, c.frame), image, error);
    // A conversion must succeed exactly when no message is expected, and the error text must then
    // stay empty.
    EXPECT_EQ(ok, !*c.message) << c.frame;
    EXPECT_EQ(error, c.message);
  }
  // The player keeps such a scene in memory as it stands (its records are 32-bit).
  Scene s{};
  LwsNgsInfo info;
  char message[256] = {};
  std::string text = scene("-5", "70000");
  MetaSlot meta{};
  allocateMetaTables(&meta);
  TempDir dir;
  // The plain-file folder points at an empty temporary directory during the load and is reset to
  // "." afterwards.
  setPlainFileFolder(dir.path().c_str());
  paqbinfile archive;
  EXPECT_EQ(loadLWS(&archive, bytesOf(text), static_cast<int32_t>(text.size()), &s, &meta, "x.lws", message,
                    sizeof message),
            1)
      << message;
  EXPECT_EQ(s.firstFrame, -5);
  EXPECT_EQ(s.objects[0].motion.keys[1].frame, 70000);
  freeScene(&s);
  freeMetaTables(&meta);
  setPlainFileFolder(".");
}

// What an NGS image cannot hold is refused with the line that holds it, never written; what
// it can hold converts and converts back (ngs2lws refuses each of these).
TEST(LwsToNgs, WhatAnImageCannotHoldIsRefusedWithItsLine) {
  LogCapture log;
  // A version-1 dissolve envelope of one channel with 65536 keys at frames 0 to 65535, one value
  // line and one frame line each.
  std::string manyKeys = "LWSC\n1\nFirstFrame 0\nLastFrame 65535\nAddNullObject a\nObjDissolve (envelope)\n  1\n  65536\n";
  for (int k = 0; k < 65536; k++) manyKeys += "  0\n  " + std::to_string(k) + " 0 0 0 0\n";
  std::string keys65535 = manyKeys;
  // The count becomes 65535 and the text is cut before the last key's two lines, leaving keys at
  // frames 0 to 65534.
  keys65535.replace(keys65535.find("65536\n"), 6, "65535\n");
  keys65535.resize(keys65535.rfind("  0\n  65535 0 0 0 0\n"));
  std::string manyObjects = "LWSC\n1\n";
  for (int i = 0; i < 65536; i++) manyObjects += "AddNullObject n\n";
  std::string chain = "LWSC\n1\n";  // each null the parent of the one before: a chain 32767 long
  for (int i = 1; i <= 32767; i++) chain += "AddNullObject n\nParentObject " + std::to_string(i + 1) + "\n";
  chain += "AddNullObject top\n";
  struct Case {
    std::string text;
    std::string message;  // empty: converts, and back
  } cases[] = {
      {manyKeys, "LoadLWS: line 6: 65536 keys in one list: an NGS image holds at most 65535"},
      {keys65535, ""},
      {"LWSC\n1\nLoadObject C:\\x\\" + std::string(65535, 'n') + "\n",
       "LoadLWS: line 3: an object file name of 65535 characters is longer than an NGS image can hold (65534)"},
      {"LWSC\n1\nLoadObject " + std::string(65534, 'n') + "\n", ""},
      {manyObjects, "LoadLWS: line 65538: more objects than an NGS image can count (65535)"},
      {chain, ""},
      {"LWSC\n3\nAddNullObject a\nPivotPosition 0 1e308 0\n", "LoadLWS: line 4: number 1e308 in PivotPosition is beyond single precision"},
      {"LWSC\n3\nAddLight\nFalloff 1e-300\nLightType 1\n", ""},  // version 3 keeps no falloff of version 1
      {"LWSC\n1\nAddLight\nFalloff 1e-44\n", "LoadLWS: line 4: a value overflows single precision in the light's falloff range"},
      {"LWSC\n3\nFramesPerSecond 1e-46\n", "LoadLWS: line 3: FramesPerSecond out of range"},
      {"LWSC\n3\nAddNullObject a\nObjectMotion\nNumChannels 1\nChannel 0\n{ Envelope\n  2\n  Key 0 0 0\n  Key 1 1e20 0\n}\n",
       "LoadLWS: line 10: key time 1e+20 s is frame 3e+21, beyond the frames a scene may key (-1000000 to 1000000)"},
      // Keys nearer than a frame apart are sampled into whole frames, not copied onto one.
      {"LWSC\n3\nFirstFrame 0\nLastFrame 10\nAddNullObject a\nObjectMotion\nNumChannels 1\nChannel 0\n{ Envelope\n  2\n"
       "  Key 0 0 3\n  Key 1 0.00000001 3\n}\n",
       ""},
      {"LWSC\n3\nAddNullObject a\n", ""},  // no camera: the one every image has, at rest
  };
  for (const Case& c : cases) {
    Bytes image;
    std::string error;
    std::string what = c.text.substr(0, 80);
    // Every accepted case must also survive NGS to LWS to NGS byte for byte.
    EXPECT_EQ(lwsToNgs(c.text, image, error), c.message.empty()) << what;
    EXPECT_EQ(error, c.message) << what;
    if (!c.message.empty()) continue;
    std::string back;
    ASSERT_TRUE(ngsToLws(image, back, error)) << what << ": " << error;
    Bytes again;
    ASSERT_TRUE(lwsToNgs(back, again, error)) << what << ": " << error;
    EXPECT_EQ(again, image) << what;
  }
}

// ---- NGS images a scene cannot hold, and damaged images ----

Bytes smallImage(const std::function<void(NgsWriter&)>& body, int objects = 1, int bones = 0, int lights = 0) {
  // Builds an image whose header announces the given object, bone and light counts. The body
  // writes the chunks, so a body may write fewer or more than announced.
  NgsWriter w(objects, bones, lights, 1);
  body(w);
  return w.bytes;
}

TEST(NgsToLws, ImagesASceneCannotHoldAreRefusedWithAReason) {
  NgsKeys twoKeys = ngsStill(0, 0, 0);
  // The copy keeps the first key's frame, so the list is not strictly increasing.
  twoKeys.keys.push_back(twoKeys.keys[0]);  // the same frame twice
  NgsKeys empty;
  struct Case {
    Bytes image;
    const char* message;
  } cases[] = {
      {smallImage([](NgsWriter& w) { w.chunk("OBJ ", 1).id("NULL").options(0, 10, 0, 0, 0, 0); }),
       "LWS: frames per second 0 is outside 0 to 1000"},
      {smallImage([](NgsWriter& w) { w.chunk("OBJ ", 1).id("NULL").options(20, 10, 25, 0, 0, 0); }),
       "LWS: the last frame comes before the first"},
      {smallImage([&](NgsWriter& w) { w.chunk("OBJ ", 1).id("KEYS").motion(twoKeys).options(0, 10, 25, 0, 0, 0); }),
       "LWS: key frames of object 0 are not increasing"},
      {smallImage([&](NgsWriter& w) { w.chunk("OBJ ", 1).id("DISO").envelope(empty).options(0, 10, 25, 0, 0, 0); }),
       "LWS: object 0 dissolve has no keys"},
      {smallImage([](NgsWriter& w) { w.chunk("OBJ ", 1).id("PIVO").floats({NAN, 0, 0}).options(0, 10, 25, 0, 0, 0); }),
       "LWS: a value that is not a finite number cannot be written"},
      {smallImage([](NgsWriter& w) { w.chunk("OBJ ", 1).id("NULL").options(0, 10, 25, 0, 0, 0); }, 1, 1),
       "LWS: 1 bones, 0 of them bound to objects: a scene keeps each bone with its object"},
      {smallImage([](NgsWriter& w) {
         w.chunk("LITE", 1).id("LOPT").u8(3).u8(0).floats({1, 1, 1}).envelope(ngsConstant(1));
         w.options(0, 10, 25, 0, 0, 0);
       }, 0, 0, 1),
       "LWS: light 0 has type 3, which a scene cannot hold"},
      {smallImage([](NgsWriter& w) { w.chunk("OBJ ", 2).id("NULL").id("NULL"); }), "NGS: subchunk NULL twice in object 0"},
      {smallImage([](NgsWriter& w) { w.chunk("OBJ ", 1).id("PRNT").u16(1); }), "NGS: PRNT of object 0 names record 1, outside its array"},
      {smallImage([](NgsWriter& w) { w.chunk("OBJ ", 1).id("NULL").chunk("OBJ ", 0); }), "NGS: more OBJ chunks than the header announced"},
      {smallImage([](NgsWriter& w) { w.id("WHAT"); }), "NGS: unknown chunk \"WHAT\""},
  };
  for (const Case& c : cases) {
    std::string text, error;
    EXPECT_FALSE(ngsToLws(c.image, text, error));
    EXPECT_EQ(error, c.message);
  }
}

// Flag bits the loader does not read are dropped; the bits it reads come back.
TEST(NgsToLws, FlagBitsTheEngineDoesNotReadAreDropped) {
  Bytes image = smallImage([](NgsWriter& w) {
    // OOPT's second byte 0xFF comes back as 0x38, bits 3 to 5 only. LOPT's 0xFD comes back as 5,
    // bits 0 and 2.
    w.chunk("OBJ ", 2).id("NULL").id("OOPT").u8(6).u8(0xFF);
    w.chunk("LITE", 1).id("LOPT").u8(1).u8(0xFD).floats({1, 2, 3}).envelope(ngsConstant(1));
    w.options(0, 10, 25, 0, 0, 0);
  }, 1, 0, 1);
  std::string text, error;
  ASSERT_TRUE(ngsToLws(image, text, error)) << error;
  Bytes back;
  ASSERT_TRUE(lwsToNgs(text, back, error)) << error;
  NgsDocument doc;
  ASSERT_TRUE(readNgsDocument(back, doc, error)) << error;
  EXPECT_EQ(doc.objects[0].optionBits, 6);
  EXPECT_EQ(doc.objects[0].flags, 0x38);
  EXPECT_EQ(doc.lights[0].flags, 5);
}

// Every cut of a full image is read without a crash and refused with a message, or (cut at a
// chunk boundary) converted.
TEST(NgsToLws, TruncatedImagesGiveAMessage) {
  NgsWriter w(2, 0, 1, 1);
  w.chunk("OBJ ", 3).id("FILE").text("a.lwo").id("MORP").envelope(ngsConstant(1)).u16(1).u8(0).id("KEYS").motion(ngsStill(1, 2, 3));
  w.chunk("OBJ ", 1).id("NULL");
  w.chunk("LITE", 2).id("LOPT").u8(1).u8(0).floats({1, 2, 3}).envelope(ngsConstant(1)).id("PART").f32(5).u16(1);
  w.chunk("CAM ", 1).id("CFOV").envelope(ngsConstant(3));
  w.options(0, 50, 25, 1, 2, 3);
  // Every prefix shorter than the image is tried. A refusal must carry a message, and a prefix
  // that ends on a chunk boundary may convert.
  for (size_t cut = 0; cut < w.bytes.size(); cut++) {
    Bytes part(w.bytes.begin(), w.bytes.begin() + cut);
    std::string text, error;
    if (!ngsToLws(part, text, error)) {
      EXPECT_FALSE(error.empty()) << cut;
    }
  }
  std::string text, error;
  ASSERT_TRUE(ngsToLws(w.bytes, text, error)) << error;
  // The uncut image must survive the full round trip byte for byte.
  Bytes back;
  ASSERT_TRUE(lwsToNgs(text, back, error)) << error;
  EXPECT_EQ(back, w.bytes);
}

// ---- the program ----

int runTool(const std::string& arguments, std::string* errors = nullptr) {
  TempDir out;
  // Standard output is discarded and standard error goes to a file in a temporary directory, which
  // is read back only when the caller asks for the errors.
  std::string command = builtProgram("scenetool") + " " + arguments + " >/dev/null 2>" + out.file("err");
  int status = std::system(command.c_str());
  if (errors) {
    Bytes bytes;
    readWholeFile(out.file("err"), bytes);
    errors->assign(bytes.begin(), bytes.end());
  }
  // Returns the exit code, or -1 when the program did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SceneTool, ConvertsBothWaysAndReportsFailures) {
  TempDir dir;
  Bytes image = smallImage([](NgsWriter& w) {
    w.chunk("OBJ ", 2).id("FILE").text("a.lwo").id("KEYS").motion(ngsStill(1, 2, 3));
    w.options(0, 50, 25, 1, 2, 3);
  });
  ASSERT_TRUE(writeWholeFile(dir.file("in.ngs"), image));
  EXPECT_EQ(runTool("ngs2lws " + dir.file("in.ngs") + " " + dir.file("a.lws")), 0);
  EXPECT_EQ(runTool("lws2ngs " + dir.file("a.lws") + " " + dir.file("b.ngs")), 0);
  Bytes back;
  ASSERT_TRUE(readWholeFile(dir.file("b.ngs"), back));
  EXPECT_EQ(back, image);

  std::string errors;
  // No arguments and an unknown command are usage errors with status 2, while --help exits with 0.
  EXPECT_EQ(runTool("", &errors), 2);
  EXPECT_NE(errors.find("usage: scenetool"), std::string::npos);
  EXPECT_EQ(runTool("convert " + dir.file("a.lws") + " x", &errors), 2);
  EXPECT_EQ(runTool("--help"), 0);
  // Unreadable or unwritable files and failed conversions give status 1, with the file name and
  // the system's error text on standard error.
  EXPECT_EQ(runTool("lws2ngs " + dir.file("missing.lws") + " " + dir.file("x.ngs"), &errors), 1);
  EXPECT_NE(errors.find("missing.lws: No such file or directory"), std::string::npos) << errors;
  const std::string bad = "LWSC\n1\nFirstFrame x\n";
  ASSERT_TRUE(writeWholeFile(dir.file("bad.lws"), bad.data(), bad.size()));
  EXPECT_EQ(runTool("lws2ngs " + dir.file("bad.lws") + " " + dir.file("x.ngs"), &errors), 1);
  EXPECT_NE(errors.find("bad.lws: LoadLWS: line 3: bad number \"x\" in the frame range"), std::string::npos) << errors;
  // A failed conversion must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.ngs")));
  EXPECT_EQ(runTool("ngs2lws " + dir.file("bad.lws") + " " + dir.file("x.lws"), &errors), 1);
  EXPECT_NE(errors.find("NGS: not an NGS image"), std::string::npos) << errors;
  EXPECT_EQ(runTool("ngs2lws " + dir.file("in.ngs") + " " + dir.path() + "/no/such/x.lws", &errors), 1);
  EXPECT_NE(errors.find("No such file or directory"), std::string::npos) << errors;
}

}  // namespace
