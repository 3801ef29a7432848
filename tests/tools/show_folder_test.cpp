// A show made only of ordinary files (a script, a LightWave scene written as text, one object,
// one tune) built by "makeshow build" and played headless; folders the build refuses, each with
// a message naming the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/binfile.h"
#include "core/paq.h"
#include "e2e/player_run.h"
#include "writers/image_writers.h"
#include "writers/lwo_writer.h"
#include "writers/mp3_writer.h"

namespace {

// A box turning once every 40 frames in front of the camera, lit from the camera's side.
const char* kBoxScene = R"(LWSC
1

FirstFrame 0
LastFrame 40
FramesPerSecond 25

LoadObject C:\Objects\box.lwo
ObjectMotion (unnamed)
  9
  2
  0 0 0 0 20 0 1 1 1
  0 0 0 0 0
  0 0 0 360 20 0 1 1 1
  40 1 0 0 0
EndBehavior 2

AmbientColor 255 255 255
AmbIntensity 0.3

AddLight
LightName Front
LightMotion (unnamed)
  9
  1
  0 0 0 180 20 0 1 1 1
  0 0 0 0 0
EndBehavior 1
LightColor 255 255 255
LgtIntensity 1
LightType 0

ShowCamera 1 7
CameraMotion (unnamed)
  9
  1
  0 0 -400 0 0 0 1 1 1
  0 0 0 0 0
EndBehavior 1
ZoomFactor 3.2
)";

// A cube of side 120 with a double-sided orange surface (and the subchunks of extra).
Bytes boxObject(const Bytes& extra = {}) {
  LwobObject o;
  for (int i = 0; i < 8; i++) o.points.push_back({i & 1 ? 60.f : -60.f, i & 2 ? 60.f : -60.f, i & 4 ? 60.f : -60.f});
  const unsigned faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto& f : faces) o.polygons.push_back({{f[0], f[1], f[2], f[3]}, 1});
  o.surfaceNames = {"BoxSkin"};
  Bytes sub;
  lwoSubchunk(sub, "COLR", {255, 140, 40, 0});
  lwoSubchunk(sub, "DIFF", lwoU16(230));
  lwoSubchunk(sub, "FLAG", lwoU16(0x100));
  sub.insert(sub.end(), extra.begin(), extra.end());
  o.surfaces.push_back({"BoxSkin", sub});
  return writeLwob(o);
}

// The show's folder: final.scr and lyrics.txt with plain line ends, box.lws, box.lwo, tone.mp3.
void writeBoxShow(const TempDir& dir) {
  writeText(dir.file("final.scr"),
            "; a box that turns while a tone plays\n"
            "defscene 0 box.lws\n"
            "playtune 0 0 tone.mp3\n"
            "loadmeta 0 0 { 0 }\n"
            "clearscreen 0 0 on\n"
            "loopscene 0 0 on\n"
            "playscene 0 0\n"
            "stoptune 48 0\n"
            "stopdemo 0\n");
  writeText(dir.file("lyrics.txt"), "; no lyrics\n");
  writeText(dir.file("box.lws"), kBoxScene);
  ASSERT_TRUE(writeWholeFile(dir.file("box.lwo"), boxObject()));
  ASSERT_TRUE(writeMp3File(dir.file("tone.mp3"), synthTone(22050, 1, 22050 * 3, 440, 660, 6000), 64));
}

struct MakeshowRun {
  int status;
  std::string output;
};

// The line number of the first line of text that holds what.
int lineOf(const std::string& text, const std::string& what) {
  size_t at = text.find(what);
  return at == std::string::npos ? 0 : 1 + int(std::count(text.begin(), text.begin() + long(at), '\n'));
}

// An 8-bit BMP of one colour.
Bytes flatBmp(int width, int height) {
  std::vector<uint8_t> palette(1024, 0), pixels(size_t(width) * height, 1);
  palette[4 + 1] = 200;
  Bytes bmp;
  writeBmp8(bmp, width, height, pixels.data(), palette.data(), 256);
  return bmp;
}

