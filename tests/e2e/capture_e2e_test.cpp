// Captures of whole runs: every tune's first sample at the frame that shows its clock 0, runs of
// exactly the frames asked for, captures that cannot be written, captures ended early, and
// console text to a closed pipe.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/effects.h"
#include "e2e/capture_files.h"
#include "e2e/player_run.h"
#include "sound/sound_test_util.h"
#include "writers/mp3_writer.h"

namespace {
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

// One pixel of a PNG frame as 0xRRGGBB.
uint32_t pngPixel(const std::string& path, int x, int y) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return 0xFFFFFFFFu;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return 0xFFFFFFFFu;
  const unsigned char* p = pixels.data() + (static_cast<size_t>(y) * image.width + x) * 3;
  return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
}

// The picture of a fade from colour at clock 0 over a black frame.
uint32_t fadeStart(uint32_t colour) {
  uint32_t pixel = 0;
  fadeToColourScalar(&pixel, 1, 255, colour);
  return pixel & 0xFFFFFF;
}

enum When { kBeforeTheShow, kMidRun, kAtTheEnd };

// A stand-in for ffmpeg on PATH: a shell script with the given body.
std::string fakeFfmpeg(const TempDir& dir, const std::string& body) {
  std::filesystem::create_directories(dir.file("bin"));
  writeText(dir.file("bin/ffmpeg"), "#!/bin/sh\n" + body + "\n");
  chmod(dir.file("bin/ffmpeg").c_str(), 0755);
  return "PATH='" + dir.file("bin") + ":/usr/bin:/bin'";
}
}  // namespace

// Each tune's first sample sits in the track at the frame that shows the tune's clock 0, and
// from there the track is the tune as decoded (the 22050 Hz mono tune doubled and interpolated),
// sample for sample; before each tune the track is silent, and it lasts as long as the frames.
TEST(CaptureE2E, EveryTuneStartsOnTheFrameOfItsClockZero) {
  std::vector<int16_t> a, b;
  for (int fps : {10, 7, 2}) {
    SCOPED_TRACE("--fps " + std::to_string(fps));
    TempDir dir;
    writeTwoTuneShow(dir);
    if (a.empty()) {
      a = decodeAll(fileBytes(dir.file("a.mp3")), 2);
      b = decodeAll(fileBytes(dir.file("b.mp3")), 1);
    }
    PlayerRun run = runPlayer(dir, "--data . --headless --fps " + std::to_string(fps) + " --capture cap");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string cap = dir.file("cap");
    int frames = countFrames(cap);
    ASSERT_GT(frames, 4);
    int red = -1, blue = -1;
    for (int k = 0; k < frames && blue < 0; k++) {
      uint32_t p = pngPixel(cap + "/" + frameName(k), 100, 100);
      if (red < 0 && (p & 0xFF0000)) red = k;
      if (red >= 0 && !(p & 0xFF0000) && (p & 0xFF)) blue = k;
    }
    ASSERT_GE(red, 1);
    ASSERT_GT(blue, red + 1);
    EXPECT_EQ(pngPixel(cap + "/" + frameName(red), 100, 100), fadeStart(kRed)) << "frame " << red;
    EXPECT_EQ(pngPixel(cap + "/" + frameName(blue), 100, 100), fadeStart(kBlue)) << "frame " << blue;
    EXPECT_EQ(pngPixel(cap + "/" + frameName(blue - 1), 100, 100), 0u) << "the frame of stoptune";

    std::vector<int16_t> track = trackOf(cap);
    ASSERT_EQ(static_cast<int64_t>(track.size()), 2 * trackFramesOf(frames, fps));
    const int64_t atA = trackFramesOf(red, fps), atB = trackFramesOf(blue, fps);
    for (int64_t i = 0; i < 2 * atA; i++) ASSERT_EQ(track[i], 0) << "before the first tune, at " << i / 2;
    // The first tune at full level up to the frame of its "stoptune".
    const int64_t lengthA = trackFramesOf(blue - 1, fps) - atA;
    ASSERT_LE(static_cast<size_t>(2 * lengthA), a.size());
    for (int64_t i = 0; i < 2 * lengthA; i++) ASSERT_EQ(track[2 * atA + i], a[i]) << "first tune, frame " << i / 2;
    // The second: one second of it, each of its samples on an even track frame.
    for (int64_t i = 0; i < 22050; i++) {
      ASSERT_EQ(track[2 * (atB + 2 * i)], b[i]) << "second tune, frame " << i;
      ASSERT_EQ(track[2 * (atB + 2 * i) + 1], b[i]) << "second tune, frame " << i;
    }
  }
}

