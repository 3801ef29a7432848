/*
 * Tests the player device layer: probing the device table, opening the ring (its length and its
 * silence fill), the null device's clock-driven play time and play position, the wrapping system
 * clock unit, and the SDL driver's format choice, rate clamp and play time. Every test goes
 * through the global player, so each case brings a driver up with DriverRun. DriverRun's
 * destructor resets player to a blank PlayerState, so the next case starts clean. The probe tests
 * read the SDL_AUDIODRIVER environment variable and put it back afterwards.
 */
#include "sound/player.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "core/clock.h"
#include "sound/driver_sdl.h"
#include "sound/driver_virtual.h"
#include "test_util.h"

namespace {
// Brings one driver up as start-up does and takes it down again after the test.
class DriverRun {
 public:
  // Copies the table entry so that swapping its driver leaves playerDevices unchanged. up keeps
  // initDevice's result, which the tests expect to be 1.
  explicit DriverRun(int entry, const PlayerDriver* driver = nullptr) {
    device = playerDevices[entry];
    if (driver) device.driver = driver;
    up = device.driver->initDevice(&device);
  }
  // The ring is closed before its driver, and only when one is open. Resetting player afterwards
  // clears any rate, format, ring and function pointers the case left behind.
  ~DriverRun() {
    if (player.ring) plrClosePlayer();
    device.driver->closeDevice();
    player = PlayerState{};
  }
  PlayerDevice device;
  int up = 0;
};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

TEST(PlayerDevices, TableAndProbeOrder) {
  LogCapture log;
  // The log lines follow the probe order: the Null Device first, then the two SDL entries.
  int chosen = probePlayerDevices(nullptr);
  // Under the tests SDL runs its dummy output, so the first entry is found last and wins.
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(log.text(),
            "zynInit/plr: probing Null Device ... found.\r\n"
            "zynInit/plr: probing SDL audio device (converted) ... found.\r\n"
            "zynInit/plr: probing SDL audio device ... found.\r\n");
  // After probing, only entry 0 has writePrimary set.
  EXPECT_EQ(playerDevices[0].writePrimary, 1);
  EXPECT_EQ(playerDevices[1].writePrimary, 0);
  EXPECT_EQ(playerDevices[2].writePrimary, 0);
  EXPECT_STREQ(playerDevices[2].driver->name, "Super High Quality Quiet Player");
  EXPECT_EQ(playerDevices[2].channels, 2);
  EXPECT_EQ(playerDevices[0].driver, &sdlPlayerDriver);
  EXPECT_GE(playerDevices[0].channels, 1);
}

TEST(PlayerDevices, WithoutSdlOutputTheNullDeviceIsChosen) {
  // The value is copied into a string because a later setenv may overwrite the buffer that getenv
  // returned.
  const char* saved = std::getenv("SDL_AUDIODRIVER");
  std::string previous = saved ? saved : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  LogCapture log;
  // With an SDL driver name that SDL does not know, the plain SDL entry fails its probe and the
  // null entry is chosen.
  EXPECT_EQ(probePlayerDevices(nullptr), NULL_PLAYER_DEVICE);
  EXPECT_NE(log.text().find("probing SDL audio device ... failed.\r\n"), std::string::npos);
  if (saved) setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
  else unsetenv("SDL_AUDIODRIVER");
}

TEST(PlrOpenPlayer, WithoutADriverNothingOpensAndNothingIsLogged) {
  player = PlayerState{};
  LogCapture log;
  void* ring = nullptr;
  int frames = 0;
  // A blank PlayerState has no driver, so the open returns 0 before it logs anything.
  EXPECT_EQ(plrOpenPlayer(&ring, &frames, 4096), 0);
  EXPECT_EQ(log.text(), "");
}

// 44100 Hz, 16-bit stereo: 176400 bytes per second × 4096 / 65536 = 11025, low bits cleared.
TEST(PlrOpenPlayer, RingLengthForASixteenthOfASecond) {
  // Worked case: 22050 Hz mono 16-bit is 44100 bytes per second, which gives 2756.25 bytes for the
  // ring. The ring is cut to 2752, so frames is 2752 >> 1 = 1376.
  struct Case {
    int rate, format, bytes;
  } cases[] = {
      {44100, SAMPLE_STEREO | SAMPLE_16BIT | SAMPLE_SIGNED, 11024},
      {22050, SAMPLE_16BIT | SAMPLE_SIGNED, 2752},
      {11025, 0, 688},
      {48000, SAMPLE_STEREO | SAMPLE_16BIT, 12000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    DriverRun run(NULL_PLAYER_DEVICE);
    ASSERT_EQ(run.up, 1);
    player.setFormat(c.rate, c.format);
    LogCapture log;
    void* ring = nullptr;
    int frames = 0;
    ASSERT_EQ(plrOpenPlayer(&ring, &frames, 4096), 1);
    EXPECT_EQ(player.ringBytes, c.bytes);
    // With 4-byte stereo 16-bit frames, 11024 bytes shifted right by 2 gives 2756 frames.
    EXPECT_EQ(frames, c.bytes >> frameShift(c.format));
    EXPECT_EQ(ring, player.ring);
    plrClosePlayer();
    EXPECT_EQ(log.text(), "plrOpenPlayer: opening\r\nplrClosePlayer: closing\r\n");
  }
}

TEST(ClockDriver, RateClampAndFormatTakenUnchanged) {
  DriverRun run(NULL_PLAYER_DEVICE);
  struct Case {
    int rate, expected;
  } cases[] = {{4000, 5000}, {5000, 5000}, {11025, 11025}, {48000, 48000}, {96000, 48000}, {-5, 5000}};
  for (const Case& c : cases) {
    player.setFormat(c.rate, SAMPLE_STEREO);
    EXPECT_EQ(player.rate, c.expected) << c.rate;
  }
  // Every format value from 0 to 7 is stored unchanged; only the rate is clamped.
  for (int format = 0; format < 8; ++format) {
    player.setFormat(22050, format);
    EXPECT_EQ(player.format, format);
  }
}

TEST(ClockDriver, RingStartsWithTheFormatsSilence) {
  struct Case {
    int format;
    // Silence is 0 for signed samples and 0x80 for unsigned 8-bit samples. Unsigned 16-bit silence
    // is 0x8000, stored as 0x00 then 0x80 in little-endian order, which is why even and odd bytes
    // differ.
    unsigned char even, odd;
  } cases[] = {
      {SAMPLE_16BIT | SAMPLE_SIGNED, 0, 0},
      {SAMPLE_SIGNED, 0, 0},
      {SAMPLE_16BIT | SAMPLE_STEREO, 0x00, 0x80},
      {SAMPLE_STEREO, 0x80, 0x80},
  };
  for (const Case& c : cases) {
    DriverRun run(NULL_PLAYER_DEVICE);
    player.setFormat(22050, c.format);
    void* ring;
    int frames;
    ASSERT_EQ(plrOpenPlayer(&ring, &frames, 4096), 1);
    const unsigned char* bytes = static_cast<const unsigned char*>(ring);
    for (int i = 0; i < player.ringBytes; ++i) ASSERT_EQ(bytes[i], (i & 1) ? c.odd : c.even) << c.format << " at " << i;
  }
}

// The null device keeps time by the system clock: minus one ring at the start, then the time
// since the ring opened, and the play position walks round the ring at the byte rate.
TEST(ClockDriver, PlayTimeAndPositionFollowTheSystemClock) {
  DriverRun run(NULL_PLAYER_DEVICE);
  player.setFormat(44100, SAMPLE_STEREO | SAMPLE_16BIT | SAMPLE_SIGNED);
  void* ring;
  int frames;
  int32_t before = systemClock();
  ASSERT_EQ(plrOpenPlayer(&ring, &frames, 4096), 1);
  int32_t first = player.getPlayTime();
  // 11024 bytes × 65536 / 176400 = 4095.6, which the integer division truncates to 4095.
  int32_t ringTime = static_cast<int32_t>(int64_t(11024) * 65536 / 176400);  // 4095
  EXPECT_EQ(ringTime, 4095);
  EXPECT_GE(first, -ringTime);
  // The upper bound allows for clock time that passed during the open, plus one unit of rounding.
  EXPECT_LE(first, -ringTime + (systemClock() - before) + 1);
  sleepMs(120);
  int32_t later = player.getPlayTime();
  int32_t span = later - first;
  // 120 ms is about 7864 units; the 100 units of slack cover timer granularity.
  EXPECT_GE(span, 120 * 65536 / 1000 - 100);
  EXPECT_LT(span, 2 * 65536);
  for (int i = 0; i < 20; ++i) {
    int p = player.getPlayPosition();
    EXPECT_GE(p, 0);
    EXPECT_LT(p, player.ringBytes);
  }
}

// Units are 1/65536 s, taken modulo 2^31. So 1 ms gives 65.5, rounded down to 65, and 32768000 ms
// is 2^31 units, which wraps to 0.
TEST(SystemClock, UnitRangeAndWrap) {
  struct Case {
    uint64_t ms;
    int32_t expected;
  } cases[] = {
      {0, 0},
      {1, 65},
      {1000, 65536},
      {32767999, 2147483582},
      {32768000, 0},
      {32768001, 65},
      {32768000ull * 5 + 1000, 65536},
  };
  for (const Case& c : cases) EXPECT_EQ(systemClockAt(c.ms), c.expected) << c.ms;
  int32_t a = systemClock();
  sleepMs(20);
  int32_t b = systemClock();
  // Masking the difference to 31 bits keeps it correct even when the clock wraps between the two
  // reads.
  int32_t delta = static_cast<int32_t>(static_cast<uint32_t>(b - a) & 0x7FFFFFFF);
  EXPECT_GE(delta, 19 * 65536 / 1000);
  EXPECT_LT(delta, 65536);
}

TEST(SdlDriver, FormatChoice) {
  const int s16 = SAMPLE_16BIT | SAMPLE_SIGNED;
  struct Case {
    int requested, deviceMode, channels, bits, expected;
  } cases[] = {
      {SAMPLE_STEREO | s16, 0, 1, 8, SAMPLE_STEREO | s16},    // converted: as asked
      {SAMPLE_16BIT, 0, 2, 16, s16},                          // 16-bit is always signed
      {SAMPLE_STEREO | SAMPLE_SIGNED, 0, 2, 16, SAMPLE_STEREO},  // 8-bit is always unsigned
      {SAMPLE_STEREO | s16, 1, 1, 16, s16},                   // a mono device plays mono
      {SAMPLE_STEREO | s16, 1, 2, 8, SAMPLE_STEREO},          // an 8-bit device plays 8-bit unsigned
      {SAMPLE_STEREO | s16, 1, 6, 32, SAMPLE_STEREO | s16},   // wider devices give stereo 16-bit
      {0, 1, 2, 16, SAMPLE_STEREO | s16},                     // the device's own layout
  };
  for (const Case& c : cases)
    EXPECT_EQ(sdlChooseFormat(c.requested, c.deviceMode, c.channels, c.bits), c.expected)
        << c.requested << " " << c.deviceMode << " " << c.channels << " " << c.bits;
  // The expected values show a floor of 32 frames and a ceiling of 1024 for the SDL callback size.
  EXPECT_EQ(sdlCallbackFrames(2756), 512);
  EXPECT_EQ(sdlCallbackFrames(100000), 1024);
  EXPECT_EQ(sdlCallbackFrames(10), 32);
  EXPECT_EQ(sdlCallbackFrames(4096), 1024);
}

TEST(SdlDriver, RateClampBothEntries) {
  // The SDL entries clamp at 64000 Hz, not at the null device's 48000.
  for (int entry : {0, 1}) {
    DriverRun run(entry);
    ASSERT_EQ(run.up, 1);
    struct Case {
      int rate, expected;
    } cases[] = {{4000, 5000}, {5000, 5000}, {44100, 44100}, {64000, 64000}, {96000, 64000}};
    for (const Case& c : cases) {
      player.setFormat(c.rate, SAMPLE_STEREO | SAMPLE_16BIT | SAMPLE_SIGNED);
      EXPECT_EQ(player.rate, c.expected) << entry << " " << c.rate;
    }
    player.setFormat(22050, SAMPLE_SIGNED);
    // Only entry 1 is checked for keeping the requested mono 8-bit unsigned format.
    if (entry == 1) {
      EXPECT_EQ(player.format, 0);  // mono 8-bit unsigned, as asked
    }
  }
}

// Right after opening, the play time is about minus one ring; it then grows without going
// back, in small steps.
TEST(SdlDriver, PlayTimeStartsOneRingBackAndNeverGoesBackwards) {
  DriverRun run(1);
  ASSERT_EQ(run.up, 1);
  player.setFormat(44100, SAMPLE_STEREO | SAMPLE_16BIT | SAMPLE_SIGNED);
  void* ring;
  int frames;
  ASSERT_EQ(plrOpenPlayer(&ring, &frames, 4096), 1);
  // The ring time comes from the ring length actually opened, at 176400 bytes per second.
  int32_t ringTime = static_cast<int32_t>(int64_t(player.ringBytes) * 65536 / 176400);
  int32_t first = player.getPlayTime();
  EXPECT_GE(first, -ringTime);
  // A quarter second of slack covers SDL starting up before the first read.
  EXPECT_LT(first, -ringTime + 65536 / 4);
  int32_t previous = first;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    int32_t now = player.getPlayTime();
    // Play time may stay the same between reads, but it must never decrease.
    ASSERT_GE(now, previous);
    int p = player.getPlayPosition();
    ASSERT_GE(p, 0);
    ASSERT_LT(p, player.ringBytes);
    previous = now;
    sleepMs(1);
  }
  EXPECT_GT(previous, first);
}