// The box with two more surfaces that name pictures as colour textures (planar maps).
Bytes boxWithPictures(const std::string& first, const std::string& second) {
  LwobObject o;
  for (int i = 0; i < 8; i++) o.points.push_back({i & 1 ? 60.f : -60.f, i & 2 ? 60.f : -60.f, i & 4 ? 60.f : -60.f});
  const unsigned faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  unsigned surface = 1;
  for (const auto& f : faces) o.polygons.push_back({{f[0], f[1], f[2], f[3]}, surface++ % 3 + 1});
  o.surfaceNames = {"BoxSkin", "Stone", "Grain"};
  const std::string pictures[2] = {first, second};
  Bytes plain;
  lwoSubchunk(plain, "COLR", {255, 140, 40, 0});
  o.surfaces.push_back({"BoxSkin", plain});
  for (int k = 0; k < 2; k++) {
    Bytes sub;
    lwoSubchunk(sub, "COLR", {200, 200, 200, 0});
    lwoSubchunk(sub, "CTEX", lwoText("Planar Image Map"));
    lwoSubchunk(sub, "TIMG", lwoText("C:\\Pictures\\" + pictures[k]));
    lwoSubchunk(sub, "TFLG", lwoU16(4));
    lwoSubchunk(sub, "TSIZ", lwoFloats({120, 120, 120}));
    o.surfaces.push_back({o.surfaceNames[size_t(k) + 1], sub});
  }
  return writeLwob(o);
}

MakeshowRun makeshowBuild(const std::string& source, const std::string& out) {
  std::string log = out + ".txt";
  std::string command = builtProgram("makeshow") + " build '" + source + "' '" + out + "' > '" + log + "' 2>&1";
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(log)};
}

// The member count of an archive and which of the names it holds, read by the engine's reader.
std::vector<std::string> membersOf(const std::string& archive, std::initializer_list<const char*> names) {
  std::vector<std::string> found;
  TempDir empty;
  setPlainFileFolder(empty.path().c_str());
  sbinfile file;
  paqbinfile paq;
  if (file.openFile(archive.c_str(), FO_READ_SEEKABLE) == 0 && paq.setArchive(&file) == 1) {
    for (const char* name : names)
      if (paq.memberExists(name)) found.push_back(name);
    std::vector<unsigned char> bytes;
    readWholeFile(archive, bytes);
    found.push_back("count " + std::to_string(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24));
  }
  paq.closeArchive();
  file.close();
  setPlainFileFolder(".");
  return found;
}

}  // namespace

TEST(ShowFolder, HandWrittenShowBuildsAndPlays) {
  TempDir source, out, play;
  writeBoxShow(source);
  MakeshowRun build = makeshowBuild(source.path(), out.path());
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_NE(build.output.find("demo.paq: 5 members, 1 of them baked visibility files"), std::string::npos)
      << build.output;
  // The scene went in as an NGS image; the tune into sound.paq alone.
  const auto all = {"final.scr", "lyrics.txt", "box.ngs", "box.lws", "box.lwo", "box.dat", "tone.mp3"};
  EXPECT_EQ(membersOf(out.file("demo.paq"), all),
            (std::vector<std::string>{"final.scr", "lyrics.txt", "box.ngs", "box.lwo", "box.dat", "count 5"}));
  EXPECT_EQ(membersOf(out.file("sound.paq"), all), (std::vector<std::string>{"tone.mp3", "count 1"}));

  // Played from the archives alone, with a screenshot at frame 10 (one second in).
  std::filesystem::copy_file(out.file("demo.paq"), play.file("demo.paq"));
  std::filesystem::copy_file(out.file("sound.paq"), play.file("sound.paq"));
  writeText(play.file("keys.txt"), "10 P\n");
  PlayerRun run = runPlayer(play, "--data . --headless --fps 10 --seconds 2 --keys keys.txt");
  ASSERT_EQ(run.status, 0) << run.err << readText(play.file("log.txt"));
  std::string log = readText(play.file("log.txt"));
  EXPECT_EQ(log.find("converting LightWave scene"), std::string::npos) << "the archive holds box.ngs";
  EXPECT_EQ(log.find("Visibility file does not exist"), std::string::npos) << log;
  // The box covers the middle of the picture in its own colour (red above blue), the corners
  // keep the cleared black.
  std::vector<unsigned char> shot;
  ASSERT_TRUE(readWholeFile(play.file("scrnshot.bmp"), shot));
  ASSERT_GT(shot.size(), 54u);
  int width = shot[18] | shot[19] << 8, height = shot[22] | shot[23] << 8;
  ASSERT_EQ(shot.size(), 54u + size_t(width) * height * 3);
  auto pixel = [&](int x, int y) {
    size_t at = 54 + (size_t(height - 1 - y) * width + x) * 3;
    return std::array<int, 3>{shot[at + 2], shot[at + 1], shot[at]};
  };
  std::array<int, 3> middle = pixel(width / 2, height / 2), corner = pixel(2, 2);
  EXPECT_GT(middle[0], 100);
  EXPECT_GT(middle[0], middle[2] + 60);
  EXPECT_EQ(corner, (std::array<int, 3>{0, 0, 0}));
}

