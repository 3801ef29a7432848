// loadImage and buildHeightField through the archive stream: plain files in the data folder
// and archive members, the choice of reader by name, palette files, missing members.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/engine_tables.h"
#include "core/paq.h"
#include "image_test_util.h"
#include "programs.h"
#include "scene/heightfield.h"
#include "scene/image.h"
#include "scene/scene.h"
#include "writers/paq_writer.h"

namespace {
// Every pixel is value; palette entry i has only its third byte set to i, which is red in the
// blue, green, red order, so value 200 shows as [200, 0, 0].
std::vector<unsigned char> smallBmp(int width, int height, uint8_t value) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, value);
  std::vector<uint8_t> palette(1024);
  for (int i = 0; i < 256; i++) palette[4 * i + 2] = static_cast<uint8_t>(i);
  std::vector<unsigned char> file;
  writeBmp8(file, width, height, pixels.data(), palette.data(), 256);
  return file;
}

std::vector<unsigned char> smallJpeg(int width, int height) {
  std::vector<uint8_t> rgb = gradientRgb(width, height);
  std::vector<unsigned char> file;
  writeJpeg(file, width, height, 3, rgb.data(), 90);
  return file;
}

// SetUp makes the temporary folder the plain-file folder and TearDown closes the archive and
// points it back at ".", so one test's files never reach the next.
class ImageLoad : public ::testing::Test {
 protected:
  void SetUp() override { setPlainFileFolder(data.path().c_str()); }
  void TearDown() override {
    archive.closeArchive();
    setPlainFileFolder(".");
  }
  void plainFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    ASSERT_TRUE(writeWholeFile(data.file(name), bytes));
  }
  void bindArchive(const std::vector<PaqMemberSource>& members) {
    std::string error;
    ASSERT_TRUE(buildPaqArchive(members, false, archiveBytes, &error)) << error;
    // The stream reads archiveBytes in place, so that member must stay alive and unchanged while
    // the archive is bound.
    archiveStream.openBlock(archiveBytes.data(), static_cast<int>(archiveBytes.size()), 0);
    ASSERT_EQ(archive.setArchive(&archiveStream), 1);
  }

  TempDir data;
  std::vector<unsigned char> archiveBytes;
  mbinfile archiveStream;
  // Takes its members from archiveStream once setArchive returns 1.
  paqbinfile archive;
};

TEST_F(ImageLoad, ReaderChosenByNameEnding) {
  plainFile("tex.bmp", smallBmp(8, 4, 5));
  plainFile("pic.JPG", smallJpeg(16, 8));
  // The reader is picked by name ending, regardless of case, and not by content.
  plainFile("fake.bmp", smallJpeg(16, 8));  // a JPEG under a BMP name is read as BMP
  int made = -1;
  // The fourth argument asks for blur levels and made reports whether they were built: a BMP gets
  // none, so made is 0 and height stays 4.
  Texture* bmp = loadImage(&archive, "tex.bmp", 1, 1, &made);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->height, 4);  // no blur levels for BMP files
  EXPECT_EQ(made, 0);
  EXPECT_EQ(bmp->pixels[0], 5);
  freeTexture(bmp);
  Texture* jpeg = loadImage(&archive, "pic.JPG", 0, 1, &made);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->width, 16);
  // Blur on a 16 x 8 JPEG gives 4 * 8 = 32 and made 1.
  EXPECT_EQ(jpeg->height, 32);
  EXPECT_EQ(made, 1);
  freeTexture(jpeg);
  FatalOutcome outcome = fatalOutcome([&] { freeTexture(loadImage(&archive, "fake.bmp", 0, 0)); });
  EXPECT_EQ(outcome.status, 7);
  // The message names the picture, so that the show maker knows which file to mend.
  EXPECT_EQ(outcome.message, "ZYN terminated - Unknown file type: no JPEG (.jpg), no BMP (fake.bmp)");
  // An empty file under a BMP name stops with the same message as a wrong signature.
  plainFile("stone.bmp", {});
  outcome = fatalOutcome([&] { freeTexture(loadImage(&archive, "stone.bmp", 0, 0)); });
  EXPECT_EQ(outcome.status, 7);
  EXPECT_EQ(outcome.message, "ZYN terminated - Unknown file type: no JPEG (.jpg), no BMP (stone.bmp)");
}

