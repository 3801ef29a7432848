/*
 * Tests for the inspect program, run as a shell command on files written into a temporary
 * directory: an LWOB triangle, NGS scene images, LightWave scene texts and an object whose big
 * polygon gets split. Each test builds its inputs with the writers, runs one inspect command and
 * looks for exact substrings of the JSON it prints, so the spacing and member order of that output
 * are part of what is checked. Exit statuses are checked too: 0 on success, 1 when an NGS image is
 * inspected as an object, and 7 passed through from the scene loader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "programs.h"
#include "test_util.h"
#include "writers/lwo_writer.h"
#include "writers/scene_writer.h"

namespace {

// Runs the inspect tool; its standard output and exit status.
std::string runInspect(const std::string& args, int* status) {
  // Standard error goes to /dev/null, so only the JSON on standard output reaches the caller and
  // the substring checks.
  std::string command = builtProgram("inspect") + " " + args + " 2>/dev/null";
  CommandRun run = runCommand(command);
  *status = run.status;
  return run.out;
}

TEST(InspectScene, ObjectAndSceneAsJson) {
  TempDir dir;
  LwobObject o;
  o.points = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}};
  o.polygons = {{{0, 1, 2}, 1}};
  o.surfaceNames = {"Skin"};
  // The expected "colour" 660510 is these bytes packed high to low: 10·65536 + 20·256 + 30.
  Bytes colr{10, 20, 30, 0}, fields;
  lwoSubchunk(fields, "COLR", colr);
  o.surfaces = {{"Skin", fields}};
  writeWholeFile(dir.file("tri.lwo"), writeLwob(o));
  // Arguments follow smallImage's order in the conversion tests: object, bone and light counts.
  // That gives two objects, no bones and one light here, matching the two OBJ chunks and one LITE
  // chunk below.
  NgsWriter w(2, 0, 1, 1);
  w.chunk("OBJ ", 1).id("FILE").text("tri.lwo");
  // The second object's PRNT names record 0, so the scene output is expected to show "parent": 0.
  w.chunk("OBJ ", 1).id("PRNT").u16(0);
  // FOPT's u16 1 is what the output reports as "flareElements": 1. Its last three bytes come back
  // as "ringColour": [1, 2, 3].
  w.chunk("LITE", 2).id("LOPT").u8(1).u8(0).floats({255, 0, 0}).envelope(ngsConstant(1)).id("FOPT").u16(1).f32(1).f32(0.5f).u8(1).u8(2).u8(3);
  // options takes the first frame, last frame and frames per second first, as the refusal messages
  // in the conversion tests show; 50 is read back as "lastFrame".
  w.options(0, 50, 25, 0, 0, 0);
  writeWholeFile(dir.file("shot.ngs"), w.bytes);

  int status = 0;
  // With --polygons each polygon's normal is printed. (2,0,0)×(0,3,0) = (0,0,6), which normalised
  // is [0, 0, 1]; the box maximum is the largest x and y of the points, [2, 3, 0].
  std::string object = runInspect("object " + dir.path() + " tri.lwo --polygons", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(object.find("\"pointCount\": 3"), std::string::npos) << object;
  EXPECT_NE(object.find("\"boxMax\": [2, 3, 0]"), std::string::npos);
  EXPECT_NE(object.find("\"name\": \"Skin\""), std::string::npos);
  EXPECT_NE(object.find("\"colour\": 660510"), std::string::npos);
  EXPECT_NE(object.find("\"normal\": [0, 0, 1]"), std::string::npos);

  std::string scene = runInspect("scene " + dir.path() + " shot.lws", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(scene.find("\"objectCount\": 2"), std::string::npos) << scene;
  EXPECT_NE(scene.find("\"file\": \"tri.lwo\""), std::string::npos);
  EXPECT_NE(scene.find("\"parent\": 0"), std::string::npos);
  EXPECT_NE(scene.find("\"lastFrame\": 50"), std::string::npos);
  EXPECT_NE(scene.find("\"flareElements\": 1"), std::string::npos);
  EXPECT_NE(scene.find("\"ringColour\": [1, 2, 3]"), std::string::npos);

  // Asking for an object from an NGS image is expected to fail with status 1.
  runInspect("object " + dir.path() + " shot.ngs", &status);
  EXPECT_EQ(status, 1);
}

// A LightWave scene without an NGS image is read as the player reads it; one that cannot be
// converted ends with the loader's status.
TEST(InspectScene, LightWaveSceneFile) {
  TempDir dir;
  LwobObject o;
  o.points = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}};
  o.polygons = {{{0, 1, 2}, 1}};
  o.surfaceNames = {"Skin"};
  writeWholeFile(dir.file("tri.lwo"), writeLwob(o));
  // ParentItem 10000000 parents the null to object 0, the loaded triangle. Channel 1 goes from 0
  // to 6 between its two keys, and frame 15 is expected to read 3, the midpoint of that linear
  // key.
  std::string text = "LWSC\n3\nFirstFrame 0\nLastFrame 30\nLoadObjectLayer 1 Objects/tri.lwo\nAddNullObject n\n"
                     "ParentItem 10000000\nObjectMotion\nNumChannels 1\nChannel 1\n{ Envelope\n  2\n"
                     "  Key 0 0 0 0 0 0 0 0 0\n  Key 6 1 3 0 0 0 0 0 0\n  Behaviors 1 1\n}\n";
  writeWholeFile(dir.file("shot.lws"), Bytes(text.begin(), text.end()));
  int status = 0;
  std::string scene = runInspect("scene " + dir.path() + " shot.lws --frame 15", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(scene.find("\"objectCount\": 2"), std::string::npos) << scene;
  EXPECT_NE(scene.find("\"file\": \"tri.lwo\""), std::string::npos);
  EXPECT_NE(scene.find("\"parent\": 0"), std::string::npos);
  EXPECT_NE(scene.find("\"motionValues\": [0, 3, 0"), std::string::npos) << scene;
  std::string png = dir.file("out.png");
  // Only the exit status of the render is checked; the PNG's contents are not compared.
  runInspect("render " + dir.path() + " shot.lws --frame 15 --size 64x48 --png " + png, &status);
  EXPECT_EQ(status, 0);
  // The object file does not exist, so loading fails, and the loader's status 7 becomes the
  // program's exit status.
  std::string broken = "LWSC\n3\nLoadObjectLayer 1 none.lwo\n";
  writeWholeFile(dir.file("bad.lws"), Bytes(broken.begin(), broken.end()));
  runInspect("scene " + dir.path() + " bad.lws", &status);
  EXPECT_EQ(status, 7);
}

// inspect object says how many polygons were split into how many pieces, and lists the load
// notes: what the engine does not draw of the object.
TEST(InspectScene, ObjectSaysWhatWasSplitAndWhatIsNotDrawn) {
  TempDir dir;
  LwobObject o;
  // 66 points 0.0952 rad apart lie almost round the unit circle. The 66-sided polygon is expected
  // to be split into 2 pieces, which with the triangle gives "polygonCount": 3.
  for (int i = 0; i < 66; i++) o.points.push_back({std::cos(float(i) * 0.0952f), std::sin(float(i) * 0.0952f), 0});
  std::vector<unsigned> ring;
  for (unsigned i = 0; i < 66; i++) ring.push_back(i);
  o.polygons = {{ring, 1}, {{0, 1, 2}, 1}};
  o.surfaceNames = {"Skin"};
  Bytes fields;
  // RIMG names a reflection picture; the loader does not draw it and records a note, which appears
  // escaped inside the JSON "notes" array.
  lwoSubchunk(fields, "RIMG", lwoText("sky.jpg"));
  o.surfaces = {{"Skin", fields}};
  writeWholeFile(dir.file("disc.lwo"), writeLwob(o));
  int status = 0;
  std::string object = runInspect("object " + dir.path() + " disc.lwo", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(object.find("\"polygonCount\": 3,"), std::string::npos) << object;
  EXPECT_NE(object.find("\"splitPolygons\": 1,\n  \"splitPieces\": 2,\n  \"droppedPolygons\": 0,"), std::string::npos);
  EXPECT_NE(object.find("\"notes\": [\n    \"loadLWOB: Note - surface \\\"Skin\\\" of object \\\"disc.lwo\\\": not drawn: "
                        "reflection picture \\\"sky.jpg\\\"\"\n  ],"),
            std::string::npos);
}

}  // namespace
