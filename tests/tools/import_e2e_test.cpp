// makeshow import: a LightWave folder tree (Scenes/, Objects/, Images/, Windows
// paths, long names) turned into a show folder, built and played headless; what
// it refuses, all at once.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/capture_files.h"
#include "e2e/player_run.h"
#include "makeshow/object_refs.h"
#include "writers/image_writers.h"
#include "writers/lwo_writer.h"
#include "writers/mp3_writer.h"

namespace {

struct MakeshowResult {
  int status;
  std::string output;
};

MakeshowResult makeshow(const std::string &arguments, const TempDir &logDir) {
  std::string log = logDir.file("makeshow.txt");
  int raw = std::system((builtProgram("makeshow") + " " + arguments + " > '" + log + "' 2>&1").c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(log)};
}

// A LWSC 3 scene as LightWave saves it on Windows: "\r\n" line ends, objects
// named by relative and absolute Windows paths of another machine. The shell
// turns once in 40 frames at the origin, the panel stands out of sight; the
// camera looks at the origin from -400.
std::string windowsScene(const std::vector<std::string> &objects) {
  std::string text = "LWSC\n3\n\nFirstFrame 0\nLastFrame 40\nFramesPerSecond 25\n\n";
  for (const std::string &o : objects)
    text += "LoadObjectLayer 1 " + o +
            "\nShowObject 6 3\nObjectMotion\nNumChannels 9\nChannel 3\n{ "
            "Envelope\n  2\n"
            "  Key 0 0 0 0 0 0 0 0 0\n  Key 6.2831853 1.6 3 0 0 0 0 0 0\n  "
            "Behaviors 1 1\n}\n\n";
  text +=
      "AmbientColor 1 1 1\nAmbientIntensity 0.3\n\n"
      "AddLight\nLightName Front\nLightMotion\nNumChannels 9\nChannel 3\n{ "
      "Envelope\n  1\n"
      "  Key 3.1415927 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\nChannel 4\n{ "
      "Envelope\n  1\n"
      "  Key 0.34906585 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\nLightColor 1 "
      "1 1\nLightIntensity 1\nLightType 0\n\n"
      "AddCamera\nCameraName Camera\nCameraMotion\nNumChannels 3\nChannel "
      "2\n{ Envelope\n  1\n"
      "  Key -400 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\nZoomFactor 3.2\n";
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

// A cube of side 120, double-sided, blue unless its planar picture (across x
// and y) is drawn.
Bytes shellObject(const std::string &picture) {
  LwobObject o;
  for (int i = 0; i < 8; i++) o.points.push_back({i & 1 ? 60.f : -60.f, i & 2 ? 60.f : -60.f, i & 4 ? 60.f : -60.f});
  const unsigned faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto &f : faces) o.polygons.push_back({{f[0], f[1], f[2], f[3]}, 1});
  o.surfaceNames = {"Shell"};
  Bytes sub;
  lwoSubchunk(sub, "COLR", {20, 40, 255, 0});
  lwoSubchunk(sub, "DIFF", lwoU16(230));
  lwoSubchunk(sub, "FLAG", lwoU16(0x100));
  lwoSubchunk(sub, "CTEX", lwoText("Planar Image Map"));
  lwoSubchunk(sub, "TIMG", lwoText(picture));
  lwoSubchunk(sub, "TFLG", lwoU16(0x4));
  lwoSubchunk(sub, "TSIZ", lwoFloats({120, 120, 120}));
  lwoSubchunk(sub, "TTEX", lwoText("Planar Image Map"));
  o.surfaces = {{"Shell", sub}};
  return writeLwob(o);
}

// A small triangle far to the side that names two pictures through its clips;
// its surface has the shell's name but other settings.
Bytes panelObject(const std::vector<std::string> &clips) {
  Lwo2Object o;
  o.tags = {"Shell"};
  Lwo2Layer layer;
  layer.points = {{2000, 0, 0}, {2010, 0, 0}, {2010, 10, 0}};
  Lwo2Polygons pols;
  pols.polygons = {{0, 1, 2}};
  layer.polygonChunks = {pols};
  o.layers = {layer};
  o.clips = clips;
  o.surfaces = {{"Shell", "", lwoConcat({})}};
  return writeLwo2(o);
}

// An 8-bit BMP of one colour.
Bytes bmp(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> pixels(size_t(width) * height, 1), palette(256 * 4, 0);
  palette[4] = b;
  palette[5] = g;
  palette[6] = r;
  Bytes out;
  writeBmp8(out, width, height, pixels.data(), palette.data(), 256);
  return out;
}

Bytes jpeg(int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 3, 180);
  Bytes out;
  writeJpeg(out, width, height, 3, pixels.data());
  return out;
}