TEST_F(ImageLoad, MissingNamesYieldNull) {
  for (const char* name : {"absent.bmp", "absent.jpg", "absent"}) {
    // A name found neither in the folder nor the archive returns null without a fatal exit.
    FatalOutcome outcome = fatalOutcome([&] { EXPECT_EQ(loadImage(&archive, name, 1, 1), nullptr) << name; });
    EXPECT_EQ(outcome.status, -1) << name;
  }
  bindArchive({{"OTHER.JPG", smallJpeg(8, 8)}});
  EXPECT_EQ(loadImage(&archive, "absent.bmp", 1, 1), nullptr);
}

TEST_F(ImageLoad, ArchiveMembersAndPaletteFile) {
  uint8_t red[256], green[256], blue[256];
  for (int i = 0; i < 256; i++) {
    red[i] = static_cast<uint8_t>(i);
    green[i] = static_cast<uint8_t>(255 - i);
    blue[i] = 7;
  }
  std::vector<unsigned char> palette;
  writePaletteFile(palette, red, green, blue);
  bindArchive({{"WALL.JPG", smallJpeg(32, 16)},
               {"FLOOR.JPG", smallJpeg(32, 16)},
               {"FLOOR.PAL", palette},
               {"LOGO.BMP", smallBmp(4, 2, 9)}});
  // The member is found by its upper-case name with the folder part dropped; 32 x 16 with blur
  // gives height 64.
  Texture* wall = loadImage(&archive, "textures/wall.jpg", 1, 1);
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(wall->height, 64);
  freeTexture(wall);
  int made = -1;
  Texture* floor = loadImage(&archive, "floor.jpg", 1, 1, &made);
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->height, 16);  // a palette file means no blur levels
  EXPECT_EQ(made, 0);
  for (int i = 0; i < 256; i++) {
    // The palette file's colours appear as blue, green, red: byte 0 is blue 7, byte 2 is red i.
    ASSERT_EQ(floor->palette[4 * i], 7);
    ASSERT_EQ(floor->palette[4 * i + 1], 255 - i);
    ASSERT_EQ(floor->palette[4 * i + 2], i);
  }
  freeTexture(floor);
  Texture* logo = loadImage(&archive, "logo.bmp", 0, 0);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->pixels[7], 9);
  freeTexture(logo);
}

TEST_F(ImageLoad, EmptyJpegMemberIsFatalWithLibjpegMessage) {
  bindArchive({{"EMPTY.JPG", {}}});
  LogCapture log;
  FatalOutcome outcome = fatalOutcome([&] { freeTexture(loadImage(&archive, "empty.jpg", 1, 1)); });
  EXPECT_EQ(outcome.status, 7);
  // The file name is appended to libjpeg's message, both in the fatal exit and in the CRLF-ended
  // log line.
  EXPECT_EQ(outcome.message, "ZYN terminated - Empty input file (empty.jpg)");
  EXPECT_NE(log.text().find("jpeg: Empty input file (empty.jpg)\r\n"), std::string::npos) << log.text();
}

std::vector<unsigned char> flatJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  std::vector<unsigned char> file;
  writeJpeg(file, width, height, 3, rgb.data(), 100);
  return file;
}

