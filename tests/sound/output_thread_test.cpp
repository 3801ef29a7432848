#include <atomic>
#include <chrono>
#include <thread>

#include "sound/mixer.h"
#include "sound/player.h"
#include "test_util.h"

namespace {
std::atomic<int> pollCount{0};
std::atomic<int> stuck{0};
void countingPoll() { pollCount++; }
// Blocks until released, as a poll function that hangs would.
void stuckPoll() {
  stuck = 1;
  while (stuck.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}  // namespace

TEST(OutputThread, PollsEveryTwoMillisecondsUntilClosed) {
  LogCapture log;
  player.pollOnCaller = 0;
  pollCount = 0;
  EXPECT_EQ(pollInit(countingPoll), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pollClose();
  int counted = pollCount.load();
  // About 100 wake-ups in 200 ms; a loaded machine may manage fewer, never many more.
  EXPECT_GE(counted, 20);
  EXPECT_LE(counted, 105);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(pollCount.load(), counted);  // nothing runs after the close
  EXPECT_EQ(log.text(), "pollInit: spawning output thread\r\npollClose: killing output thread\r\n");
}

TEST(OutputThread, CloseGivesUpAfterASecondWhenThePollHangs) {
  player.pollOnCaller = 0;
  stuck = 0;
  pollInit(stuckPoll);
  while (!stuck.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto start = std::chrono::steady_clock::now();
  pollClose();
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 950);
  EXPECT_LE(took, 1500);
  // The hung thread ends on its own once its poll returns; a new thread can start meanwhile.
  pollCount = 0;
  pollInit(countingPoll);
  stuck = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pollClose();
  EXPECT_GT(pollCount.load(), 0);
}

TEST(OutputThread, CallerPolledDevicesStartNoThread) {
  player.pollOnCaller = 1;
  pollCount = 0;
  pollInit(countingPoll);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(pollCount.load(), 0);
  pollOnCallerThread();
  pollOnCallerThread();
  EXPECT_EQ(pollCount.load(), 2);
  pollClose();
  pollOnCallerThread();
  EXPECT_EQ(pollCount.load(), 2);
  player.pollOnCaller = 0;
}

TEST(Mixer, StartUpSettingsAndTheSetOperation) {
  PlayerDevice entry = mixerDevice;
  entry.writePrimary = 1;  // the mixer entry flag from the settings
  EXPECT_STREQ(mixerDriver.name, "Mixer");
  ASSERT_EQ(mixerDriver.probeDevice(&entry), 1);
  EXPECT_EQ(entry.driver, &mixerDriver);
  EXPECT_EQ(entry.channels, 99);
  mixer.amplification = 7;
  mixer.interpolation = 7;
  ASSERT_EQ(mixerDriver.initDevice(&entry), 1);
  EXPECT_EQ(mixer.amplification, 65535);
  EXPECT_EQ(mixer.interpolation, 0);
  for (int gain : mixer.gains) EXPECT_EQ(gain, 65536);
  ASSERT_NE(mixer.set, nullptr);
  // What start-up sends for volume 100 % and interpolation on.
  EXPECT_EQ(mixer.set(MIXER_ALL_CHANNELS, MIXER_OPTION_AMPLIFICATION, 100 * 16384 / 100), 1);
  EXPECT_EQ(mixer.set(MIXER_ALL_CHANNELS, MIXER_OPTION_INTERPOLATION, 1), 1);
  EXPECT_EQ(mixer.amplification, 16384);
  EXPECT_EQ(mixer.interpolation, 1);
  // No voice channels and no other options exist.
  EXPECT_EQ(mixer.set(0, MIXER_OPTION_AMPLIFICATION, 5), 0);
  EXPECT_EQ(mixer.set(MIXER_ALL_CHANNELS, 3, 5), 0);
  EXPECT_EQ(mixer.amplification, 16384);
  mixerDriver.closeDevice();
  EXPECT_EQ(mixer.set, nullptr);
}
