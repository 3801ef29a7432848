// Reload on save (--watch): files of the data folder rewritten while a headless show runs. A
// change that loads is taken in and the show goes on from where it was; a change that does not
// load leaves the show as it was, with the loader's message, and the run ends normally.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "e2e/capture_files.h"
#include "e2e/player_run.h"
#include "e2e/square_show.h"
#include "writers/paq_writer.h"

namespace {
// Ten minutes of script on a tune of a second and a half (the clock goes on past its end), at
// 320 x 240: a run at --fps takes far longer than the changes the tests make.
const char* const kOptions = "--data . --headless --watch --mode 320x240 --fps 30";

std::string fadeScript(uint32_t colour) {
  // A fade from the colour over twenty minutes: every frame shows nearly the full colour.
  return "defscene 0 scene.ngs\r\n"
         "playtune 0 0 a.mp3\r\n"
         "fadein 0 28800 " + std::to_string(colour) + "\r\n"
         "stoptune 14400 0\r\n"
         "stopdemo 0\r\n";
}

// Writes a file as an editor that saves in place does (the watch sees its close after writing).
void saveText(const TempDir& dir, const std::string& name, const std::string& text) { writeText(dir.file(name), text); }

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The screenshot: the colour of its pixel at the middle of the right edge (away from the
// label), and whether white text stands in the label's rows at the bottom left. colour is
// 0xffffffff while the file is not a whole screenshot of 320 x 240.
struct Screenshot {
  uint32_t colour = 0xffffffff;
  uint32_t centre = 0xffffffff;  // the pixel at the middle of the picture
  bool label = false;
};
Screenshot screenshot(const TempDir& dir) {
  std::vector<unsigned char> bmp;
  Screenshot shot;
  if (!readWholeFile(dir.file("scrnshot.bmp"), bmp) || bmp.size() != 54u + 320 * 240 * 3) return shot;
  auto pixel = [&](int x, int y) {
    size_t at = 54 + (static_cast<size_t>(239 - y) * 320 + x) * 3;
    return static_cast<uint32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16);
  };
  shot.colour = pixel(318, 120);
  shot.centre = pixel(160, 120);
  for (int y = 240 - 14; y < 240 && !shot.label; y++)
    for (int x = 0; x < 160 && !shot.label; x++) shot.label = pixel(x, y) == 0xffffff;
  return shot;
}
bool mostlyRed(uint32_t c) { return c != 0xffffffff && (c >> 16 & 0xff) > 200 && (c >> 8 & 0xff) < 40; }
bool mostlyGreen(uint32_t c) { return c != 0xffffffff && (c >> 8 & 0xff) > 200 && (c >> 16 & 0xff) < 40; }

// Screenshots every fifth frame.
void writeScreenshotKeys(const TempDir& dir) {
  std::string keys;
  for (int frame = 5; frame < 100000; frame += 5) keys += std::to_string(frame) + " P\n";
  writeText(dir.file("keys.txt"), keys);
}

void writeFadeShow(const TempDir& dir) {
  writeText(dir.file("final.scr"), fadeScript(0xff0000));
  writeText(dir.file("lyrics.txt"), "; no lyrics in this show\r\n");
  writeWholeFile(dir.file("a.mp3"), toneMp3(44100, 2, 44100 * 3 / 2));
}

// A meta-scene of one textured square, loaded for the whole show; inView: the square fills
// the middle of the picture (otherwise it draws nothing).
void writeSquareShow(const TempDir& dir, bool inView = false) {
  writeSquareObject(dir, 0x40, inView);
  writeWholeFile(dir.file("s0.ngs"), squareScene(0, inView ? 3.0f : 0));
  writeText(dir.file("final.scr"),
            "defscene 0 s0.lws\r\n"
            "loadmeta 0 0 { 0 }\r\n"
            "playtune 0 0 a.mp3\r\n"
            "playscene 0 0\r\n"
            "stoptune 14400 0\r\nstopdemo 0\r\n");
  writeText(dir.file("lyrics.txt"), "; no lyrics in this show\r\n");
  writeWholeFile(dir.file("a.mp3"), toneMp3(44100, 2, 44100 * 3 / 2));
}
}  // namespace

