// The player as a whole: small shows made by the test (script, lyric list, a tune written by
// the MP3 writer) run headless with a deterministic clock, in a real window under Xvfb, and
// with the failures that end the process.
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/player_run.h"
#include "e2e/square_show.h"
#include "writers/mp3_writer.h"

namespace {
// A show of plain files in the data folder: a tune of three seconds, a fade in from white,
// a black screen at 0.5 s, the tune stopped at 2 s, the end.
void writeShow(const TempDir& dir) {
  writeText(dir.file("final.scr"),
            "defscene 0 scene.ngs\r\n"
            "playtune 0 0 tune.mp3\r\n"
            "fadein 0 24 16777215\r\n"
            "blackscreen 12\r\n"
            "stoptune 48 0\r\n"
            "stopdemo 0\r\n");
  writeText(dir.file("lyrics.txt"), "; no lyrics in this show\r\n");
  ASSERT_TRUE(writeMp3File(dir.file("tune.mp3"), synthTone(44100, 2, 44100 * 3, 440, 660, 8000), 128));
}

uint32_t bmpPixel(const std::vector<unsigned char>& bmp, int x, int yFromTop, int width, int height) {
  size_t at = 54 + (static_cast<size_t>(height - 1 - yFromTop) * width + x) * 3;
  return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16;
}
}  // namespace