// height_c.jpg gives colour and height_a.bmp gives height, both 512 x 1024. Each texel holds
// height in its top byte and red, green, blue below it; a light straight down with no ambient
// leaves the colours about as in the picture.
TEST_F(ImageLoad, HeightFieldFromFlatMapsLitFromAbove) {
  plainFile("height_c.jpg", flatJpeg(512, 1024, 200, 100, 60));
  plainFile("height_a.bmp", smallBmp(512, 1024, 77));
  float light[3] = {0.0f, -1.0f, 0.0f}, ambient[3] = {0.0f, 0.0f, 0.0f};
  uint32_t* field = buildHeightField(&archive, light, ambient);
  // Level 0, row 300, column 200 of a 512-wide map.
  uint32_t texel = field[heightFieldLevelStart(0) + 300 * 512 + 200];
  EXPECT_EQ(texel >> 24, 77u);
  EXPECT_NEAR(static_cast<int>(texel >> 16 & 255), 200, 2);
  EXPECT_NEAR(static_cast<int>(texel >> 8 & 255), 100, 2);
  EXPECT_NEAR(static_cast<int>(texel & 255), 60, 2);
  // The first texel of level 9 must carry a height byte 9 below level 0's 77.
  EXPECT_EQ(field[heightFieldLevelStart(9)] >> 24, 77u - 9);
  free(field);
}

TEST_F(ImageLoad, HeightFieldMapsOfTheWrongSizeStop) {
  plainFile("height_c.jpg", flatJpeg(256, 256, 1, 2, 3));
  plainFile("height_a.bmp", smallBmp(512, 1024, 1));
  float light[3] = {0.0f, -1.0f, 0.0f}, ambient[3] = {0.0f, 0.0f, 0.0f};
  FatalOutcome outcome = fatalOutcome([&] { free(buildHeightField(&archive, light, ambient)); });
  EXPECT_EQ(outcome.status, 7);
  // The size of each map is checked and the message names the file and the required 512 x 1024.
  EXPECT_EQ(outcome.message, "ZYN terminated - height_c.jpg must be 512 x 1024");
  plainFile("height_c.jpg", flatJpeg(512, 1024, 1, 2, 3));
  plainFile("height_a.bmp", smallBmp(512, 512, 1));
  outcome = fatalOutcome([&] { free(buildHeightField(&archive, light, ambient)); });
  EXPECT_EQ(outcome.message, "ZYN terminated - height_a.bmp must be 512 x 1024");
  std::remove(data.file("height_a.bmp").c_str());
  outcome = fatalOutcome([&] { free(buildHeightField(&archive, light, ambient)); });
  // A missing height map ends with status 6, not the 7 of a wrong size.
  EXPECT_EQ(outcome.status, 6);
}

// The inspect tool on a data folder: JSON of the texture and a PNG of the picture.
TEST_F(ImageLoad, InspectImagePrintsTextureAndWritesPng) {
  plainFile("logo.bmp", smallBmp(6, 3, 200));
  plainFile("wall.jpg", smallJpeg(32, 16));
  std::string png = data.file("out.png");
  // Runs the built inspect program as a shell command and reads its standard output; the PNG goes
  // to the temporary folder.
  std::string command = builtProgram("inspect") + " image " + data.path() + " logo.bmp --png " + png +
                        " 2>/dev/null";
  CommandRun run = runCommand(command);
  std::string out = run.out;
  EXPECT_EQ(run.status, 0);
  // Palette entry 0 is all zero, so the JSON palette starts with [0, 0, 0].
  EXPECT_EQ(out.find("{\"name\": \"logo.bmp\", \"width\": 6, \"height\": 3, \"blur\": false, \"palette\": [[0, 0, 0], "), 0u)
      << out;
  EXPECT_NE(out.find("[200, 0, 0]"), std::string::npos);
  std::vector<unsigned char> pngBytes;
  ASSERT_TRUE(readWholeFile(png, pngBytes));
  ASSERT_GT(pngBytes.size(), 8u);
  // The first four bytes of any PNG file.
  EXPECT_EQ(std::memcmp(pngBytes.data(), "\x89PNG", 4), 0);

  command = builtProgram("inspect") + " image " + data.path() + " wall.jpg --blur 2>/dev/null";
  run = runCommand(command);
  out = run.out;
  EXPECT_EQ(run.status, 0);
  // --blur on a 32 x 16 JPEG reports height 64.
  EXPECT_NE(out.find("\"width\": 32, \"height\": 64, \"blur\": true"), std::string::npos) << out;

  // The picture is decoded once: a cut-off file's decoder warning is printed once.
  std::vector<unsigned char> cut = smallJpeg(64, 64);
  cut.resize(cut.size() * 3 / 4);
  plainFile("cut.jpg", cut);
  // stderr is merged into the output so that decoder warnings are counted with the JSON.
  command = builtProgram("inspect") + " image " + data.path() + " cut.jpg --blur 2>&1";
  run = runCommand(command);
  out = run.out;
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(out.find("\"width\": 64, \"height\": 256, \"blur\": true"), std::string::npos) << out;
  size_t warnings = 0;
  for (size_t at = out.find("jpeg: "); at != std::string::npos; at = out.find("jpeg: ", at + 1)) warnings++;
  // Exactly one "jpeg: " line means the cut picture was decoded only once.
  EXPECT_EQ(warnings, 1u) << out;

  plainFile("deep.bmp", {'B', 'M', 0, 0});
  command = builtProgram("inspect") + " image " + data.path() + " deep.bmp 2>/dev/null >/dev/null";
  // A BMP signature with no header must make the program exit with status 7.
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 7);
}
}  // namespace