// The script saved with another colour: the reload is logged with the file's name, the show
// goes on from the frame it had reached (not from its start), and later frames show the new
// colour with the label of the reload (two seconds: 2000 frames at 1000 per second).
TEST(WatchE2E, ASavedScriptIsTakenInAndTheShowGoesOn) {
  TempDir dir;
  writeFadeShow(dir);
  writeScreenshotKeys(dir);
  std::string options = kOptions;
  BackgroundPlayer run(dir, options.replace(options.find("--fps 30"), 8, "--fps 1000") + " --keys keys.txt");
  ASSERT_TRUE(run.waitFor([&] {
    Screenshot shot = screenshot(dir);
    return mostlyRed(shot.colour) && !shot.label;
  })) << run.log();
  saveText(dir, "final.scr", fadeScript(0x00ff00));
  ASSERT_TRUE(run.logHas("watch: reloading after a change of final.scr\r\n")) << run.log();
  ASSERT_TRUE(run.waitFor([&] {
    Screenshot shot = screenshot(dir);
    return mostlyGreen(shot.colour) && shot.label;
  })) << run.log();
  EXPECT_EQ(run.finish(), 0) << readText(dir.file("err.txt"));
  std::string log = run.log();
  size_t reload = log.find("exemain: reloading the show, going on at frame ");
  ASSERT_NE(reload, std::string::npos) << log;
  long resume = std::stol(log.substr(reload + 47));
  EXPECT_GT(resume, 5);
  EXPECT_NE(log.find("exemain: the show starts at frame " + std::to_string(resume), reload), std::string::npos);
  // The script was read twice (the start and the reload); the tune ran once before the reload
  // and once after.
  EXPECT_EQ(occurrences(log, "(playtune)"), 2u) << log;
}

// A meta-scene's picture and the lyric list saved while the scene plays: each is read again in
// place (the meta-scene that read the picture loads again, the lyric list is read again) and
// the show goes on without starting over; a save of the same bytes changes nothing; files the
// show never read (here, one written beside them) are not looked at.
TEST(WatchE2E, ASavedPictureReloadsTheMetaSceneInPlace) {
  TempDir dir;
  writeSquareShow(dir);
  BackgroundPlayer run(dir, kOptions);
  ASSERT_TRUE(run.logHas("(playscene)")) << run.log();
  writeText(dir.file("notes.txt"), "not part of the show\n");
  writeWholeFile(dir.file("pic.bmp"), greyPicture(0xc0));
  ASSERT_TRUE(run.logHas("watch: reloading after a change of pic.bmp\r\n")) << readText(dir.file("err.txt"));
  ASSERT_TRUE(run.logHas("exemain: loading metascene no. 0 again\r\n")) << run.log();
  saveText(dir, "lyrics.txt", "; still no lyrics\r\n");
  ASSERT_TRUE(run.logHas("watch: reloading after a change of lyrics.txt\r\n")) << run.log();
  ASSERT_TRUE(run.logHas("exemain: reading the lyric list again\r\n")) << run.log();
  writeWholeFile(dir.file("pic.bmp"), greyPicture(0xc0));
  ASSERT_TRUE(run.logHas("watch: reloading after a change of pic.bmp\r\n", 2)) << run.log();
  ASSERT_TRUE(run.logHas("exemain: reloaded in place", 3)) << run.log();
  EXPECT_EQ(run.finish(), 0) << readText(dir.file("err.txt"));
  std::string log = run.log();
  EXPECT_EQ(log.find("notes.txt"), std::string::npos);
  EXPECT_EQ(occurrences(log, "loading metascene no. 0 ..."), 1u) << log;
  EXPECT_EQ(occurrences(log, "exemain: loading metascene no. 0 again"), 1u) << log;
  EXPECT_EQ(occurrences(log, "exemain: reading the lyric list again"), 1u) << log;
  EXPECT_EQ(log.find("reloading the show"), std::string::npos) << log;
  EXPECT_EQ(occurrences(log, "paq: opening pic.bmp from file"), 2u) << log;
}

