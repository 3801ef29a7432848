#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "programs.h"
#include "test_util.h"
#include "writers/lwo_writer.h"
#include "writers/scene_writer.h"

namespace {

std::string runInspect(const std::string& args, int* status) {
  std::string command = builtProgram("inspect") + " " + args + " 2>/dev/null";
  CommandRun run = runCommand(command);
  *status = run.status;
  return run.out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An object moving linearly from x 0 to 10 over frames 0 to 10, skinned by one bone held 5
// above its rest; a camera 10 behind; a light turned by heading 90.
TEST(InspectSceneFrame, MotionMatricesCameraLightsAndDeformedPoints) {
  TempDir dir;
  LwobObject o;
  o.points = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}};
  o.polygons = {{{0, 1, 2}, 1}};
  o.surfaceNames = {"Skin"};
  o.surfaces = {{"Skin", {}}};
  writeWholeFile(dir.file("tri.lwo"), writeLwob(o));
  NgsKeys move;
  NgsKey from, to;
  to.frame = 10;
  to.flags = 0x1C | 0x1;  // linear
  to.values[0] = 10;
  move.keys = {from, to};
  NgsKeys turned = ngsStill(0, 0, 0);
  turned.keys[0].values[3] = 90;
  NgsWriter w(1, 1, 1, 1);
  w.chunk("OBJ ", 3).id("FILE").text("tri.lwo").id("KEYS").motion(move).id("OBOP").u16(1).u8(0);
  w.chunk("CAM ", 1).id("KEYS").motion(ngsStill(0, 0, -10));
  w.chunk("BONE", 2).id("BOPT").floats({0, 0, 0, 0, 0, 0, 1, 1}).u8(0).id("KEYS").motion(ngsStill(0, 5, 0));
  w.chunk("LITE", 2).id("KEYS").motion(turned).id("LOPT").u8(0).u8(0).floats({255, 255, 255}).envelope(ngsConstant(0.75f));
  w.options(0, 50, 25, 0, 0, 0);
  writeWholeFile(dir.file("shot.ngs"), w.bytes);

  int status = 0;
  std::string out = runInspect("scene " + dir.path() + " shot.lws --frame 5", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(has(out, "\"time\": 5")) << out;
  EXPECT_TRUE(has(out, "\"motionValues\": [5, 0, 0, 0, 0, 0, 1, 1, 1], \"rotationIndex\": [0, 0, 0]")) << out;
  EXPECT_TRUE(has(out, "\"worldMatrix\": [1, 0, 0, 5,")) << out;
  EXPECT_TRUE(has(out, "\"worldPosition\": [0, 0, -10]")) << out;
  EXPECT_TRUE(has(out, "\"intensity\": 0.75, \"rotationIndex\": [8192, 0, 0]")) << out;
  // The bone lifts every point by 5 (the object's own move is in its world matrix).
  EXPECT_TRUE(has(out, "\"points\": [[0, 5, 0], [2, 5, 0], [0, 8, 0]]")) << out;
  // Without --frame there is no frame member; a bad frame is a usage error.
  std::string plain = runInspect("scene " + dir.path() + " shot.lws", &status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(has(plain, "\"frame\""));
  runInspect("scene " + dir.path() + " shot.lws --frame x", &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
