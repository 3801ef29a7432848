// The player's command line.
#include <vector>

#include "player/options.h"
#include "test_util.h"

namespace {
// The program name is added as argv[0], and the parser's error text lands in a 256-byte buffer
// that starts empty; the result is 1 when the parse succeeds.
int parse(std::vector<const char*> args, PlayerOptions* o, std::string* error = nullptr) {
  args.insert(args.begin(), "lumivora");
  char text[256] = "";
  int ok = parsePlayerOptions(static_cast<int>(args.size()), const_cast<char**>(args.data()), o, text, sizeof text);
  if (error) *error = text;
  return ok;
}
}  // namespace

TEST(PlayerOptions, NoneGivesTheOriginalBehaviour) {
  PlayerOptions o;
  // With no arguments the options keep their defaults: vsync on, no frame limit (-1) and no data
  // folder.
  ASSERT_EQ(parse({}, &o), 1);
  EXPECT_EQ(o.headless, 0);
  EXPECT_EQ(o.noSetup, 0);
  EXPECT_EQ(o.windowed, 0);
  EXPECT_EQ(o.fps, 0);
  EXPECT_EQ(o.vsync, 1);
  EXPECT_EQ(o.frames, -1);
  EXPECT_EQ(o.dataFolder, nullptr);
}

TEST(PlayerOptions, AllOptions) {
  PlayerOptions o;
  // Every option is given at once; --headless also sets noSetup.
  ASSERT_EQ(parse({"--data", "d", "--headless", "--window", "--mode", "640x480", "--loop", "--fps", "30", "--frames",
                   "100", "--seconds", "2.5", "--keys", "k.txt", "--stats", "--no-vsync", "--capture", "out"},
                  &o),
            1);
  EXPECT_STREQ(o.dataFolder, "d");
  EXPECT_EQ(o.headless, 1);
  EXPECT_EQ(o.noSetup, 1) << "--headless implies --no-setup";
  EXPECT_EQ(o.windowed, 1);
  EXPECT_EQ(o.modeWidth, 640);
  EXPECT_EQ(o.modeHeight, 480);
  EXPECT_EQ(o.loop, 1);
  EXPECT_EQ(o.fps, 30);
  EXPECT_EQ(o.frames, 100);
  EXPECT_DOUBLE_EQ(o.seconds, 2.5);
  EXPECT_STREQ(o.keys, "k.txt");
  EXPECT_EQ(o.stats, 1);
  EXPECT_EQ(o.vsync, 0);
  EXPECT_STREQ(o.capture, "out");
  // A capture given without --fps sets the rate to 60.
  ASSERT_EQ(parse({"--capture", "x.mp4"}, &o), 1);
  EXPECT_EQ(o.fps, 60) << "a capture implies --fps 60";
  ASSERT_EQ(parse({"--help"}, &o), 1);
  EXPECT_EQ(o.help, 1);
  ASSERT_EQ(parse({"--version"}, &o), 1);
  EXPECT_EQ(o.version, 1);
}

TEST(PlayerOptions, NativeModeScaleAndCaptureFrame) {
  PlayerOptions o;
  ASSERT_EQ(parse({}, &o), 1);
  EXPECT_EQ(o.modeNative, 0);
  EXPECT_EQ(o.sharp, 0) << "smooth scaling by default";
  EXPECT_EQ(o.captureWidth, 0);
  // With --mode native, modeWidth stays 0, and --capture-size gives the capture's frame size.
  ASSERT_EQ(parse({"--mode", "native", "--scale", "sharp", "--capture", "show.mp4", "--capture-size", "1920x1080"}, &o), 1);
  EXPECT_EQ(o.modeNative, 1);
  EXPECT_EQ(o.modeWidth, 0);
  EXPECT_EQ(o.sharp, 1);
  EXPECT_EQ(o.captureWidth, 1920);
  EXPECT_EQ(o.captureHeight, 1080);
  // The last --mode holds.
  ASSERT_EQ(parse({"--mode", "native", "--mode", "640x480", "--scale", "smooth"}, &o), 1);
  EXPECT_EQ(o.modeNative, 0);
  EXPECT_EQ(o.modeWidth, 640);
  EXPECT_EQ(o.sharp, 0);
  // Whichever --mode comes last wins, in either order.
  ASSERT_EQ(parse({"--mode", "640x480", "--mode", "native"}, &o), 1);
  EXPECT_EQ(o.modeNative, 1);
  EXPECT_EQ(o.modeWidth, 0);
}