namespace {
// The scene's ambient colour and its first light's heading and pitch at time 0 light the map.
TEST_F(ImageLoad, HeightFieldOfSceneUsesAmbientAndFirstLight) {
  // Paired with releaseEngineTables at the end of the test.
  initEngineTables();
  plainFile("height_c.jpg", flatJpeg(512, 1024, 100, 100, 100));
  plainFile("height_a.bmp", smallBmp(512, 1024, 30));
  Key keys[2] = {};
  // The fifth key value is the light's pitch.
  keys[0].values[4] = 90.0f;  // pitch 90: pointing straight down
  Light light = {};
  light.motion.keys = keys;
  light.motion.count = 1;
  Scene scene = {};
  scene.lightCount = 1;
  scene.lights = &light;
  // Ambient 127.5 on grey 100 adds 50: straight-down light gives red 150 while green, with no
  // ambient, stays 100.
  scene.ambient[0] = 127.5f;  // red gets half again
  uint32_t* field = loadHeightField(&archive, &scene);
  uint32_t texel = field[heightFieldLevelStart(0) + 1000];
  EXPECT_NEAR(static_cast<int>(texel >> 16 & 255), 150, 2);
  EXPECT_NEAR(static_cast<int>(texel >> 8 & 255), 100, 2);
  free(field);
  // Pitch -90 lights the underside: ambient alone.
  keys[0].values[4] = -90.0f;
  field = loadHeightField(&archive, &scene);
  texel = field[heightFieldLevelStart(0) + 1000];
  // With the light from below only ambient remains: red 100 * 0.5 = 50, green 0.
  EXPECT_NEAR(static_cast<int>(texel >> 16 & 255), 50, 1);
  EXPECT_EQ(texel >> 8 & 255, 0u);
  free(field);
  // The motion is evaluated at time 0: linear keys at frames 10 (pitch 45) and 20 (pitch 90)
  // extrapolate to pitch 0, a light along the flat map: ambient alone.
  Key later[3] = {};
  later[0].frame = later[0].nextFrame = later[0].prevFrame = 10;
  later[0].values[4] = 45.0f;
  later[1].frame = later[1].nextFrame = later[1].prevFrame = 20;
  later[1].values[4] = 90.0f;
  later[1].linear = 1;
  light.motion.keys = later;
  light.motion.count = 2;
  light.motion.lastFrame = 20;
  field = loadHeightField(&archive, &scene);
  texel = field[heightFieldLevelStart(0) + 1000];
  EXPECT_NEAR(static_cast<int>(texel >> 16 & 255), 50, 1);
  EXPECT_EQ(texel >> 8 & 255, 0u);
  free(field);
  // No light: ambient alone.
  scene.lightCount = 0;
  field = loadHeightField(&archive, &scene);
  // With no light only ambient remains, and green has none, so it is 0.
  EXPECT_EQ(field[heightFieldLevelStart(0) + 1000] >> 8 & 255, 0u);
  free(field);
  releaseEngineTables();
}
}  // namespace