// Folders the build refuses: a message naming the file (and for a scene the line), status 1,
// no archive written.
TEST(ShowFolder, BadFoldersAreRefusedNamingTheFile) {
  struct Case {
    const char* what;
    void (*change)(const TempDir&);
    std::vector<std::string> said;
  } cases[] = {
      {"member name too long",
       [](const TempDir& d) { writeText(d.file("averylongname.bmp"), "BM"); },
       {"averylongname.bmp", "17 characters", "at most 12"}},
      {"scene name too long once it is an NGS image",
       [](const TempDir& d) { std::filesystem::rename(d.file("box.lws"), d.file("boxes_scene.lws")); },
       {"boxes_scene.lws", "boxes_scene.ngs", "15 characters"}},
      {"broken scene",
       [](const TempDir& d) {
         std::string text = kBoxScene;
         text.replace(text.find("  0 0 0 360 20 0 1 1 1"), 22, "  0 0 0 turn 20 0 1 1 1");
         writeText(d.file("box.lws"), text);
       },
       {"box.lws", "line 14", "turn"}},
      {"scene and image of the same member",
       [](const TempDir& d) { writeText(d.file("box.ngs"), "NGSC"); },
       {"box.lws", "box.ngs", "both member BOX.NGS"}},
      {"a folder inside",
       [](const TempDir& d) { std::filesystem::create_directory(d.file("objects")); },
       {"objects", "not an ordinary file"}},
      {"a link to nothing",
       [](const TempDir& d) { std::filesystem::create_symlink(d.file("gone.bmp"), d.file("sky.bmp")); },
       {"sky.bmp", "not an ordinary file"}},
      {"no script", [](const TempDir& d) { std::filesystem::remove(d.file("final.scr")); }, {"has no final.scr"}},
      {"order file naming a missing file",
       [](const TempDir& d) { writeText(d.file("members.order"), "# order\nfinal.scr\nbox.lwo\nball.lwo\n"); },
       {"members.order", "ball.lwo", "not a file of the folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir source, out;
    writeBoxShow(source);
    c.change(source);
    MakeshowRun build = makeshowBuild(source.path(), out.file("show"));
    EXPECT_EQ(build.status, 1) << build.output;
    for (const std::string& words : c.said) EXPECT_NE(build.output.find(words), std::string::npos) << build.output;
    EXPECT_FALSE(std::filesystem::exists(out.file("show/demo.paq")));
  }
}

// A scene naming an object the folder lacks stops the build in the bake with the loader's
// message; the archives the output folder held before are left as they were, and no staging
// folder stays behind.
TEST(ShowFolder, MissingObjectLeavesTheOldArchives) {
  TempDir source, out;
  writeBoxShow(source);
  MakeshowRun good = makeshowBuild(source.path(), out.path());
  ASSERT_EQ(good.status, 0) << good.output;
  std::vector<unsigned char> before, after;
  ASSERT_TRUE(readWholeFile(out.file("demo.paq"), before));
  std::filesystem::remove(source.file("box.lwo"));
  MakeshowRun build = makeshowBuild(source.path(), out.path());
  EXPECT_NE(build.status, 0) << build.output;
  EXPECT_NE(build.output.find("box.lwo"), std::string::npos) << build.output;
  ASSERT_TRUE(readWholeFile(out.file("demo.paq"), after));
  EXPECT_TRUE(before == after);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(out.path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"demo.paq", "sound.paq"}));
}

// The order file puts the members it lists first, in its order; the others follow by name. A
// folder with an archive a build left in it builds the same archives again.
TEST(ShowFolder, OrderFileAndArchivesLeftInTheFolder) {
  TempDir source, out;
  writeBoxShow(source);
  writeText(source.file("members.order"), "# first the object\nbox.lwo\n\n  final.scr  \n");
  MakeshowRun first = makeshowBuild(source.path(), source.path());
  ASSERT_EQ(first.status, 0) << first.output;
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(readWholeFile(source.file("demo.paq"), bytes));
  std::string text(bytes.begin(), bytes.end());
  size_t object = text.find("BOX.LWO"), script = text.find("FINAL.SCR"), scene = text.find("BOX.NGS"),
         lyrics = text.find("LYRICS.TXT");
  ASSERT_NE(scene, std::string::npos);
  EXPECT_LT(object, script);
  EXPECT_LT(script, scene);
  EXPECT_LT(scene, lyrics);
  MakeshowRun second = makeshowBuild(source.path(), out.path());
  ASSERT_EQ(second.status, 0) << second.output;
  std::vector<unsigned char> again;
  ASSERT_TRUE(readWholeFile(out.file("demo.paq"), again));
  EXPECT_TRUE(bytes == again);
}