void put(const TempDir &root, const std::string &path, const Bytes &bytes) {
  std::filesystem::create_directories(std::filesystem::path(root.file(path)).parent_path());
  ASSERT_TRUE(writeWholeFile(root.file(path), bytes));
}

void putText(const TempDir &root, const std::string &path, const std::string &text) {
  put(root, path, Bytes(text.begin(), text.end()));
}

// The folder tree of a LightWave content folder: Scenes/, Objects/, Images/.
void writeContentFolder(const TempDir &root) {
  putText(root, "Scenes/CarChaseFinalTake.lws",
          windowsScene({"..\\Objects\\VehicleBodyShell.lwo", "C:\\Projects\\Car\\Objects\\VehicleBodyPanel.lwo",
                        "Objects\\VEHICLEBODYSHELL.LWO"}));
  put(root, "Objects/VehicleBodyShell.lwo", shellObject("C:\\Projects\\Car\\Images\\ShellPaintPicture.bmp"));
  put(root, "Objects/VehicleBodyShell.XXO", writeXxo({}));  // a companion without records
  put(root, "Objects/VehicleBodyPanel.lwo", panelObject({"..\\Images\\PanelPicture.jpg", "Images/small.bmp"}));
  put(root, "Images/ShellPaintPicture.bmp", bmp(256, 256, 255, 220, 0));
  put(root, "Images/PanelPicture.jpg", jpeg(256, 64));
  put(root, "Images/PanelPicture.PAL", Bytes(768, 7));  // its palette file
  put(root, "Images/Small.bmp", bmp(128, 128, 255, 255, 255));
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::vector<std::string> filesOf(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Pixels of a captured frame as 0xRRGGBB.
std::vector<uint32_t> framePixels(const std::string &path, int &width, int &height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint32_t> out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return out;
  width = int(image.width), height = int(image.height);
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.push_back(uint32_t(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  return out;
}

}  // namespace

TEST(Import, LightWaveFolderTreeBuildsAndPlays) {
  TempDir root, show, out, logs;
  writeContentFolder(root);
  ASSERT_TRUE(writeMp3File(show.file("tone.mp3"), synthTone(22050, 1, 22050 * 3, 440, 660, 6000), 64));
  // A file of the user's under the name the shell would get first.
  writeText(show.file("Vehicl01.lwo"), "the user's own object");
  MakeshowResult import =
      makeshow("import '" + root.file("Scenes/CarChaseFinalTake.lws") + "' '" + show.path() + "'", logs);
  ASSERT_EQ(import.status, 0) << import.output;
  // Long names shortened past the user's file, one member for the object loaded
  // twice, the 128-wide picture reported, one line per file.
  for (const std::string &said : std::vector<std::string>{
           "VehicleBodyShell.lwo to ", "/Vehicl02.lwo (renamed: \"VehicleBodyShell.lwo\" has 20 characters",
           "VehicleBodyPanel.lwo to ", "/Vehicl03.lwo", "ShellPaintPicture.bmp to ", "/ShellP01.bmp",
           "PanelPicture.jpg to ", "/PanelP01.jpg", "Small.bmp to ", "/Small.bmp", "CarChaseFinalTake.lws to ",
           "/CarCha01.lws", "its object paths rewritten", "its picture names rewritten",
           "wrote " + show.file("final.scr"), "wrote " + show.file("lyrics.txt"), "128 pixels wide",
           "note: " + root.file("Objects/VehicleBodyShell.lwo") +
               " surface \"Shell\": the engine does not draw transparency "
               "texture (TTEX)",
           "surface \"Shell\" is described differently by " + root.file("Objects/VehicleBodyShell.lwo") + " and " +
               root.file("Objects/VehicleBodyPanel.lwo")})
    EXPECT_TRUE(contains(import.output, said)) << said << "\n" << import.output;
  EXPECT_EQ(filesOf(show.path()),
            (std::vector<std::string>{"CarCha01.lws", "PanelP01.jpg", "PanelP01.pal", "ShellP01.bmp", "Small.bmp",
                                      "Vehicl01.lwo", "Vehicl02.lwo", "Vehicl02.xxo", "Vehicl03.lwo", "final.scr",
                                      "lyrics.txt", "tone.mp3"}));
  EXPECT_EQ(readText(show.file("Vehicl01.lwo")), "the user's own object");
  std::string scene = readText(show.file("CarCha01.lws"));
  EXPECT_TRUE(contains(scene, "LoadObjectLayer 1 Vehicl02.lwo\r\n")) << scene;
  EXPECT_TRUE(contains(scene, "LoadObjectLayer 1 Vehicl03.lwo\r\n")) << scene;
  EXPECT_FALSE(contains(scene, "VEHICLEBODYSHELL")) << scene;
  std::vector<ObjectPicture> named;
  std::string error;
  Bytes panel;
  ASSERT_TRUE(readWholeFile(show.file("Vehicl03.lwo"), panel));
  ASSERT_TRUE(listObjectPictures(panel, named, error)) << error;
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].name, "PanelP01.jpg");
  EXPECT_EQ(named[1].name, "Small.bmp");

  // A second import finds everything in place and writes nothing new.
  MakeshowResult again =
      makeshow("import '" + root.file("Scenes/CarChaseFinalTake.lws") + "' '" + show.path() + "'", logs);
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_TRUE(contains(again.output, "is already there as " + show.file("Vehicl02.lwo"))) << again.output;
  EXPECT_EQ(filesOf(show.path()).size(), 12u);

  // Built and played at once; the turning shell covers the middle of the
  // picture in its picture's yellow, the corners stay black.
  std::filesystem::remove(show.file("Vehicl01.lwo"));
  MakeshowResult build = makeshow("build '" + show.path() + "' '" + out.path() + "'", logs);
  ASSERT_EQ(build.status, 0) << build.output;
  PlayerRun run = runPlayer(out, "--data . --headless --fps 10 --frames 12 --capture cap");
  std::string log = readText(out.file("log.txt"));
  ASSERT_EQ(run.status, 0) << run.err << log;
  EXPECT_FALSE(contains(log, "ShellP01")) << log;  // the shell's picture loaded without a word
  int width = 0, height = 0;
  std::vector<uint32_t> frame = framePixels(out.file("cap/" + frameName(10)), width, height);
  ASSERT_EQ(frame.size(), size_t(width) * height);
  ASSERT_GT(width, 8);
  uint32_t middle = frame[size_t(height / 2) * width + width / 2], corner = frame[2 * size_t(width) + 2];
  int r = int(middle >> 16), g = int(middle >> 8 & 255), b = int(middle & 255);
  EXPECT_GT(r, 60) << std::hex << middle;
  EXPECT_GT(g, 40) << std::hex << middle;
  EXPECT_GT(r, b + 40) << std::hex << middle;
  EXPECT_EQ(corner, 0u) << std::hex << corner;
}

// Everything the scene needs and lacks, in one run: the missing object, the
// missing picture with the folders searched, the missing tune; status 1 and
// nothing written.
TEST(Import, EveryMissingFileIsReportedAtOnce) {
  TempDir root, show, logs;
  putText(root, "Scenes/Chase.lws", windowsScene({"..\\Objects\\VehicleBodyShell.lwo", "Objects\\Wheel.lwo"}));
  put(root, "Objects/VehicleBodyShell.lwo", shellObject("Textures\\GonePicture.bmp"));
  std::filesystem::create_directories(root.file("Extra"));
  MakeshowResult import = makeshow(
      "import '" + root.file("Scenes/Chase.lws") + "' '" + show.path() + "' --search '" + root.file("Extra") + "'",
      logs);
  EXPECT_EQ(import.status, 1) << import.output;
  for (const std::string &said :
       std::vector<std::string>{std::string("Chase.lws line 20: object \"Objects\\Wheel.lwo\" not "
                                            "found; looked in ") +
                                    root.file("Scenes"),
                                root.file("Objects") + ", " + root.path(), root.file("Extra"),
                                "VehicleBodyShell.lwo (surface \"Shell\"): picture "
                                "\"Textures\\GonePicture.bmp\" not found",
                                std::string("no tune: ") + show.path(), "--tune FILE", "nothing written (3 problems)"})
    EXPECT_TRUE(contains(import.output, said)) << said << "\n" << import.output;
  EXPECT_TRUE(filesOf(show.path()).empty());
}

// A file of the user's that the import would replace with other bytes stays;
// the import stops.
TEST(Import, UsersDifferingFileIsNotOverwritten) {
  TempDir root, show, logs;
  putText(root, "Scenes/chase.lws", windowsScene({"..\\Objects\\box.lwo"}));
  put(root, "Objects/box.lwo", shellObject("(none)"));
  writeText(show.file("BOX.LWO"), "mine");
  ASSERT_TRUE(writeMp3File(show.file("tone.mp3"), synthTone(22050, 1, 22050, 440, 440, 6000), 64));
  MakeshowResult import = makeshow("import '" + root.file("Scenes/chase.lws") + "' '" + show.path() + "'", logs);
  EXPECT_EQ(import.status, 1) << import.output;
  EXPECT_TRUE(contains(import.output, show.file("BOX.LWO") + " is already there and differs from " +
                                          root.file("Objects/box.lwo") + ": not overwritten"))
      << import.output;
  EXPECT_EQ(readText(show.file("BOX.LWO")), "mine");
  EXPECT_EQ(filesOf(show.path()), (std::vector<std::string>{"BOX.LWO", "tone.mp3"}));
}

// The object lines of every scene version: "LoadObject PATH" (1, 2),
// "LoadObjectLayer LAYER PATH" (3), with the item's ID between them (4, 5);
// paths with spaces, a device, any case.
TEST(Import, ObjectLinesOfEveryVersionAreRewritten) {
  const char *camera = "AddCamera\nCameraName Camera\nZoomFactor 3.2\n";
  struct Case {
    const char *what;
    std::string scene;
    std::string written;
  } cases[] = {
      {"LWSC 1",
       "LWSC\n1\n\nFirstFrame 0\nLastFrame 10\n\nLoadObject Work:Objects/My "
       "Box.LWO\nShowCamera 1 7\n",
       "LoadObject MyBox01.lwo\n"},  // the name of the file found
      {"LWSC 2",
       std::string("LWSC\n2\n\nFirstFrame 0\nLastFrame 10\n\nLoadObject "
                   "..\\objects\\my box.lwo  \n") +
           camera,
       "LoadObject MyBox01.lwo  \n"},
      {"LWSC 4",
       std::string("LWSC\n4\n\nFirstFrame 0\nLastFrame 10\n\nLoadObjectLayer 1 "
                   "10000000 C:\\x\\Objects\\My Box.lwo\n") +
           camera,
       "LoadObjectLayer 1 10000000 MyBox01.lwo\n"},
      {"LWSC 5, a name that is also an ID's shape",
       std::string("LWSC\n5\n\nFirstFrame 0\nLastFrame 10\n\nLoadObjectLayer 2 "
                   "..\\Objects\\ABCDEF01\n") +
           camera,
       "LoadObjectLayer 2 ABCDEF01\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root, show, logs;
    putText(root, "Scenes/s.lws", c.scene);
    put(root, "Objects/My Box.lwo", shellObject("(none)"));
    put(root, "Objects/ABCDEF01", shellObject("(none)"));
    ASSERT_TRUE(writeMp3File(show.file("tone.mp3"), synthTone(22050, 1, 22050, 440, 440, 6000), 64));
    MakeshowResult import = makeshow("import '" + root.file("Scenes/s.lws") + "' '" + show.path() + "'", logs);
    ASSERT_EQ(import.status, 0) << import.output;
    EXPECT_TRUE(contains(readText(show.file("s.lws")), c.written)) << readText(show.file("s.lws"));
  }
}

// A script of the user's stays as it is; the import says what to add to it and succeeds.
TEST(Import, UsersScriptIsKeptWithTheLinesToAdd) {
  TempDir root, show, logs;
  putText(root, "Scenes/chase.lws", windowsScene({"..\\Objects\\box.lwo"}));
  put(root, "Objects/box.lwo", shellObject("(none)"));
  writeText(show.file("final.scr"), "; my own show\n");
  ASSERT_TRUE(writeMp3File(show.file("tone.mp3"), synthTone(22050, 1, 22050, 440, 440, 6000), 64));
  MakeshowResult import = makeshow("import '" + root.file("Scenes/chase.lws") + "' '" + show.path() + "'", logs);
  EXPECT_EQ(import.status, 0) << import.output;
  EXPECT_TRUE(contains(import.output, "kept your " + show.file("final.scr") +
                                          "; to play the scene, add to it:\n"
                                          "  defscene N chase.lws\n"))
      << import.output;
  EXPECT_EQ(readText(show.file("final.scr")), "; my own show\n");
  EXPECT_EQ(filesOf(show.path()),
            (std::vector<std::string>{"box.lwo", "chase.lws", "final.scr", "lyrics.txt", "tone.mp3"}));
}
