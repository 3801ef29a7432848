// The HD video that ./run.sh writes without a display, made short: the picture rendered at
// 1440 x 1080 and pillarboxed in a 1920 x 1080 frame, H.264 in yuv420p with AAC sound and the
// index at the front, as long as the show; and the progress line's count of the frames to come.
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/player_run.h"
#include "writers/mp3_writer.h"

namespace {
// Runs a command and returns its standard output.
std::string commandOutput(const std::string& command) { return runCommand(command).out; }

// A show of three seconds whose whole picture is white from its first frames on; its tune
// is four seconds long.
void writeWhiteShow(const TempDir& dir) {
  writeText(dir.file("final.scr"),
            "defscene 0 scene.ngs\r\n"
            "playtune 0 0 tune.mp3\r\n"
            "fadeout 0 1 16777215\r\n"
            "stoptune 72 0\r\n"
            "stopdemo 0\r\n");
  writeText(dir.file("lyrics.txt"), "; no lyrics in this show\r\n");
  ASSERT_TRUE(writeMp3File(dir.file("tune.mp3"), synthTone(44100, 2, 44100 * 4, 440, 660, 8000), 128));
}

// The last "N frames of M" of the progress line, as {N, M}; {-1, -1} when there is none.
std::pair<long, long> lastProgress(const std::string& err) {
  std::regex progress("capture: ([0-9]+) frames of ([0-9]+),");
  std::pair<long, long> last{-1, -1};
  for (auto it = std::sregex_iterator(err.begin(), err.end(), progress); it != std::sregex_iterator(); ++it)
    last = {std::stol((*it)[1]), std::stol((*it)[2])};
  return last;
}
}  // namespace

TEST(HdCaptureE2E, PillarboxedH264WithAacAsLongAsTheShow) {
  if (!haveProgram("ffmpeg") || !haveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  writeWhiteShow(dir);
  // The options ./run.sh gives.
  PlayerRun run = runPlayer(dir, "--data . --headless --mode native --fps 30 --capture-size 1920x1080 --capture hd.mp4");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(readText(dir.file("log.txt")).find("choosing video mode: 1440 x 1080 pixels, 32 bpp"), std::string::npos);
  // The screen's first frame, three seconds of the tune, the black frame of "stoptune".
  std::pair<long, long> progress = lastProgress(run.err);
  EXPECT_EQ(progress.first, 92) << run.err;
  EXPECT_EQ(progress.second, 92) << run.err;
  EXPECT_NE(run.err.find(", 0:00 left"), std::string::npos) << run.err;

  std::string file = dir.file("hd.mp4");
  std::string streams = commandOutput("ffprobe -v error -show_entries stream=codec_type,codec_name,pix_fmt,width,height,"
                                      "sample_rate,channels -of compact=nokey=0 '" + file + "'");
  EXPECT_NE(streams.find("codec_name=h264|codec_type=video|width=1920|height=1080|pix_fmt=yuv420p"), std::string::npos)
      << streams;
  EXPECT_NE(streams.find("codec_name=aac|codec_type=audio|sample_rate=44100|channels=2"), std::string::npos) << streams;
  double duration = std::stod("0" + commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'"));
  EXPECT_NEAR(duration, 92 / 30.0, 1 / 30.0);
  int frames = std::stoi("0" + commandOutput("ffprobe -v error -count_frames -select_streams v -show_entries "
                                             "stream=nb_read_frames -of csv=p=0 '" + file + "'"));
  EXPECT_EQ(frames, 92);

  // The index (moov) stands before the pictures (mdat): a browser plays while it loads.
  std::string bytes = readText(file);
  size_t moov = bytes.find("moov"), mdat = bytes.find("mdat");
  ASSERT_NE(moov, std::string::npos);
  ASSERT_NE(mdat, std::string::npos);
  EXPECT_LT(moov, mdat);

  // One picture at 1.5 s: black bars of 240 columns beside the white 1440 x 1080 picture.
  std::string frame = commandOutput("ffmpeg -v error -ss 1.5 -i '" + file +
                                    "' -frames:v 1 -f rawvideo -pix_fmt gray -");
  ASSERT_EQ(frame.size(), 1920u * 1080u);
  auto grey = [&](int x, int y) { return static_cast<unsigned char>(frame[static_cast<size_t>(y) * 1920 + x]); };
  for (int y : {0, 540, 1079}) {
    for (int x : {0, 120, 237}) EXPECT_LT(grey(x, y), 24) << x << "," << y;
    for (int x : {242, 960, 1677}) EXPECT_GT(grey(x, y), 232) << x << "," << y;
    for (int x : {1682, 1800, 1919}) EXPECT_LT(grey(x, y), 24) << x << "," << y;
  }
}

// The progress line counts the frames to come from the script (the screen's first frame, each
// tune up to its "stoptune" with that event's black frame) or from --frames and --seconds.
TEST(HdCaptureE2E, ProgressLineKnowsTheFramesOfTheRun) {
  TempDir dir;
  writeWhiteShow(dir);
  writeText(dir.file("final.scr"),
            "defscene 0 scene.ngs\r\n"
            "playtune 0 0 tune.mp3\r\n"
            "stoptune 30 0\r\n"
            "playtune 0 0 tune.mp3\r\n"
            "fadeout 20 1 16777215\r\n"
            "playtune 40 0 tune.mp3\r\n"
            "stopdemo 52\r\n");
  struct Case {
    const char* options;
    long frames;
  } cases[] = {
      // The screen's first frame; 1.25 s at 10 frames/s (13 frames) and the black frame of
      // "stoptune"; 40/24 s until the tune is started again (17 frames); then 52/24 s (22).
      {"--fps 10", 1 + 13 + 1 + 17 + 22},
      {"--fps 7", 1 + 9 + 1 + 12 + 16},
      {"--fps 10 --frames 20", 20},
      {"--fps 10 --seconds 1.55", 16},
      {"--fps 10 --loop --frames 25", 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::filesystem::remove_all(dir.file("frames"));
    PlayerRun run = runPlayer(dir, std::string("--data . --headless --capture frames ") + c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    long written = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.file("frames")))
      if (entry.path().extension() == ".png") written++;
    EXPECT_EQ(written, c.frames);
    EXPECT_EQ(lastProgress(run.err), std::make_pair(c.frames, c.frames)) << run.err;
  }
  // A looping show never ends by itself: without a limit the line counts no frames to come.
  writeText(dir.file("keys.txt"), "30 Escape\n");
  std::filesystem::remove_all(dir.file("frames"));
  PlayerRun loop = runPlayer(dir, "--data . --headless --capture frames --fps 10 --loop --keys keys.txt");
  ASSERT_EQ(loop.status, 0) << loop.err;
  EXPECT_EQ(lastProgress(loop.err).first, -1) << loop.err;
  EXPECT_NE(loop.err.find("capture: 30 frames, 3.00 s show time"), std::string::npos) << loop.err;
  EXPECT_EQ(loop.err.find(" left"), std::string::npos) << loop.err;
}