TEST(PlayerOptions, BadOptionsAreRefused) {
  // Among the refused inputs are zero frames or seconds, --capture-size without a capture or with
  // a capture named "frames" or ending in .wav, an odd width of 1921, and captures ending in .avi
  // or .MP3.
  std::vector<std::vector<const char*>> bad = {
      {"--bogus"}, {"--fps"}, {"--fps", "0"}, {"--fps", "x"}, {"--mode", "640"}, {"--mode", "x480"},
      {"--mode", "640x"}, {"--frames", "-1"}, {"--seconds", "abc"}, {"--seconds", "-1"}, {"--data"}, {"file"},
      {"--mode", "nativ"}, {"--scale"}, {"--scale", "blurry"}, {"--capture-size", "1920x1080"},
      {"--capture-size", "1920x1080", "--capture", "frames"}, {"--capture", "a.mp4", "--capture-size", "1921x1080"},
      {"--capture", "a.mkv", "--capture-size", "1920"}, {"--frames", "0"}, {"--seconds", "0"},
      {"--capture", "show.avi"}, {"--capture", "track.MP3"}, {"--capture", "a.wav", "--capture-size", "1920x1080"}};
  for (auto& args : bad) {
    PlayerOptions o;
    std::string error;
    // Each refusal returns 0 and leaves a non-empty message.
    EXPECT_EQ(parse(args, &o, &error), 0) << args[0];
    EXPECT_FALSE(error.empty());
  }
  EXPECT_NE(std::string(playerUsage()).find("--keys FILE"), std::string::npos);
}

// --watch on its own or with any run but a capture, whose frames would mix two shows.
TEST(PlayerOptions, WatchIsRefusedWithACapture) {
  PlayerOptions o;
  EXPECT_EQ(o.watch, 0);
  ASSERT_EQ(parse({"--watch", "--fps", "10", "--headless"}, &o), 1);
  EXPECT_EQ(o.watch, 1);
  std::string error;
  // The same message appears whichever of the two options comes first.
  for (auto args : std::vector<std::vector<const char*>>{{"--watch", "--capture", "c"}, {"--capture", "c.mp4", "--watch"}}) {
    EXPECT_EQ(parse(args, &o, &error), 0);
    EXPECT_EQ(error, "--watch cannot be used with: --capture");
  }
  EXPECT_NE(std::string(playerUsage()).find("--watch"), std::string::npos);
}

// --start: seconds or m:ss with up to six decimals, kept exactly in microseconds, at most a day;
// the start frame is the first whose time is at or after it.
TEST(PlayerOptions, StartTimes) {
  struct Good {
    const char* text;
    int64_t micros;
  } good[] = {{"0", 0},           {"95", 95000000},       {"1:35", 95000000},   {"1:35.5", 95500000},
              {"0.000001", 1},    {"12.25", 12250000},    {"0:00", 0},          {"1440:00", 86400000000LL},
              {"86400", 86400000000LL}, {"10:59.999999", 659999999}};
  for (const Good& g : good) {
    int64_t micros = -1;
    EXPECT_EQ(parseShowTime(g.text, &micros), 1) << g.text;
    EXPECT_EQ(micros, g.micros) << g.text;
  }
  // The seconds after a colon must be exactly two digits below 60, a decimal point needs digits on
  // both sides, and more than six decimals, any time past one day, signs, spaces, exponents, hex
  // and out-of-range numbers are all refused.
  for (const char* bad : {"", "-1", "+1", "1:5", "1:60", "1:005", "1.", ".5", "1.0000001", "86400.5", "1:2:03", "1e3",
                          "0x10", " 1", "1 ", "1:", ":30", "99999999999999999999"}) {
    int64_t micros = 7;
    EXPECT_EQ(parseShowTime(bad, &micros), 0) << bad;
  }
  PlayerOptions o;
  ASSERT_EQ(parse({"--start", "1:02.5"}, &o), 1);
  EXPECT_EQ(o.startMicros, 62500000);
  EXPECT_STREQ(o.startText, "1:02.5");
  std::string error;
  EXPECT_EQ(parse({"--start", "soon"}, &o, &error), 0);
  EXPECT_EQ(error, "--start expects seconds or m:ss, not: soon");
  EXPECT_EQ(parse({"--start"}, &o), 0);
  // Frame k shows k / fps: a time on a frame starts there, a time after it at the next.
  EXPECT_EQ(startFrameOf(0, 60), 0);
  // Frame k falls at k / fps seconds, so the start frame is the time times fps, rounded up:
  // 1000001 µs at 60 fps gives 60.00006, which rounds up to frame 61.
  EXPECT_EQ(startFrameOf(1000000, 60), 60);
  EXPECT_EQ(startFrameOf(1000001, 60), 61);
  // Frame 1 at 7 fps falls at 142857.14 µs, so 142857 µs rounds up to it.
  EXPECT_EQ(startFrameOf(142857, 7), 1);  // 1/7 s rounded down to the microsecond
  // One day at 1000 fps gives 86400000 frames.
  EXPECT_EQ(startFrameOf(86400000000LL, 1000), 86400000);
}