// The square show's files packed into demo.paq, rebuilt while it plays (a build moves the new
// archive in): with only the picture changed the members' comparison names the picture alone and
// its meta-scene loads again in place; with the script changed the show starts over at its time.
TEST(WatchE2E, ARebuiltArchiveReloadsWhatChangedInIt) {
  TempDir dir;
  writeSquareShow(dir);
  std::vector<PaqMemberSource> members;
  for (const char* name : {"final.scr", "lyrics.txt", "pic.bmp", "square.lwo", "s0.ngs"}) {
    PaqMemberSource member{name, {}};
    ASSERT_TRUE(readWholeFile(dir.file(name), member.data));
    std::remove(dir.file(name).c_str());
    members.push_back(member);
  }
  auto build = [&] {
    std::string error;
    ASSERT_TRUE(writePaqArchive(dir.file("new.paq"), members, false, &error)) << error;
    ASSERT_EQ(std::rename(dir.file("new.paq").c_str(), dir.file("demo.paq").c_str()), 0);
  };
  build();
  BackgroundPlayer run(dir, kOptions);
  ASSERT_TRUE(run.logHas("(playscene)")) << run.log();
  members[2].data = greyPicture(0xc0);
  build();
  ASSERT_TRUE(run.logHas("watch: reloading after a change of demo.paq\r\n")) << run.log();
  ASSERT_TRUE(run.logHas("exemain: reloaded in place")) << run.log();
  std::string script(members[0].data.begin(), members[0].data.end());
  script.replace(script.find("stoptune 14400"), 14, "stoptune 14300");
  members[0].data.assign(script.begin(), script.end());
  build();
  ASSERT_TRUE(run.logHas("watch: reloading after a change of demo.paq\r\n", 2)) << run.log();
  ASSERT_TRUE(run.logHas("exemain: reloading the show, going on at frame ")) << run.log();
  EXPECT_EQ(run.finish(), 0) << readText(dir.file("err.txt"));
  std::string log = run.log();
  EXPECT_EQ(occurrences(log, "exemain: loading metascene no. 0 again"), 1u) << log;
  EXPECT_EQ(occurrences(log, "exemain: reading the lyric list again"), 0u) << log;
  EXPECT_EQ(occurrences(log, "exemain: reloading the show"), 1u) << log;
}

// The picture of a square that fills the middle of the picture saved while it shows: the frames
// from the reload on draw the new picture, and the label comes with the first of them (no frame
// with the label shows the old picture).
TEST(WatchE2E, ASavedPictureIsDrawnFromTheNextFrameWithTheLabel) {
  TempDir dir;
  writeSquareShow(dir, true);
  writeScreenshotKeys(dir);
  std::string options = kOptions;
  BackgroundPlayer run(dir, options.replace(options.find("--fps 30"), 8, "--fps 1000") + " --keys keys.txt");
  uint32_t old = 0xffffffff;
  ASSERT_TRUE(run.waitFor([&] {
    Screenshot shot = screenshot(dir);
    old = shot.centre;
    return old != 0xffffffff && old != 0 && !shot.label;
  })) << run.log();
  writeWholeFile(dir.file("pic.bmp"), greyPicture(0xc0));
  bool oldWithLabel = false;
  uint32_t fresh = 0xffffffff;
  ASSERT_TRUE(run.waitFor([&] {
    Screenshot shot = screenshot(dir);
    if (shot.label && shot.centre == old) oldWithLabel = true;
    fresh = shot.centre;
    return shot.label && shot.centre != old;
  })) << run.log();
  EXPECT_FALSE(oldWithLabel);
  // The new grey is three times the old: every channel brighter.
  for (int shift : {0, 8, 16}) EXPECT_GT(fresh >> shift & 0xff, old >> shift & 0xff) << std::hex << old << " " << fresh;
  EXPECT_EQ(run.finish(), 0) << readText(dir.file("err.txt"));
  EXPECT_NE(run.log().find("exemain: loading metascene no. 0 again"), std::string::npos) << run.log();
}

