// Device start-up and close-down: the mode scoring, the log lines in order, the null device's
// settings, the fatal path with the devices up, and the random generator.
#include <cstdlib>
#include <string>

#include "core/random.h"
#include "platform/zyn.h"
#include "sound/player.h"
#include "test_util.h"

TEST(ModeScoring, ExampleScoresAndChoice) {
  VideoMode modes[] = {{0, 640, 480, 32, VM_DIRECT_FORMAT},
                       {1, 512, 384, 16, VM_DIRECT_FORMAT},
                       {2, 512, 384, 32, VM_DIRECT_FORMAT},
                       {3, 512, 384, 32, VM_DIRECT_FORMAT | VM_SLOW_FORMAT},
                       {4, 512, 384, 24, VM_SLOW_FORMAT}};
  // Mode 2 scores 151, higher than the 135, 131, 103 and 99 of the others, so it is the one
  // proposed.
  EXPECT_EQ(scoreMode(modes[2], 512, 384), 151);
  EXPECT_EQ(scoreMode(modes[1], 512, 384), 135);
  EXPECT_EQ(scoreMode(modes[0], 512, 384), 99);
  EXPECT_EQ(scoreMode(modes[3], 512, 384), 131);
  EXPECT_EQ(scoreMode(modes[4], 512, 384), 103);
  EXPECT_EQ(chooseBestMode(modes, 5, 512, 384), 2);
  // Equal best scores: the first listed is proposed.
  VideoMode twins[] = {{0, 320, 240, 16, 0}, {1, 800, 600, 32, 0}, {2, 800, 600, 32, 0}};
  EXPECT_EQ(scoreMode(twins[1], 800, 600), scoreMode(twins[2], 800, 600));
  // When scores tie, the first of the equal pair (index 1) wins over index 2.
  EXPECT_EQ(chooseBestMode(twins, 3, 800, 600), 1);
  // Only scores above 0 count; with none the proposal stays 0. Asked for 320 x 240 (target
  // 277.128), a slow 16-bit 3840 x 2160 (size 2880, d = -2602) scores
  // truncate(9999.9 / 2702 + 16) - 20 = -1 and a slow 16-bit 2300 x 2300 (d = -2022) scores
  // truncate(9999.9 / 2122 + 16) - 20 = 0: the higher of the two is still no choice.
  VideoMode poor[] = {{0, 3840, 2160, 16, VM_SLOW_FORMAT}, {1, 2300, 2300, 16, VM_SLOW_FORMAT},
                      {2, 320, 240, 16, VM_SLOW_FORMAT}};
  EXPECT_EQ(scoreMode(poor[0], 320, 240), -1);
  EXPECT_EQ(scoreMode(poor[1], 320, 240), 0);
  EXPECT_EQ(chooseBestMode(poor, 2, 320, 240), 0);
  // The first score above 0 wins over them: truncate(9999.9 / 100 + 16) - 20 = 95.
  EXPECT_EQ(scoreMode(poor[2], 320, 240), 95);
  EXPECT_EQ(chooseBestMode(poor, 3, 320, 240), 2);
  // With no modes at all, the proposal falls back to 0.
  EXPECT_EQ(chooseBestMode(twins, 0, 800, 600), 0);
}

TEST(RandomGenerator, LinearCongruentialSequence) {
  // These are the first five values after seed 1.
  randomSeed(1);
  int expected[] = {16838, 5758, 10113, 17515, 31051};
  for (int v : expected) EXPECT_EQ(randomNext(), v);
  // From seed 0 the first value is taken from bits 16 to 30 of 12345, which gives 0.
  randomSeed(0);
  EXPECT_EQ(randomNext(), (12345 >> 16) & 0x7FFF);
}

TEST(ProcessorLine, DigitsAndMmx) {
  LogCapture log;
  // The processor byte prints as two digits, high nibble then low (0x65 gives "6.5"), and the MMX
  // flag adds "with MMX support".
  logProcessor(0x65, CPU_FEATURE_MMX);
  logProcessor(0x52, 0);
  EXPECT_EQ(log.text(), "zynInit: CPU type 6.5 with MMX support detected.\r\nzynInit: CPU type 5.2 detected.\r\n");
}