// One build of a folder with many faults names every one of them, each with its file and,
// in a text file, the line that names the faulty thing; nothing is written: the archives the
// output folder held stay as they were.
TEST(ShowFolder, BuildReportsEveryProblemAtOnce) {
  TempDir source, out;
  writeBoxShow(source);
  MakeshowRun good = makeshowBuild(source.path(), out.path());
  ASSERT_EQ(good.status, 0) << good.output;
  Bytes demoBefore, soundBefore;
  ASSERT_TRUE(readWholeFile(out.file("demo.paq"), demoBefore));
  ASSERT_TRUE(readWholeFile(out.file("sound.paq"), soundBefore));

  const std::string script =
      "; a box that turns while a tone plays\n"
      "defscene 0 box.lws\n"
      "playtune 0 0 tone.mp3\n"
      "loadmeta 0 0 { 0 }\n"
      "playscene 0 0\n"
      "stoptune 48 0\n"
      "playtune 0 1 drift.mp3\n"
      "stoptune 48 1\n"
      "bogus 0\n"
      "stopdemo 0\n";
  writeText(source.file("final.scr"), script);
  const std::string lyrics = "; alpha colour\n0 0.5 a_gone.bmp col.bmp 50 40 30 1 0 1 1 0 1 90 2 270\n";
  writeText(source.file("lyrics.txt"), lyrics);
  ASSERT_TRUE(writeWholeFile(source.file("col.bmp"), flatBmp(168, 28)));
  std::string scene = kBoxScene;
  const std::string second = "LoadObject ..\\Objects\\Missing.lwo\nObjectMotion (unnamed)\n  9\n  1\n"
                             "  0 0 0 0 0 0 1 1 1\n  0 0 0 0 0\nEndBehavior 1\n\n";
  scene.insert(scene.find("AmbientColor"), second);
  writeText(source.file("box.lws"), scene);
  ASSERT_TRUE(writeWholeFile(source.file("box.lwo"), boxWithPictures("stone.bmp", "small.bmp")));
  ASSERT_TRUE(writeWholeFile(source.file("small.bmp"), flatBmp(128, 128)));
  writeText(source.file("averylongname.bmp"), "BM");

  MakeshowRun build = makeshowBuild(source.path(), out.path());
  EXPECT_EQ(build.status, 1) << build.output;
  const std::string dir = source.path();
  const std::vector<std::string> said = {
      dir + "/final.scr:" + std::to_string(lineOf(script, "bogus")) +
          ": the script does not parse: unknown keyword \"bogus\"",
      dir + "/final.scr:" + std::to_string(lineOf(script, "drift.mp3")) + ": tune \"drift.mp3\" not found in " + dir,
      dir + "/lyrics.txt:2: alpha picture \"a_gone.bmp\" not found in " + dir,
      dir + "/box.lws:" + std::to_string(lineOf(scene, "Missing.lwo")) + ": object \"Missing.lwo\" not found in " + dir,
      dir + "/box.lwo: surface \"Stone\": picture \"stone.bmp\" not found in " + dir,
      dir + "/box.lwo: picture \"small.bmp\" is a texture 128 pixels wide; textures must be 256 pixels wide",
      dir + "/averylongname.bmp: the member name averylongname.bmp has 17 characters",
      "7 problems in " + dir + "; nothing was written",
  };
  for (const std::string& words : said) EXPECT_NE(build.output.find("makeshow: " + words), std::string::npos) << words << "\n" << build.output;

  Bytes demoAfter, soundAfter;
  ASSERT_TRUE(readWholeFile(out.file("demo.paq"), demoAfter));
  ASSERT_TRUE(readWholeFile(out.file("sound.paq"), soundAfter));
  EXPECT_TRUE(demoBefore == demoAfter);
  EXPECT_TRUE(soundBefore == soundAfter);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"demo.paq", "sound.paq"}));
}