// Broken files (a scene that is not a scene, a script with an unknown keyword, a demo.paq that
// is not an archive): each is refused with the loader's message in the log and on
// standard error, the show goes on with what it had (nothing loaded again), and a good save
// afterwards is taken in. The run ends with status 0.
TEST(WatchE2E, ABrokenFileKeepsTheOldContent) {
  TempDir dir;
  writeSquareShow(dir);
  BackgroundPlayer run(dir, kOptions);
  ASSERT_TRUE(run.logHas("(playscene)")) << run.log();
  const Bytes goodScene = squareScene(0);
  writeText(dir.file("s0.ngs"), "this is not a scene");
  ASSERT_TRUE(run.logHas("watch: s0.ngs not taken, the show goes on as it was: ")) << run.log();
  std::string script = readText(dir.file("final.scr"));
  saveText(dir, "final.scr", script + "bogus 1\r\n");
  ASSERT_TRUE(run.logHas("watch: final.scr not taken, the show goes on as it was: ")) << run.log();
  // An archive moved in (as a build does) is a save too; one that is not an archive is named.
  writeText(dir.file("new.paq"), "not an archive");
  std::rename(dir.file("new.paq").c_str(), dir.file("demo.paq").c_str());
  ASSERT_TRUE(run.logHas("watch: demo.paq not taken, the show goes on as it was: paq::setArchive: ERROR")) << run.log();
  std::remove(dir.file("demo.paq").c_str());
  writeWholeFile(dir.file("s0.ngs"), goodScene);
  saveText(dir, "final.scr", script);
  ASSERT_TRUE(run.logHas("watch: reloading after a change of ")) << run.log();
  // The files are back as the show read them: the reload takes them without reading anything
  // again.
  ASSERT_TRUE(run.logHas("exemain: reloaded in place")) << run.log();
  EXPECT_EQ(run.finish(), 0) << readText(dir.file("err.txt"));
  std::string log = run.log();
  EXPECT_EQ(occurrences(log, "loading metascene no. 0 ..."), 1u) << log;
  EXPECT_EQ(log.find("loading metascene no. 0 again"), std::string::npos) << log;
  std::string err = readText(dir.file("err.txt"));
  EXPECT_NE(err.find("lumivora: s0.ngs not taken: "), std::string::npos) << err;
  EXPECT_NE(err.find("lumivora: final.scr not taken: "), std::string::npos) << err;
  EXPECT_EQ(log.find("maximum alloc'ed mem.: "), log.rfind("maximum alloc'ed mem.: ")) << "one ending";
}

// Without --watch a saved file changes nothing; --watch refuses a capture.
TEST(WatchE2E, WithoutWatchNothingIsReloadedAndCapturesAreRefused) {
  TempDir dir;
  writeFadeShow(dir);
  std::string options = kOptions;
  BackgroundPlayer run(dir, options.replace(options.find("--watch"), 7, "--no-vsync"));
  ASSERT_TRUE(run.logHas("(fadein)")) << run.log();
  saveText(dir, "final.scr", fadeScript(0x00ff00));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.log().find("reloading"), std::string::npos);
  PlayerRun refused = runPlayer(dir, std::string(kOptions) + " --capture cap");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--watch cannot be used with: --capture"), std::string::npos) << refused.err;
}

// Fifty quick saves of the script, each rewriting the file in place (a reader in between sees
// it empty or half written): the show never ends because of a save, and it goes on with the
// last one's content.
TEST(WatchE2E, QuickSavesNeverEndTheShow) {
  TempDir dir;
  writeFadeShow(dir);
  writeScreenshotKeys(dir);
  BackgroundPlayer run(dir, std::string(kOptions) + " --keys keys.txt");
  ASSERT_TRUE(run.logHas("(fadein)")) << run.log();
  // A long script, so that a save takes several writes.
  std::string padding;
  for (int i = 0; i < 4000; i++) padding += "; a comment line that makes the script longer than one write\r\n";
  for (int save = 0; save < 50; save++) {
    std::string text = fadeScript(save % 2 ? 0x00ff00 : 0xff0000) + padding;
    FILE* f = std::fopen(dir.file("final.scr").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (size_t at = 0; at < text.size(); at += 4096) {
      std::fwrite(text.data() + at, 1, std::min<size_t>(4096, text.size() - at), f);
      std::fflush(f);
    }
    std::fclose(f);
    std::this_thread::sleep_for(std::chrono::milliseconds(save % 5));
  }
  // The last save (green) is taken in, and the show goes on.
  ASSERT_TRUE(run.waitFor([&] { return mostlyGreen(screenshot(dir).colour); })) << run.log();
  EXPECT_EQ(run.finish(), 0) << readText(dir.file("err.txt"));
  EXPECT_EQ(run.log().find("could not reload the show"), std::string::npos) << run.log();
}