namespace {
class DeviceStartTest : public ::testing::Test {
 protected:
  // The fixture uses SDL's dummy audio and the headless video, turns the setup dialog off, clears
  // ZYNSETUP and sends the log to a file in a temporary folder through ZYNOUT.
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setVideoBackend(&headlessVideoBackend);
    setupDialogAvailable = 0;
    setupSuppressed = 0;
    unsetenv("ZYNSETUP");
    logPath = dir.file("log.txt");
    setenv("ZYNOUT", logPath.c_str(), 1);
  }
  void TearDown() override {
    // The devices are closed only if a test left them up, and SDL_AUDIODRIVER is set back to dummy
    // because one test points it at a driver that does not exist.
    if (devicesUp) zynClose();
    releaseVideoModes();
    releaseDirectDraw();
    logClose();
    unsetenv("ZYNOUT");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  // Returns the log file's bytes as text.
  std::string logText() {
    std::vector<unsigned char> bytes;
    readWholeFile(logPath, bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  TempDir dir;
  std::string logPath;
};
}  // namespace

TEST_F(DeviceStartTest, StartAndCloseInOrder) {
  ASSERT_EQ(detectDevices(), 0);
  EXPECT_EQ(chosenPlayer, 0);
  ZynSettings settings;
  settings.width = 512;
  settings.height = 384;
  ASSERT_EQ(zynInit(&settings), 0);
  EXPECT_EQ(devicesUp, 1);
  // Asked for 512 x 384, the start-up picks index 1, which is 512 x 384 in the headless list of 11
  // modes.
  EXPECT_EQ(bestMode, 1);
  EXPECT_EQ(screenWidth, 512);
  zynClose();
  EXPECT_EQ(devicesUp, 0);
  logClose();
  std::string text = logText();
  const char* lines[] = {"zynInit: Initializing...\r\n",
                         "zynInit: CPU type ",
                         "detecting video modes... 11 modes found\r\n",
                         "zynInit/plr: probing Null Device ... found.\r\n",
                         "zynInit/plr: probing SDL audio device ... found.\r\n",
                         "choosing video mode:  512 x  384 pixels, 32 bpp (rules)\r\n",
                         "zynInit: initialising ",
                         " player device.\r\n",
                         "zynInit: audio output at 44100 Hz, 16 bits, stereo.\r\n",
                         "zynInit: initialising profiling support\r\n",
                         "zynInit: registering keyboard handler\r\n",
                         "zynClose: shutting down profiling support\r\n",
                         "zynClose: deregistering keyboard handler\r\n",
                         "zynClose: Closing sound and video devices\r\n"};
  // Each search starts just after the previous match, so the test passes only if every line
  // appears in this order.
  size_t at = 0;
  for (const char* line : lines) {
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << text;
    at = found + 1;
  }
  // Headless is a designed mode: its keyboard starts (and never reports a key).
  EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
}

TEST_F(DeviceStartTest, NullDeviceTakesItsOwnSettings) {
  // With an SDL audio driver that does not exist, only the null device remains, and it brings its
  // own rate of 11025 Hz.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  ASSERT_EQ(detectDevices(), 0);
  EXPECT_EQ(chosenPlayer, NULL_PLAYER_DEVICE);
  ZynSettings settings;
  settings.showSetup = 0;
  ASSERT_EQ(zynInit(&settings), 0);
  EXPECT_EQ(bestMode, 0) << "320 x 240 is nearest to the default 320 x 200";
  logClose();
  std::string text = logText();
  EXPECT_NE(text.find("zynInit: initialising Super High Quality Quiet Player player device.\r\n"), std::string::npos);
  EXPECT_NE(text.find("zynInit: audio output at 11025 Hz, 16 bits, stereo.\r\n"), std::string::npos) << text;
}

TEST_F(DeviceStartTest, FatalPathClosesTheDevicesThatAreUp) {
  ASSERT_EQ(detectDevices(), 0);
  ZynSettings settings;
  ASSERT_EQ(zynInit(&settings), 0);
  // The hooks are installed again before each fatal call.
  installFatalHooks(0);
  int status = fatalStatusOf([] { fatalExit(TC_FILE_NOT_FOUND, "x.lwo"); });
  // A missing file ends with status 6, and the output thread is stopped before the sound and video
  // devices are closed.
  EXPECT_EQ(status, 6);
  EXPECT_EQ(devicesUp, 0);
  std::string text = logText();
  size_t poll = text.find("pollClose: killing output thread\r\n");
  ASSERT_NE(poll, std::string::npos);
  EXPECT_NE(text.find("zynClose: Closing sound and video devices\r\n", poll), std::string::npos);
  // The quit message: exit status 0.
  installFatalHooks(0);
  EXPECT_EQ(fatalStatusOf([] { fatalExit(0, ""); }), 0);
}