// A run presents exactly the frames asked for, and the track is as long as they are.
TEST(CaptureE2E, FramesAndSecondsPresentExactlyThatMany) {
  struct Case {
    const char* options;
    int frames;
  } cases[] = {{"--fps 10 --frames 7", 7}, {"--fps 10 --frames 1", 1}, {"--fps 10 --seconds 0.5", 5},
               {"--fps 4 --seconds 1.1", 5}, {"--fps 7 --seconds 3", 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    TempDir dir;
    writeTwoTuneShow(dir, 120);
    PlayerRun run = runPlayer(dir, std::string("--data . --headless --capture cap ") + c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(countFrames(dir.file("cap")), c.frames);
    int fps = std::atoi(std::strstr(c.options, "--fps ") + 6);
    EXPECT_EQ(static_cast<int64_t>(trackOf(dir.file("cap")).size()), 2 * trackFramesOf(c.frames, fps));
    std::string log = readText(dir.file("log.txt"));
    EXPECT_NE(log.find("zynClose: Closing sound and video devices"), std::string::npos);
  }
}

// No frames is no run: --frames 0 and --seconds 0 are usage errors (status 2), and nothing is
// captured.
TEST(CaptureE2E, ZeroFramesOrSecondsIsAUsageError) {
  for (const char* bad : {"--frames 0", "--seconds 0", "--seconds 0.0", "--frames -1"}) {
    SCOPED_TRACE(bad);
    TempDir dir;
    writeTwoTuneShow(dir);
    PlayerRun run = runPlayer(dir, std::string("--data . --headless --fps 10 --capture cap ") + bad);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(std::string(bad).substr(0, 8)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: lumivora"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("cap")));
  }
}

// A folder holds one capture: a shorter capture into a folder that held a longer one replaces
// its frames and track, the earlier frames beyond it go, and files that are not the capture's
// stay.
TEST(CaptureE2E, ACaptureFolderHoldsOnlyThatCapture) {
  TempDir dir;
  writeTwoTuneShow(dir, 120);
  ASSERT_EQ(runPlayer(dir, "--data . --headless --fps 10 --frames 30 --capture cap").status, 0);
  ASSERT_EQ(countFrames(dir.file("cap")), 30);
  writeText(dir.file("cap/notes.txt"), "mine");
  writeText(dir.file("cap/frame_7.png"), "not a frame name of the capture");
  PlayerRun run = runPlayer(dir, "--data . --headless --fps 10 --frames 10 --capture cap");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(countFrames(dir.file("cap")), 10);
  EXPECT_FALSE(std::filesystem::exists(dir.file("cap/" + frameName(29))));
  EXPECT_EQ(static_cast<int64_t>(trackOf(dir.file("cap")).size()), 2 * trackFramesOf(10, 10));
  EXPECT_EQ(readText(dir.file("cap/notes.txt")), "mine");
  EXPECT_TRUE(std::filesystem::exists(dir.file("cap/frame_7.png")));
}

// A disk that fills in the middle of a frame (here a file size limit, which cuts the first
// frame's PNG): the capture fails with status 8 naming the frame, and the part written is
// removed, not left as a truncated picture.
TEST(CaptureE2E, AFrameCutByAFullDiskIsRemoved) {
  if (!haveProgram("prlimit")) GTEST_SKIP() << "prlimit is not installed";
  TempDir dir;
  writeTwoTuneShow(dir);
  // A write beyond the limit then fails with EFBIG instead of ending the player.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  PlayerRun run = runPlayer(dir, "--data . --headless --fps 10 --mode 1600x1200 --capture cap", "prlimit --fsize=20000");
  signal(SIGXFSZ, previous);
  EXPECT_EQ(run.status, 8) << run.err;
  EXPECT_NE(run.err.find("\"cap/frame_000000.png\": File too large"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("cap/frame_000000.png")));
}

// A .wav capture is the sound track alone, the same bytes as a folder capture's audio.wav; a
// name of a file kind the capture does not write is a usage error, not a folder of that name.
TEST(CaptureE2E, AWavCaptureIsTheTrackAlone) {
  TempDir dir;
  writeTwoTuneShow(dir);
  PlayerRun folder = runPlayer(dir, "--data . --headless --fps 10 --capture cap");
  ASSERT_EQ(folder.status, 0) << folder.err;
  PlayerRun wav = runPlayer(dir, "--data . --headless --fps 10 --capture track.wav");
  ASSERT_EQ(wav.status, 0) << wav.err;
  ASSERT_TRUE(std::filesystem::is_regular_file(dir.file("track.wav")));
  EXPECT_EQ(fileBytes(dir.file("track.wav")), fileBytes(dir.file("cap/audio.wav")));
  for (const char* name : {"show.avi", "tune.mp3", "still.png"}) {
    SCOPED_TRACE(name);
    PlayerRun run = runPlayer(dir, std::string("--data . --headless --fps 10 --capture ") + name);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(std::string("a .wav sound track, not: ") + name), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file(name)));
  }
}

// A capture that cannot be written ends with status 8 and one message naming the file and the
// reason, before the show or, mid-run, through the quit (the devices closed in order); never
// with status 0 or by SIGPIPE.
TEST(CaptureE2E, ACaptureThatCannotBeWrittenFailsWithStatus8) {
  struct Case {
    const char* name;
    const char* capture;
    std::string (*prepare)(const TempDir& dir);  // returns the environment of the run
    const char* file;                             // named in the message
    const char* reason;
    When when;
  } cases[] = {
      {"missing parent folder", "missing/cap", [](const TempDir&) { return std::string(); }, "missing/cap",
       "No such file or directory", kBeforeTheShow},
      {"a file where the folder goes", "plain", [](const TempDir& d) { writeText(d.file("plain"), "x"); return std::string(); },
       "plain", "not a folder", kBeforeTheShow},
      {"audio on a full disk", "cap",
       [](const TempDir& d) {
         mkdir(d.file("cap").c_str(), 0777);
         symlink("/dev/full", d.file("cap/audio.wav").c_str());
         return std::string();
       },
       "cap/audio.wav", "No space left on device", kBeforeTheShow},
      {"a frame on a full disk", "cap",
       [](const TempDir& d) {
         mkdir(d.file("cap").c_str(), 0777);
         symlink("/dev/full", d.file("cap/frame_000003.png").c_str());
         return std::string();
       },
       "cap/frame_000003.png", "No space left on device", kMidRun},
      {"video in a missing folder", "missing/show.mp4", [](const TempDir& d) { return fakeFfmpeg(d, "cat > /dev/null"); },
       "missing/show.mp4", "No such file or directory", kBeforeTheShow},
      {"ffmpeg ends at once", "show.mp4", [](const TempDir& d) { return fakeFfmpeg(d, "exit 1"); }, "show.mp4",
       "ffmpeg ended with status 1", kMidRun},
      {"ffmpeg dies mid-run", "show.mp4", [](const TempDir& d) { return fakeFfmpeg(d, "head -c 3000000 > /dev/null; exit 3"); },
       "show.mp4", "ffmpeg ended with status 3", kMidRun},
      {"ffmpeg fails at the end", "show.mp4", [](const TempDir& d) { return fakeFfmpeg(d, "cat > /dev/null; exit 1"); },
       "show.mp4", "encoding the frames failed", kAtTheEnd},
      // An earlier video of the name does not count as written.
      {"ffmpeg writes nothing", "show.mp4",
       [](const TempDir& d) { writeText(d.file("show.mp4"), "an earlier video"); return fakeFfmpeg(d, "cat > /dev/null"); },
       "show.mp4", "ffmpeg ended with status 0 but wrote no video", kAtTheEnd},
      // Targets that would block the show or its encoder for ever: a FIFO nobody reads is
      // refused before the show (a file of the capture) or fails at once (a frame); the run is
      // killed after a minute should it hang all the same.
      {"a video file that is a FIFO", "show.mp4",
       [](const TempDir& d) { mkfifo(d.file("show.mp4").c_str(), 0666); return fakeFfmpeg(d, "cat > /dev/null") + " timeout -s KILL 60"; },
       "show.mp4", "it exists and is not a regular file", kBeforeTheShow},
      {"a temporary file that is a FIFO", "show.mp4",
       [](const TempDir& d) { mkfifo(d.file("show.mp4.video.mkv").c_str(), 0666); return fakeFfmpeg(d, "cat > /dev/null") + " timeout -s KILL 60"; },
       "show.mp4.video.mkv", "it exists and is not a regular file", kBeforeTheShow},
      {"a sound file that is a FIFO", "track.wav",
       [](const TempDir& d) { mkfifo(d.file("track.wav").c_str(), 0666); return std::string("timeout -s KILL 60"); },
       "track.wav", "it exists and is not a regular file", kBeforeTheShow},
      {"audio.wav that is a FIFO", "cap",
       [](const TempDir& d) {
         mkdir(d.file("cap").c_str(), 0777);
         mkfifo(d.file("cap/audio.wav").c_str(), 0666);
         return std::string("timeout -s KILL 60");
       },
       "cap/audio.wav", "it exists and is not a regular file", kBeforeTheShow},
      {"a frame that is a FIFO", "cap",
       [](const TempDir& d) {
         mkdir(d.file("cap").c_str(), 0777);
         mkfifo(d.file("cap/frame_000002.png").c_str(), 0666);
         return std::string("timeout -s KILL 60");
       },
       "cap/frame_000002.png", "No such device or address", kMidRun},
      {"ffmpeg missing", "show.mp4", [](const TempDir&) { return std::string("PATH=/nonexistent"); }, "show.mp4",
       "needs ffmpeg", kBeforeTheShow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeTwoTuneShow(dir);
    std::string environment = c.prepare(dir);
    PlayerRun run = runPlayer(dir, std::string("--data . --headless --fps 10 --capture ") + c.capture, environment);
    EXPECT_EQ(run.status, 8) << run.err;
    EXPECT_NE(run.err.find(std::string("\"") + c.file), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    std::string log = readText(dir.file("log.txt"));
    if (c.when == kBeforeTheShow) {
      EXPECT_EQ(log.find("memory after event"), std::string::npos) << "the show did not start";
      continue;
    }
    // A frame that failed is not left behind, written in part or not at all.
    if (std::string(c.file).rfind("cap/frame_", 0) == 0) {
      struct stat st;
      EXPECT_NE(lstat(dir.file(c.file).c_str(), &st), 0) << c.file << " is left";
    }
    // Through the usual shutdown; ended at the failure when it came mid-run.
    EXPECT_NE(log.find("zynClose: Closing sound and video devices"), std::string::npos) << log;
    EXPECT_EQ(log.find("(stoptune)") == std::string::npos, c.when == kMidRun) << log;
  }
}

TEST(CaptureE2E, AnUnwritableFolderFailsWithStatus8) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  TempDir dir;
  writeTwoTuneShow(dir);
  mkdir(dir.file("cap").c_str(), 0555);
  PlayerRun run = runPlayer(dir, "--data . --headless --fps 10 --capture cap");
  EXPECT_EQ(run.status, 8);
  EXPECT_NE(run.err.find("\"cap/audio.wav\": Permission denied"), std::string::npos) << run.err;
}

namespace {
// Starts the player on a long show, waits until it has captured a few frames (or has ended),
// then sends the signal; with secondSignalAt, sends it again once that file exists (a step of
// the ending has begun). Returns the exit status (-1: ended by a signal, -2: ended before).
int signalMidRun(const TempDir& dir, const std::string& capture, int signalNumber, const std::string& environment = "",
                 const std::string& secondSignalAt = "") {
  BackgroundPlayer run(dir, "--data . --headless --fps 10 --capture " + capture, environment);
  // The progress line says how many frames are written.
  if (!run.waitFor([&] { return run.running() && readText(dir.file("err.txt")).find("capture: 6 frames") != std::string::npos; })) {
    run.wait();
    return -2;
  }
  run.signal(signalNumber);
  if (!secondSignalAt.empty() && run.waitFor([&] { return std::filesystem::exists(dir.file(secondSignalAt)); }))
    run.signal(signalNumber);
  return run.wait();
}

// The processes (ffmpeg among them) still running in the folder.
std::vector<std::string> processesIn(const std::string& folder) {
  std::vector<std::string> found;
  for (auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", error);
    if (!error && cwd == folder) found.push_back(readText((entry.path() / "cmdline").string()));
  }
  return found;
}
}  // namespace

// Ended early by Escape, SIGINT or SIGTERM: a folder's frames and audio.wav agree in length to
// the sample, and a video file is finished with its sound and plays. Escape ends the show as
// asked (status 0); a signal is an interruption (130, 143).
TEST(CaptureE2E, ACaptureEndedEarlyIsFinished) {
  struct Case {
    const char* name;
    int signalNumber;  // 0: the Escape key
    int status;
  } cases[] = {{"Escape", 0, 0}, {"SIGINT", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}};
  bool video = haveProgram("ffmpeg") && haveProgram("ffprobe");
  for (const Case& c : cases) {
    for (const char* capture : {"cap", "show.mp4"}) {
      SCOPED_TRACE(std::string(c.name) + " " + capture);
      bool isVideo = std::string(capture) == "show.mp4";
      if (isVideo && !video) continue;
      TempDir dir;
      writeTwoTuneShow(dir, 14400);  // ten minutes of the second tune
      int status;
      if (c.signalNumber == 0) {
        writeText(dir.file("keys.txt"), "25 Escape\n");
        status = runPlayer(dir, std::string("--data . --headless --fps 10 --keys keys.txt --capture ") + capture).status;
      } else {
        status = signalMidRun(dir, capture, c.signalNumber);
      }
      ASSERT_EQ(status, c.status) << readText(dir.file("err.txt"));
      EXPECT_EQ(readText(dir.file("log.txt")).find("(stopdemo)"), std::string::npos) << "ended early";
      if (!isVideo) {
        int frames = countFrames(dir.file("cap"));
        EXPECT_GE(frames, 6);
        EXPECT_EQ(static_cast<int64_t>(trackOf(dir.file("cap")).size()), 2 * trackFramesOf(frames, 10));
        continue;
      }
      std::string probe = "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + dir.file("show.mp4") +
                          "' > '" + dir.file("probe.txt") + "' 2>&1";
      ASSERT_EQ(std::system(probe.c_str()), 0) << readText(dir.file("probe.txt"));
      std::string streams = readText(dir.file("probe.txt"));
      EXPECT_NE(streams.find("video"), std::string::npos) << streams;
      EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
      EXPECT_FALSE(std::filesystem::exists(dir.file("show.mp4.video.mkv")));
      EXPECT_FALSE(std::filesystem::exists(dir.file("show.mp4.audio.wav")));
    }
  }
}

// A second signal while the video is finished (ffmpeg adding the sound) does not end the
// player before it: the video plays, the temporary files are gone, no ffmpeg is left running,
// and the status is the interruption's.
TEST(CaptureE2E, ASignalWhileTheVideoIsFinishedWaitsForIt) {
  if (!haveProgram("ffmpeg") || !haveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  for (int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    TempDir dir;
    writeTwoTuneShow(dir, 14400);
    // ffmpeg as it is, but the step that adds the sound says so and takes a second longer.
    std::string real = "/usr/bin/ffmpeg";
    if (!std::filesystem::exists(real)) real = "/usr/local/bin/ffmpeg";
    std::string environment = fakeFfmpeg(dir, "for a in \"$@\"; do [ \"$a\" = -shortest ] && { touch muxing; sleep 1; }; done\n"
                                              "exec " + real + " \"$@\"");
    int status = signalMidRun(dir, "show.mp4", signalNumber, environment, "muxing");
    ASSERT_EQ(status, 128 + signalNumber) << readText(dir.file("err.txt"));
    std::vector<std::string> left = processesIn(dir.path());
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first: " << (left.empty() ? "" : left[0]);
    std::string probe = "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + dir.file("show.mp4") + "' > '" +
                        dir.file("probe.txt") + "' 2>&1";
    ASSERT_EQ(std::system(probe.c_str()), 0) << readText(dir.file("probe.txt"));
    EXPECT_NE(readText(dir.file("probe.txt")).find("audio"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("show.mp4.video.mkv")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("show.mp4.audio.wav")));
  }
}

// Console text and the progress line to a pipe nobody reads are lost quietly: the run ends as
// usual instead of by SIGPIPE.
TEST(CaptureE2E, ClosedPipesDoNotEndThePlayer) {
  TempDir dir;
  writeTwoTuneShow(dir);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);  // no reader: every write meets a broken pipe
  std::string player = builtProgram("lumivora");
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // as from a shell, whatever the test runner ignores
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    dup2(ends[1], 1);
    dup2(ends[1], 2);
    setenv("ZYNOUT", "log.txt", 1);
    execl(player.c_str(), "lumivora", "--data", ".", "--headless", "--fps", "10", "--frames", "15", "--capture", "cap",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(countFrames(dir.file("cap")), 15);
  EXPECT_NE(readText(dir.file("log.txt")).find("zynClose: Closing sound and video devices"), std::string::npos);
}