TEST(PlayerE2E, HeadlessDeterministicShowWithCaptureAndKeys) {
  TempDir dir;
  writeShow(dir);
  writeText(dir.file("keys.txt"), "20 P\n");
  PlayerRun run = runPlayer(dir, "--data . --headless --fps 30 --capture cap --keys keys.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string log = readText(dir.file("log.txt"));
  const char* lines[] = {"memory after event 0 (playtune) : ", "memory after event 1 (fadein) : ",
                         "memory after event 2 (blackscreen) : ", "memory after event 3 (stoptune) : ",
                         "memory after event 4 (stopdemo) : ", "vidCloseScreen: Closing\r\n",
                         "maximum alloc'ed mem.: ", "zynClose: Closing sound and video devices\r\n"};
  size_t at = 0;
  for (const char* line : lines) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found;
  }
  // About two seconds at 30 frames per second, and the music track.
  int frames = 0;
  while (std::ifstream(dir.file("cap/frame_" + std::string(6 - std::to_string(frames).size(), '0') +
                                std::to_string(frames) + ".png")))
    frames++;
  EXPECT_GE(frames, 55);
  EXPECT_LE(frames, 70);
  EXPECT_GT(readText(dir.file("cap/audio.wav")).size(), 44u + 44100 * 4);
  EXPECT_NE(run.err.find("capture: "), std::string::npos) << "the progress line";
  // The screenshot of frame 20 (0.67 s: after the black screen, half way through the fade in).
  std::vector<unsigned char> shot;
  ASSERT_TRUE(readWholeFile(dir.file("scrnshot.bmp"), shot));
  ASSERT_EQ(shot.size(), 589878u);
  uint32_t grey = bmpPixel(shot, 100, 100, 512, 384);
  EXPECT_EQ(grey & 255, (grey >> 8) & 255);
  EXPECT_GT(grey & 255, 0x20u);
  EXPECT_LT(grey & 255, 0xE0u);
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The timeline restarts while its tune plays, at the end of the table and at "stopdemo" with
// "Loop Demo": event 0 starts the tune again at once, so the one-second script runs every
// second (4.5 seconds of show: four or five runs, not one).
TEST(PlayerE2E, TimelineRestartsEverySecondWhileTheTunePlays) {
  struct Case {
    const char* last;
    const char* options;
  } cases[] = {{"continuescene 24 0\r\n", ""}, {"stopdemo 24\r\n", " --loop"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    TempDir dir;
    writeShow(dir);
    writeText(dir.file("final.scr"),
              std::string("defscene 0 scene.ngs\r\nplaytune 0 0 tune.mp3\r\nplayscene 0 0\r\n") + c.last);
    PlayerRun run = runPlayer(dir, std::string("--data . --headless --fps 10 --frames 45") + c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string log = readText(dir.file("log.txt"));
    int runs = occurrences(log, "memory after event 0 (playtune)");
    EXPECT_GE(runs, 4) << log;
    EXPECT_LE(runs, 5) << log;
    EXPECT_EQ(occurrences(log, "memory after event 2 "), runs - 1);
    EXPECT_EQ(log.find("tune did not start in time"), std::string::npos);
  }
}

TEST(PlayerE2E, FrameLimitEndsTheShowQuietly) {
  TempDir dir;
  writeShow(dir);
  PlayerRun run = runPlayer(dir, "--data . --headless --fps 60 --frames 10");
  EXPECT_EQ(run.status, 0) << run.err;
  std::string log = readText(dir.file("log.txt"));
  EXPECT_NE(log.find("zynClose: Closing sound and video devices\r\n"), std::string::npos);
  EXPECT_EQ(log.find("memory after event 4 (stopdemo)"), std::string::npos) << "ended before the script's end";
}

TEST(PlayerE2E, MissingMemberEndsWithStatus6) {
  TempDir dir;
  writeShow(dir);
  writeText(dir.file("final.scr"), "defscene 0 scene.ngs\r\nplaytune 0 0 missing.mp3\r\nstopdemo 24\r\n");
  PlayerRun run = runPlayer(dir, "--data . --headless --fps 30");
  EXPECT_EQ(run.status, 6);
  EXPECT_NE(run.err.find("ZYN terminated - file \"missing.mp3\" not found"), std::string::npos) << run.err;
}

TEST(PlayerE2E, ScriptErrorEndsWith255AndTheConsoleMessage) {
  TempDir dir;
  writeShow(dir);
  writeText(dir.file("final.scr"), "defscene 0 scene.ngs\r\nplaytune 0 0 tune.mp3\r\nbogus 1\r\n");
  PlayerRun run = runPlayer(dir, "--data . --headless");
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.out.find("scene.scr: unknown keyword \"bogus\" in line #"), std::string::npos) << run.out;
}

TEST(PlayerE2E, OptionsUsageVersion) {
  TempDir dir;
  EXPECT_EQ(runPlayer(dir, "--no-such-option").status, 2);
  PlayerRun help = runPlayer(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: lumivora"), std::string::npos);
  PlayerRun version = runPlayer(dir, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("lumivora"), std::string::npos);
  EXPECT_EQ(runPlayer(dir, "--keys no-such-file --headless").status, 2);
  PlayerRun folder = runPlayer(dir, "--keys . --headless");
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.err.find("keys: cannot read"), std::string::npos) << folder.err;
}

TEST(PlayerE2E, RealWindowUnderXvfb) {
  if (!haveProgram("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  TempDir dir;
  writeShow(dir);
  PlayerRun run = runPlayer(dir, "--data . --window --no-setup --no-vsync --seconds 1.5",
                      "SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy xvfb-run -a");
  EXPECT_EQ(run.status, 0) << run.err;
  std::string log = readText(dir.file("log.txt"));
  EXPECT_NE(log.find("vidOpenScreen: opening\r\n"), std::string::npos);
  EXPECT_NE(log.find("memory after event 0 (playtune)"), std::string::npos);
}

TEST(PlayerE2E, EscapeKeyEndsTheLoopTheUsualWay) {
  TempDir dir;
  writeShow(dir);
  writeText(dir.file("keys.txt"), "10 Escape\n");
  PlayerRun run = runPlayer(dir, "--data . --headless --fps 30 --keys keys.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  std::string log = readText(dir.file("log.txt"));
  EXPECT_EQ(log.find("memory after event 3 (stoptune)"), std::string::npos);
  EXPECT_NE(log.find("maximum alloc'ed mem.: "), std::string::npos);
  EXPECT_NE(log.find("zynClose: Closing sound and video devices\r\n"), std::string::npos);
}

TEST(PlayerE2E, TerminationSignalEndsTheShowWithStatus0) {
  TempDir dir;
  writeShow(dir);
  // The null device keeps real time: the show would run two seconds; SIGTERM ends it sooner.
  BackgroundPlayer run(dir, "--data . --headless");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  int status = run.finish(SIGTERM);
  ASSERT_NE(status, -1) << "ended by signal " << run.endSignal();
  EXPECT_EQ(status, 0) << readText(dir.file("err.txt"));
  std::string log = readText(dir.file("log.txt"));
  EXPECT_NE(log.find("pollClose: killing output thread\r\n"), std::string::npos);
  EXPECT_NE(log.find("zynClose: Closing sound and video devices\r\n"), std::string::npos);
  EXPECT_EQ(log.find("memory after event 4 (stopdemo)"), std::string::npos);
}

TEST(PlayerE2E, MetaSceneOfTwoScenesLoadsPlaysAndFrees) {
  TempDir dir;
  writeShow(dir);
  writeSquareObject(dir, 0x40);
  writeWholeFile(dir.file("s0.ngs"), squareScene(0));
  writeWholeFile(dir.file("s1.ngs"), squareScene(10));
  writeText(dir.file("final.scr"),
            "defscene 0 s0.lws\r\ndefscene 1 s1.lws\r\n"
            "loadmeta 0 0 { 0 1 }\r\n"
            "playtune 0 0 tune.mp3\r\n"
            "playscene 0 0\r\nplayscene 12 1\r\nstopscene 24 0\r\nfreemeta 36 0\r\n"
            "stoptune 48 0\r\nstopdemo 0\r\n");
  PlayerRun run = runPlayer(dir, "--data . --headless --fps 24");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  std::string log = readText(dir.file("log.txt"));
  const char* lines[] = {"loading metascene no. 0 ...\r\n",     "alloc'ed mem before loading: ",
                         "memory after event 0 (loadmeta) : ",  "memory after event 1 (playtune) : ",
                         "memory after event 2 (playscene) : ", "memory after event 3 (playscene) : ",
                         "memory after event 4 (stopscene) : ", "memory after event 5 (freemeta) : ",
                         "memory after event 6 (stoptune) : ",  "memory after event 7 (stopdemo) : ",
                         "total vertices       : 4\r\n",        "total faces          : 2\r\n"};
  size_t at = 0;
  for (const char* line : lines) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found;
  }
  EXPECT_EQ(log.find("was not loaded"), std::string::npos) << log;
}

// A member that fails to load during the show (an empty object, a damaged scene, META file or
// visibility file, a tune that cannot be played) ends the show with status 7 and a message on
// standard error that names it, after the loop's console line; never with status 0.
TEST(PlayerE2E, AMemberThatFailsToLoadDuringTheShowEndsWithStatus7) {
  struct Case {
    const char* name;
    void (*damage)(const TempDir& dir);
    const char* named;  // in the message on standard error
    const char* console;
  } cases[] = {
      {"an empty object", [](const TempDir& d) { writeText(d.file("square.lwo"), ""); }, "square.lwo",
       "could not load scene ..."},
      {"a damaged scene",
       [](const TempDir& d) {
         Bytes scene = squareScene(0);
         scene.resize(scene.size() / 2);
         writeWholeFile(d.file("s0.ngs"), scene);
       },
       "s0.ngs", "could not load scene ..."},
      {"a damaged META file",
       [](const TempDir& d) {
         writeText(d.file("final.scr"), "defscene 0 s0.lws\r\ndefmeta 0 group.met\r\nloadmeta 0 0 { 0 }\r\n"
                                        "playtune 0 0 tune.mp3\r\nplayscene 0 0\r\nstoptune 48 0\r\nstopdemo 0\r\n");
         writeWholeFile(d.file("group.met"), Bytes{'M', 'E', 'T', 'A', 200, 0, 0, 0, 1, 2});
       },
       "group.met", "could not load scene ..."},
      {"a damaged visibility file", [](const TempDir& d) { writeWholeFile(d.file("s0.dat"), Bytes{9, 0, 0, 0, 1}); },
       "s0", "could not load scene ..."},
      {"a tune that cannot be played", [](const TempDir& d) { writeText(d.file("tune.mp3"), std::string(4000, 'x')); },
       "tune.mp3", "could not load/play tune"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeShow(dir);
    writeSquareObject(dir, 0x40);
    writeWholeFile(dir.file("s0.ngs"), squareScene(0));
    writeText(dir.file("final.scr"), "defscene 0 s0.lws\r\nloadmeta 0 0 { 0 }\r\nplaytune 0 0 tune.mp3\r\n"
                                     "playscene 0 0\r\nstoptune 48 0\r\nstopdemo 0\r\n");
    c.damage(dir);
    PlayerRun run = runPlayer(dir, "--data . --headless --fps 24");
    EXPECT_EQ(run.status, 7) << run.err << run.out;
    EXPECT_NE(run.out.find(c.console), std::string::npos) << run.out;
    size_t at = run.err.find("ZYN terminated - ");
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.named, at), std::string::npos) << run.err;
    EXPECT_NE(readText(dir.file("log.txt")).find("zynClose: Closing sound and video devices"), std::string::npos);
  }
}

// A log (ZYNOUT) or a screenshot that cannot be written is said once on standard error, with
// the file and the reason; the show goes on and ends as usual.
TEST(PlayerE2E, ALogOrScreenshotThatCannotBeWrittenIsSaidOnce) {
  struct Case {
    const char* name;
    std::string (*prepare)(const TempDir& dir);  // the environment of the run
    const char* said;
  } cases[] = {
      {"a log on a full disk", [](const TempDir&) { return std::string("ZYNOUT=/dev/full"); },
       "log: cannot write \"/dev/full\" (ZYNOUT): No space left on device"},
      {"a log in a missing folder", [](const TempDir& d) { return "ZYNOUT='" + d.file("missing/log.txt") + "'"; },
       "/missing/log.txt\" (ZYNOUT): No such file or directory"},
      {"a screenshot on a full disk",
       [](const TempDir& d) {
         symlink("/dev/full", d.file("scrnshot.bmp").c_str());
         return std::string();
       },
       "cannot write the screenshot \"scrnshot.bmp\": No space left on device"},
      {"a screenshot where a folder is",
       [](const TempDir& d) {
         std::filesystem::create_directory(d.file("scrnshot.bmp"));
         return std::string();
       },
       "cannot write the screenshot \"scrnshot.bmp\": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeShow(dir);
    writeText(dir.file("keys.txt"), "5 P\n10 P\n");
    PlayerRun run = runPlayer(dir, "--data . --headless --fps 30 --frames 15 --keys keys.txt", c.prepare(dir));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(occurrences(run.err, c.said), 1) << run.err;
    EXPECT_EQ(occurrences(run.err, "cannot write"), 1) << run.err;
  }
}

// Under an address-space limit the system refuses most of 64 drawing threads: the player
// draws with those it could start, says so once, and ends as usual (no abort).
TEST(PlayerE2E, DrawingThreadsThatCannotBeStartedAreLeftOut) {
#ifdef ZYN_NO_INTERPOSE
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
#endif
  if (!haveProgram("prlimit")) GTEST_SKIP() << "prlimit is not installed";
  TempDir dir;
  writeShow(dir);
  PlayerRun run = runPlayer(dir, "--data . --headless --fps 10 --frames 5 --threads 64", "prlimit --as=200000000");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(occurrences(run.err, "drawing threads could be started"), 1) << run.err;
  EXPECT_NE(readText(dir.file("log.txt")).find("renderer: only "), std::string::npos);
}

// A video file is encoded by ffmpeg with the music; without ffmpeg on PATH the player says so
// and fails instead of running the show without its capture.
TEST(PlayerE2E, VideoCaptureNeedsFfmpeg) {
  TempDir dir;
  writeShow(dir);
  PlayerRun without = runPlayer(dir, "--data . --headless --frames 5 --capture show.mp4", "PATH=/nonexistent");
  EXPECT_EQ(without.status, 8);
  EXPECT_NE(without.err.find("needs ffmpeg, which was not found on PATH"), std::string::npos) << without.err;
  if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  PlayerRun with = runPlayer(dir, "--data . --headless --fps 30 --frames 30 --capture show.mp4");
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_GT(std::filesystem::file_size(dir.file("show.mp4")), 1000u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("show.mp4.video.mkv")));  // temporary files removed
}
