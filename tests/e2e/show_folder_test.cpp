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

// A cube of side 120 with a double-sided orange surface.
Bytes boxObject() {
  LwobObject o;
  for (int i = 0; i < 8; i++) o.points.push_back({i & 1 ? 60.f : -60.f, i & 2 ? 60.f : -60.f, i & 4 ? 60.f : -60.f});
  const unsigned faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto& f : faces) o.polygons.push_back({{f[0], f[1], f[2], f[3]}, 1});
  o.surfaceNames = {"BoxSkin"};
  Bytes sub;
  lwoSubchunk(sub, "COLR", {255, 140, 40, 0});
  lwoSubchunk(sub, "DIFF", lwoU16(230));
  lwoSubchunk(sub, "FLAG", lwoU16(0x100));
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

MakeshowRun makeshowBuild(const std::string& source, const std::string& out) {
  std::string log = out + ".txt";
  std::string command = std::string(ZYN_BIN_DIR) + "/makeshow build '" + source + "' '" + out + "' > '" + log + "' 2>&1";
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
  if (file.openFile(archive.c_str(), 2) == 0 && paq.setArchive(&file) == 1) {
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
