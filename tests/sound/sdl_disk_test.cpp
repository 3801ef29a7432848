// The SDL driver against SDL's disk output, which writes every byte the device plays to a
// file and, with no delay, runs as fast as the writer lets it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "sound/music.h"
#include "sound/player.h"
#include "sound_test_util.h"

namespace {
class EnvOverride {
 public:
  EnvOverride(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvOverride() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

size_t fileSize(const std::string& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<size_t>(n);
}

size_t firstNonZero(const int16_t* s, size_t n) {
  size_t i = 0;
  while (i < n && s[i] == 0) ++i;
  return i;
}
}  // namespace

TEST(SdlDisk, DeviceWritesTheTuneAfterTheSilentFirstRingAndTimeFollows) {
  const int frames = 44100 * 3;
  std::vector<unsigned char> mp3 = toneMp3(44100, 2, frames);
  std::vector<int16_t> tune = decodeAll(mp3, 2);
  ASSERT_EQ(tune.size(), static_cast<size_t>(frames) * 2);
  for (int entry : {1, 0}) {
    SCOPED_TRACE(entry);
    TempDir dir;
    std::string path = dir.file("device.raw");
    EnvOverride driver("SDL_AUDIODRIVER", "disk");
    EnvOverride file("SDL_DISKAUDIOFILE", path);
    EnvOverride delay("SDL_DISKAUDIODELAY", "0");
    PlayerDevice device = playerDevices[entry];
    ASSERT_EQ(sdlPlayerDriver.probeDevice(&device), 1);
    ASSERT_EQ(sdlPlayerDriver.initDevice(&device), 1);
    MemoryTune member(mp3);
    ASSERT_EQ(startTune(&member.stream, 4096), 1);
    ASSERT_EQ(player.format, SAMPLE_STEREO | SAMPLE_16BIT | SAMPLE_SIGNED);
    const int ringBytes = player.ringBytes;
    // Play on until the whole tune and a little more has gone through the callback.
    const int32_t wantedTime = static_cast<int32_t>(int64_t(frames + 8192) * 65536 / 44100);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int32_t lastTime = player.getPlayTime();
    struct Reading {
      int32_t before;
      size_t written;
      int32_t after;
    };
    std::vector<Reading> readings;
    while (player.getPlayTime() < wantedTime && std::chrono::steady_clock::now() < deadline) {
      Reading r;
      r.before = player.getPlayTime();
      r.written = fileSize(path);
      r.after = player.getPlayTime();
      ASSERT_GE(r.before, lastTime);
      ASSERT_GE(r.after, r.before);
      lastTime = r.after;
      readings.push_back(r);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    stopTune();
    sdlPlayerDriver.closeDevice();
    player = PlayerState{};

    std::vector<unsigned char> bytes = fileBytes(path);
    ASSERT_GE(bytes.size(), static_cast<size_t>(ringBytes) + tune.size() * 2);
    const int16_t* played = reinterpret_cast<const int16_t*>(bytes.data());
    size_t count = bytes.size() / 2;
    size_t start = firstNonZero(played, count);
    size_t tuneStart = firstNonZero(tune.data(), tune.size());
    // At least one ring of silence comes first.
    EXPECT_GE(start - tuneStart, static_cast<size_t>(ringBytes / 2));
    ASSERT_LT(start, count) << "the device played only silence";
    ASSERT_LE(start - tuneStart + tune.size(), count);
    EXPECT_EQ(0, std::memcmp(played + start - tuneStart, tune.data(), tune.size() * 2));

    // SDL writes silence while the device is still paused, before the ring plays: the ring's
    // first byte is where the tune starts less one ring. From there the file holds what the
    // callback took, trailing it by SDL's and the file's buffers; allow about 60 ms.
    int64_t ringStart = static_cast<int64_t>(start - tuneStart) * 2 - ringBytes;
    ASSERT_GE(ringStart, 0);
    int checks = 0;
    for (const auto& r : readings) {
      int64_t consumed = static_cast<int64_t>(r.written) - ringStart;
      if (consumed < ringBytes + 16384) continue;
      int64_t fileTime = (consumed - ringBytes) * 65536 / 176400;
      EXPECT_GE(fileTime, r.before - 4000);
      EXPECT_LE(fileTime, r.after + 4000);
      checks++;
    }
    EXPECT_GT(checks, 3);
  }
}

// SDL's disk output writing into a FIFO that nobody reads: once the pipe is full its audio
// thread blocks in the write and the callback no longer runs. The play time stands still for
// the detection time at most, then follows the system clock from the value it had, with one log
// line; reading the FIFO again lets the device close.
TEST(SdlDisk, DeviceThatStopsCallingBackHandsThePlayTimeToTheSystemClock) {
  TempDir dir;
  std::string path = dir.file("device.fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Held for reading and writing, so that SDL's opens never wait for a reader.
  int holder = open(path.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  EnvOverride driver("SDL_AUDIODRIVER", "disk");
  EnvOverride file("SDL_DISKAUDIOFILE", path);
  LogCapture log;
  std::vector<unsigned char> mp3 = toneMp3(44100, 2, 44100 * 2);
  PlayerDevice device = playerDevices[1];
  ASSERT_EQ(sdlPlayerDriver.probeDevice(&device), 1);
  ASSERT_EQ(sdlPlayerDriver.initDevice(&device), 1);
  MemoryTune member(mp3);
  ASSERT_EQ(startTune(&member.stream, 4096), 1);

  using Clock = std::chrono::steady_clock;
  const char* line = "sound: the device stopped playing; play time follows the system clock\r\n";
  auto start = Clock::now();
  int32_t last = player.getPlayTime(), beforeSwitch = last, afterSwitch = 0;
  Clock::time_point switched{};
  while (Clock::now() - start < std::chrono::seconds(10)) {
    int32_t now = player.getPlayTime();
    ASSERT_GE(now, last);
    if (log.text().find(line) != std::string::npos) {
      afterSwitch = now;
      switched = Clock::now();
      break;
    }
    beforeSwitch = last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(switched, Clock::time_point{}) << "the stalled device was not noticed\n" << log.text();
  // From where it stood: no jump at the switch.
  EXPECT_LE(afterSwitch - beforeSwitch, 65536 / 20);
  // Then at the system clock's pace, with no further line.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  int32_t later = player.getPlayTime();
  double seconds = std::chrono::duration<double>(Clock::now() - switched).count();
  EXPECT_NEAR((later - afterSwitch) / 65536.0, seconds, 0.1);
  std::string text = log.text();
  EXPECT_EQ(text.find(line), text.rfind(line)) << text;

  std::atomic<bool> draining{true};
  std::thread drain([&] {
    unsigned char buffer[65536];
    while (draining) {
      if (read(holder, buffer, sizeof buffer) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  stopTune();
  sdlPlayerDriver.closeDevice();
  player = PlayerState{};
  draining = false;
  drain.join();
  close(holder);
}