// With a script that parses, the names its meta-scenes load: a META file and a scene the folder
// lacks, pictures the engine cannot read, a lyric line it cannot read, a colour picture smaller
// than its alpha picture, the landscape's height maps. Once mended the same folder builds.
TEST(ShowFolder, BuildChecksWhatTheScriptLoads) {
  TempDir source, out;
  writeBoxShow(source);
  const std::string script =
      "defscene 0 box.lws\n"
      "defscene 1 hall.lws\n"
      "defscene 2 spare.lws\n"
      "defmeta 1 club.met\n"
      "playtune 0 0 tone.mp3\n"
      "loadmeta 0 0 { 0 1 }\n"
      "loadmeta 0 1 { 0 }\n"
      "playscene 0 0\n"
      "stoptune 48 0\n"
      "stopdemo 0\n";
  writeText(source.file("final.scr"), script);
  writeText(source.file("lyrics.txt"), "0 0.5 a_big.bmp t_small.bmp 50 40 30 1 0 1 1 0 1 90 2 270\n"
                                       "\n"
                                       "0 1.5 a_big.bmp t_bad.jpg 50 40 30 1 0 1 1 0 1 90 2 270 ; a broken JPEG\n"
                                       "0 2 a_big.bmp\n"
                                       "0 3 a_big.bmp t_cut.bmp 50 40 30 1 0 1 1 0 1 90 2 270\n"
                                       "0 4 a_big.bmp t_cut.jpg 50 40 30 1 0 1 1 0 1 90 2 270\n");
  // A BMP and a JPEG that end early: the engine would show them with their last rows blank.
  Bytes cut = flatBmp(64, 16);
  cut.resize(cut.size() - 100);
  ASSERT_TRUE(writeWholeFile(source.file("t_cut.bmp"), cut));
  std::vector<uint8_t> rgb(64 * 64 * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(i * 7);
  cut.clear();
  writeJpeg(cut, 64, 64, 3, rgb.data());
  cut.resize(cut.size() / 2);
  ASSERT_TRUE(writeWholeFile(source.file("t_cut.jpg"), cut));
  ASSERT_TRUE(writeWholeFile(source.file("a_big.bmp"), flatBmp(64, 16)));
  ASSERT_TRUE(writeWholeFile(source.file("t_small.bmp"), flatBmp(32, 16)));
  writeText(source.file("t_bad.jpg"), "not a picture at all");
  ASSERT_TRUE(writeWholeFile(source.file("box.lwo"), boxWithPictures("deep.bmp", "wide.bmp")));
  Bytes deep = flatBmp(256, 4);
  deep[28] = 24;  // 24 bits per pixel
  ASSERT_TRUE(writeWholeFile(source.file("deep.bmp"), deep));
  ASSERT_TRUE(writeWholeFile(source.file("wide.bmp"), flatBmp(512, 4)));
  // The box as the landscape: the engine then reads the two height maps.
  std::string scene = kBoxScene;
  scene.insert(scene.find("EndBehavior 2") + 14, "Plugin ItemMotionHandler 1 LumivoraEngine\nHeightField 1\nEndPlugin\n");
  writeText(source.file("box.lws"), scene);
  ASSERT_TRUE(writeWholeFile(source.file("height_a.bmp"), flatBmp(256, 1024)));

  MakeshowRun build = makeshowBuild(source.path(), out.path());
  EXPECT_EQ(build.status, 1) << build.output;
  const std::string dir = source.path();
  const std::string box = dir + "/box.lws:" + std::to_string(lineOf(scene, "LoadObject")) + ": ";
  const std::vector<std::string> said = {
      box + "height map \"height_c.jpg\" not found in " + dir,
      box + "height map \"height_a.bmp\" is 256 x 1024; the landscape's maps are 512 x 1024",
      dir + "/final.scr:2: scene \"hall.lws\" not found in " + dir + " (nor hall.ngs)",
      dir + "/final.scr:4: META file \"club.met\" not found in " + dir,
      dir + "/lyrics.txt:1: colour picture \"t_small.bmp\" (32 x 16) is smaller than alpha picture \"a_big.bmp\" (64 x 16)",
      dir + "/lyrics.txt:3: picture \"t_bad.jpg\" cannot be read: not a JPEG the engine reads",
      dir + "/lyrics.txt:4: not a lyric line the player reads",
      dir + "/lyrics.txt:5: picture \"t_cut.bmp\" cannot be read: the BMP ends 100 bytes before its last pixel row",
      dir + "/lyrics.txt:6: picture \"t_cut.jpg\" cannot be read: a damaged JPEG: Premature end of JPEG file",
      dir + "/box.lwo: surface \"Stone\": picture \"deep.bmp\" cannot be read: a BMP of 24 bits per pixel",
  };
  for (const std::string& words : said) EXPECT_NE(build.output.find("makeshow: " + words), std::string::npos) << words << "\n" << build.output;
  // A scene no meta-scene loads is not looked for; the object whose picture cannot be read is
  // not loaded, so its other picture's width is not known yet.
  EXPECT_EQ(build.output.find("spare.lws"), std::string::npos) << build.output;
  EXPECT_EQ(build.output.find("wide.bmp"), std::string::npos) << build.output;
  EXPECT_NE(build.output.find("10 problems"), std::string::npos) << build.output;
  EXPECT_EQ(build.output.find("fader:"), std::string::npos) << "the readers' own log lines stay out";
  EXPECT_FALSE(std::filesystem::exists(out.file("demo.paq")));

  // Mended but for the wide texture: now the engine loads the object and finds it.
  ASSERT_TRUE(writeWholeFile(source.file("deep.bmp"), flatBmp(256, 4)));
  writeText(source.file("box.lws"), kBoxScene);
  writeText(source.file("final.scr"), "defscene 0 box.lws\nplaytune 0 0 tone.mp3\nloadmeta 0 0 { 0 }\n"
                                      "playscene 0 0\nstoptune 48 0\nstopdemo 0\n");
  writeText(source.file("lyrics.txt"), "0 0.5 t_small.bmp a_big.bmp 50 40 30 1 0 1 1 0 1 90 2 270\n");
  build = makeshowBuild(source.path(), out.path());
  EXPECT_EQ(build.status, 1) << build.output;
  EXPECT_NE(build.output.find("makeshow: " + dir + "/box.lwo: picture \"wide.bmp\" is a texture 512 pixels wide"),
            std::string::npos)
      << build.output;
  EXPECT_NE(build.output.find("1 problem in"), std::string::npos) << build.output;
  ASSERT_TRUE(writeWholeFile(source.file("wide.bmp"), flatBmp(256, 4)));
  build = makeshowBuild(source.path(), out.path());
  EXPECT_EQ(build.status, 0) << build.output;
}

// A script error is reported with the line that holds it, the same by the build and by the
// player, whether the script's lines end in "\n" or "\r\n" and also when the bad word ends
// its line.
TEST(ShowFolder, ScriptErrorLineAgreesBetweenBuildAndPlayer) {
  for (const char* end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
    TempDir source, out;
    writeBoxShow(source);
    std::string script;
    for (const char* line : {"; a box", "defscene 0 box.lws", "playtune 0 0 tone.mp3", "loadmeta 0 0 { 0 }", "",
                             "playscene 0 0", "bogus", "stoptune 48 0", "stopdemo 0"})
      script += std::string(line) + end;
    writeText(source.file("final.scr"), script);
    MakeshowRun build = makeshowBuild(source.path(), out.path());
    EXPECT_EQ(build.status, 1);
    EXPECT_NE(build.output.find(source.path() + "/final.scr:7: the script does not parse: unknown keyword \"bogus\""),
              std::string::npos)
        << build.output;
    // The player reads the folder's plain files as members.
    PlayerRun run = runPlayer(source, "--data . --headless --fps 10 --seconds 1");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.out.find("scene.scr: unknown keyword \"bogus\" in line #7"), std::string::npos) << run.out;
  }
}

// What the engine does not draw is said once per surface by the build, which still succeeds.
TEST(ShowFolder, BuildNotesWhatTheEngineDoesNotDraw) {
  TempDir source, out;
  writeBoxShow(source);
  Bytes extra;
  lwoSubchunk(extra, "DTEX", lwoText("Planar Image Map"));
  ASSERT_TRUE(writeWholeFile(source.file("box.lwo"), boxObject(extra)));
  MakeshowRun build = makeshowBuild(source.path(), out.path());
  ASSERT_EQ(build.status, 0) << build.output;
  size_t note = build.output.find("surface \"BoxSkin\"");
  ASSERT_NE(note, std::string::npos) << build.output;
  EXPECT_NE(build.output.find("diffuse texture", note), std::string::npos) << build.output;
  EXPECT_EQ(build.output.find("diffuse texture", build.output.find("diffuse texture") + 1), std::string::npos)
      << build.output;
}
