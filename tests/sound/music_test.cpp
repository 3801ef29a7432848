#include "sound/music.h"

#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "sound/driver_virtual.h"
#include "sound/player.h"
#include "sound_test_util.h"

namespace {
constexpr int32_t FRAME_TIME = 65536 / 60;

// The virtual device up as start-up brings a device up, with what it plays collected.
class VirtualRun {
 public:
  VirtualRun(int channels = 2, int bits = 16) {
    virtualSetDeviceLimits(channels, bits);
    PlayerDevice entry = {"virtual", &virtualPlayerDriver, nullptr, 0, 0};
    virtualPlayerDriver.probeDevice(&entry);
    virtualPlayerDriver.initDevice(&entry);
    virtualSetCapture(collect, this);
  }
  ~VirtualRun() {
    stopTune();
    virtualSetCapture(nullptr, nullptr);
    virtualPlayerDriver.closeDevice();
    virtualSetDeviceLimits(2, 16);
    player = PlayerState{};
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) virtualAdvance(FRAME_TIME);
  }
  // The captured output as 16-bit samples.
  std::vector<int16_t> samples() const {
    std::vector<int16_t> out(played.size() / 2);
    std::memcpy(out.data(), played.data(), out.size() * 2);
    return out;
  }
  std::vector<unsigned char> played;

 private:
  static void collect(void* user, const void* bytes, int count) {
    auto* self = static_cast<VirtualRun*>(user);
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    self->played.insert(self->played.end(), b, b + count);
  }
};

bool allZero(const int16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i]) return false;
  return true;
}
}  // namespace

TEST(Music, MixFactorsAtNeutralAndAtTheExtremes) {
  struct Case {
    int balance, panning, surround;
    int f[9];
  } cases[] = {
      {0, 64, 0, {256, 0, 256, 0, 256, 256, 128, 128, 256}},
      {-64, 64, 0, {512, 0, 512, 0, 0, 0, 128, 128, 256}},
      {64, 64, 0, {0, 0, 0, 0, 512, 512, 128, 128, 256}},
      {0, 0, 0, {128, 128, 256, 128, 128, 256, 128, 128, 256}},
      {0, -64, 0, {0, 256, 256, 256, 0, 256, 128, 128, 256}},
      {0, 64, 1, {256, 0, 256, 0, -256, -256, 128, 128, 256}},
      // The shift of a negative product rounds down: -(67 × 63) / 32 = -131.9 gives -132.
      {3, 1, 1, {123, 120, 244, -132, -137, -268, 128, 128, 256}},
  };
  for (const Case& c : cases) {
    int f[9];
    mixFactorsFor(c.balance, c.panning, c.surround, f);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(f[i], c.f[i]) << c.balance << " " << c.panning << " " << c.surround << " #" << i;
  }
}

// Right after the start the ring holds silence, so the first ring length that plays is silent;
// then the tune follows sample for sample, and the play time counts from minus one ring.
TEST(Music, SilentFirstRingThenTheTuneAndItsTime) {
  std::vector<unsigned char> mp3 = toneMp3(44100, 2, 20000);
  std::vector<int16_t> tune = decodeAll(mp3, 2);
  ASSERT_EQ(tune.size(), 40000u);
  MemoryTune member(mp3);
  VirtualRun run;
  LogCapture log;
  ASSERT_EQ(startTune(&member.stream, 4096), 1);
  EXPECT_EQ(player.rate, 44100);
  EXPECT_EQ(tuneState.ringFrames, 2756);
  // 2756 frames last 4095.6 units: the play time starts at minus that, rounded up to a unit.
  EXPECT_EQ(player.getPlayTime(), -4096);
  // A poll that finds the play position at the write position writes nothing.
  pollOnCallerThread();
  EXPECT_EQ(tuneState.framesWritten, 0);
  run.frames(40);
  EXPECT_EQ(player.getPlayTime(), -4096 + 40 * FRAME_TIME);
  std::vector<int16_t> out = run.samples();
  ASSERT_GE(out.size(), (2756u + 20000u) * 2);
  EXPECT_TRUE(allZero(out.data(), 2756 * 2));
  EXPECT_EQ(0, std::memcmp(out.data() + 2756 * 2, tune.data(), tune.size() * 2));
  // Frames played so far: the ring, then the tune's frames counted from play time 0.
  EXPECT_EQ(out.size() / 2, static_cast<size_t>(2756 + int64_t(player.getPlayTime()) * 44100 / 65536));
  stopTune();
  EXPECT_EQ(log.text(),
            "plrOpenPlayer: opening\r\npollInit: spawning output thread\r\n"
            "pollClose: killing output thread\r\nplrClosePlayer: closing\r\n");
}

// The hooks learn where the play time passes 0: after exactly one ring, whatever the steps,
// and when the ring closes. Play time 0 reached exactly has played the ring and nothing more.
TEST(Music, TimeZeroHookFallsAfterExactlyOneRing) {
  struct Seen {
    std::vector<unsigned char> played;
    size_t atZero = 0;
    int zeroCalls = 0, rate = 0, format = -1, closed = 0;
  };
  struct Case {
    int rate, channels;
    int32_t step;  // 0: one step straight to play time 0
  } cases[] = {{44100, 2, 0}, {22050, 1, 0}, {32000, 2, 0}, {44100, 2, 1000}, {22050, 1, 6553}, {11025, 1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, step " + std::to_string(c.step));
    std::vector<unsigned char> mp3 = toneMp3(c.rate, c.channels, c.rate / 2);
    MemoryTune member(mp3);
    VirtualRun run;
    Seen seen;
    CaptureHooks hooks{};
    hooks.user = &seen;
    hooks.play = [](void* user, const void* bytes, int count) {
      auto* s = static_cast<Seen*>(user);
      s->played.insert(s->played.end(), static_cast<const unsigned char*>(bytes),
                       static_cast<const unsigned char*>(bytes) + count);
    };
    hooks.timeZero = [](void* user, int rate, int format) {
      auto* s = static_cast<Seen*>(user);
      s->atZero = s->played.size();
      s->zeroCalls++;
      s->rate = rate;
      s->format = format;
    };
    hooks.closed = [](void* user) { static_cast<Seen*>(user)->closed++; };
    virtualSetCapture(hooks);
    ASSERT_EQ(startTune(&member.stream, 4096), 1);
    const size_t ringBytes = static_cast<size_t>(player.ringBytes);
    if (c.step == 0) {
      virtualAdvance(-player.getPlayTime());
      EXPECT_EQ(player.getPlayTime(), 0);
      EXPECT_EQ(seen.played.size(), ringBytes);
    }
    while (player.getPlayTime() < 0) {
      EXPECT_EQ(seen.zeroCalls, 0);
      EXPECT_LT(seen.played.size(), ringBytes);
      virtualAdvance(c.step);
    }
    virtualAdvance(FRAME_TIME);
    EXPECT_EQ(seen.zeroCalls, 1);
    EXPECT_EQ(seen.atZero, ringBytes);
    EXPECT_EQ(seen.rate, c.rate);
    EXPECT_EQ(seen.format, player.format);
    // From play time 0 on, the frames played are the play time's, rounded down.
    int frameBytes = 1 << frameShift(player.format);
    EXPECT_EQ((seen.played.size() - ringBytes) / frameBytes,
              static_cast<size_t>(int64_t(player.getPlayTime()) * c.rate / 65536));
    EXPECT_EQ(seen.closed, 0);
    stopTune();
    EXPECT_EQ(seen.closed, 1);
  }
}

// Each fill that meets the end of the tune pads with silence and the tune starts over.
TEST(Music, TuneShorterThanTheRingLoopsWithSilence) {
  std::vector<unsigned char> mp3 = toneMp3(44100, 2, 1000);
  std::vector<int16_t> tune = decodeAll(mp3, 2);
  ASSERT_EQ(tune.size(), 2000u);
  ASSERT_NE(tune[0], 0);
  MemoryTune member(mp3);
  VirtualRun run;
  ASSERT_EQ(startTune(&member.stream, 4096), 1);
  run.frames(40);
  std::vector<int16_t> out = run.samples();
  size_t i = 2756 * 2, copies = 0;
  while (i + tune.size() <= out.size()) {
    if (std::memcmp(out.data() + i, tune.data(), tune.size() * 2) == 0) {
      copies++;
      i += tune.size();
    } else {
      ASSERT_EQ(out[i], 0) << i;
      ASSERT_EQ(out[i + 1], 0) << i;
      i += 2;
    }
  }
  EXPECT_GE(copies, 10u);
}

TEST(Music, MonoDeviceGetsMonoPcm) {
  std::vector<unsigned char> mp3 = toneMp3(44100, 2, 8000);
  std::vector<int16_t> mono = decodeAll(mp3, 1);
  MemoryTune member(mp3);
  VirtualRun run(1, 16);
  ASSERT_EQ(startTune(&member.stream, 4096), 1);
  EXPECT_EQ(player.format, SAMPLE_16BIT | SAMPLE_SIGNED);
  // 88200 bytes per second × 4096 / 65536 = 5512.5, cleared to 5504 bytes.
  EXPECT_EQ(tuneState.ringFrames, 2752);
  run.frames(30);
  std::vector<int16_t> out = run.samples();
  ASSERT_GE(out.size(), 2752u + mono.size());
  EXPECT_TRUE(allZero(out.data(), 2752));
  EXPECT_EQ(0, std::memcmp(out.data() + 2752, mono.data(), mono.size() * 2));
}

TEST(Music, EightBitUnsignedDeviceGetsHighBytesWithTheTopBitFlipped) {
  std::vector<unsigned char> mp3 = toneMp3(44100, 2, 5000);
  std::vector<int16_t> tune = decodeAll(mp3, 2);
  MemoryTune member(mp3);
  VirtualRun run(2, 8);
  ASSERT_EQ(startTune(&member.stream, 4096), 1);
  EXPECT_EQ(player.format, SAMPLE_STEREO);
  int ring = tuneState.ringFrames;
  EXPECT_EQ(ring, 2752);
  run.frames(30);
  const std::vector<unsigned char>& out = run.played;
  ASSERT_GE(out.size(), static_cast<size_t>(ring + 5000) * 2);
  for (int i = 0; i < ring * 2; ++i) ASSERT_EQ(out[i], 0x80) << i;
  for (int i = 0; i < 10000; ++i) {
    unsigned char expected = static_cast<unsigned char>((static_cast<uint16_t>(tune[i]) >> 8) ^ 0x80);
    ASSERT_EQ(out[ring * 2 + i], expected) << i;
  }
}

// fillFrames on its own: the four device formats, chunks, and the end of the tune padded with
// silence before the tune starts over at the next call.
TEST(Music, FillFramesConvertsPadsAndStartsOver) {
  std::vector<unsigned char> mp3 = toneMp3(44100, 1, 3000, 64);
  std::vector<int16_t> tune = decodeAll(mp3, 1);
  ASSERT_EQ(tune.size(), 3000u);
  struct Case {
    int wide, isSigned;
  } cases[] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wide * 10 + c.isSigned);
    MemoryTune member(mp3);
    int rate = 0, stereo = 0;
    ASSERT_EQ(tuneState.decoder.open(&member.stream, 1, &rate, &stereo), 0);
    tuneState.stereo = 0;
    tuneState.wide = c.wide;
    tuneState.signedSamples = c.isSigned;
    tuneState.frameShift = c.wide;
    std::vector<int16_t> scratch(20000 * 2);
    tuneState.scratch = scratch.data();
    int bytes = 1 << c.wide;
    std::vector<unsigned char> out(20000 * bytes, 0xEE);
    fillFrames(out.data(), 5000);      // the tune, then silence
    fillFrames(out.data() + 5000 * bytes, 15000);  // the tune again (chunks of 16000 at most)
    auto expected = [&](int16_t s) -> unsigned {
      if (c.wide) return static_cast<uint16_t>(s) ^ (c.isSigned ? 0 : 0x8000);
      return (static_cast<uint16_t>(s) >> 8) ^ (c.isSigned ? 0 : 0x80);
    };
    auto at = [&](int i) -> unsigned { return c.wide ? out[2 * i] | out[2 * i + 1] << 8 : out[i]; };
    for (int i = 0; i < 20000; ++i) {
      int inTune = i < 5000 ? i : i - 5000;
      int16_t s = inTune < 3000 ? tune[inTune] : 0;
      if (i >= 8000) s = 0;
      ASSERT_EQ(at(i), expected(s)) << i;
    }
    tuneState.decoder.close();
    tuneState.scratch = nullptr;
  }
}

TEST(Music, VolumeZeroSilencesWhileTimeRuns) {
  std::vector<unsigned char> mp3 = toneMp3(44100, 2, 30000);
  std::vector<int16_t> tune = decodeAll(mp3, 2);
  MemoryTune member(mp3);
  VirtualRun run;
  ASSERT_EQ(startTune(&member.stream, 4096), 1);
  setMusicVolume(0);
  run.frames(20);
  EXPECT_EQ(player.getPlayTime(), -4096 + 20 * FRAME_TIME);
  std::vector<int16_t> out = run.samples();
  EXPECT_TRUE(allZero(out.data(), out.size()));
  EXPECT_GT(tuneState.framesWritten, 10000);
  // Back to full level: the tune goes on from where it had got to.
  setMusicVolume(65536);
  run.frames(20);
  out = run.samples();
  EXPECT_FALSE(allZero(out.data(), out.size()));
}

TEST(Music, MixSettingsReachThePlayedSamples) {
  std::vector<unsigned char> mp3 = toneMp3(44100, 2, 8000);
  std::vector<int16_t> tune = decodeAll(mp3, 2);
  struct Case {
    int volume, balance, panning, surround, level;
  } cases[] = {{64, -64, 64, 0, 65536}, {64, 0, -64, 0, 65536}, {64, 0, 64, 1, 65536}, {64, 0, 64, 0, 32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.balance * 1000 + c.panning * 10 + c.surround);
    MemoryTune member(mp3);
    VirtualRun run;
    ASSERT_EQ(startTune(&member.stream, 4096), 1);
    setMix(c.volume, c.balance, c.panning, c.surround);
    setMusicVolume(c.level);
    run.frames(20);
    std::vector<int16_t> out = run.samples();
    ASSERT_GE(out.size(), (2756u + 8000u) * 2);
    int f[9];
    mixFactorsFor(c.balance, c.panning, c.surround, f);
    double scale = c.volume * 4.0 * c.level / 4294967296.0;
    for (size_t i = 0; i < 8000; ++i) {
      long l = tune[2 * i], r = tune[2 * i + 1];
      auto mix = [&](int a, int b) {
        double v = l * static_cast<double>(static_cast<float>(a * scale)) + r * static_cast<double>(static_cast<float>(b * scale));
        long rounded = static_cast<long>(std::floor(v + 0.5));
        return static_cast<int16_t>(rounded > 32767 ? 32767 : rounded < -32768 ? -32768 : rounded);
      };
      ASSERT_EQ(out[(2756 + i) * 2], mix(f[0], f[1])) << i;
      ASSERT_EQ(out[(2756 + i) * 2 + 1], mix(f[3], f[4])) << i;
    }
  }
}

TEST(Music, StreamThatIsNotMpegAudioIsRefused) {
  std::vector<unsigned char> junk(50000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<unsigned char>(i * 7 + (i >> 5));
  MemoryTune member(junk);
  VirtualRun run;
  LogCapture log;
  EXPECT_EQ(startTune(&member.stream, 4096), 0);
  EXPECT_EQ(tuneState.playing.load(), 0);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(player.ring, nullptr);
}

TEST(Music, WithoutAPlayerNothingStarts) {
  player = PlayerState{};
  MemoryTune member(toneMp3(44100, 2, 2000));
  EXPECT_EQ(startTune(&member.stream, 4096), 0);
}

// The output side neither allocates nor frees while a tune plays.
TEST(Music, PlayingDoesNotAllocate) {
  if (!allocInterposed()) GTEST_SKIP() << "heap not counted in this build";
  std::vector<unsigned char> mp3 = toneMp3(44100, 2, 3000);
  MemoryTune member(mp3);
  VirtualRun run;
  run.played.reserve(8 << 20);
  ASSERT_EQ(startTune(&member.stream, 4096), 1);
  run.frames(5);  // the decoder's first frames
  int32_t before = allocatedBytes.load();
  run.frames(200);
  EXPECT_EQ(allocatedBytes.load(), before);
}

namespace {
// A device whose play position the test sets, recording the commits.
struct ScriptedDevice {
  static int position;
  static std::vector<int> commits;
  static int getPlayPosition() { return position; }
  static void commitWrite(int at) { commits.push_back(at); }
};
int ScriptedDevice::position = 0;
std::vector<int> ScriptedDevice::commits;
}  // namespace

// pollTune refills from the write position up to the play position, at most 32000 frames,
// in two pieces when that passes the end of the ring, and commits the new write position.
TEST(Music, PollTuneFillsUpToThePlayPosition) {
  std::vector<unsigned char> mp3 = toneMp3(44100, 2, 100000);
  std::vector<int16_t> tune = decodeAll(mp3, 2);
  MemoryTune member(mp3);
  int rate, stereo;
  ASSERT_EQ(tuneState.decoder.open(&member.stream, 2, &rate, &stereo), 0);
  const int frames = 40000;
  std::vector<unsigned char> ring(frames * 4, 0xEE);
  std::vector<int16_t> scratch(frames * 2);
  tuneState.stereo = 1;
  tuneState.wide = 1;
  tuneState.signedSamples = 1;
  tuneState.frameShift = 2;
  tuneState.ring = ring.data();
  tuneState.ringFrames = frames;
  tuneState.scratch = scratch.data();
  tuneState.writePosition = 0;
  tuneState.framesWritten = 0;
  player = PlayerState{};
  player.getPlayPosition = ScriptedDevice::getPlayPosition;
  player.commitWrite = ScriptedDevice::commitWrite;
  ScriptedDevice::commits.clear();

  struct Step {
    int playFrame, written, writePosition;
  } steps[] = {
      {0, 0, 0},              // nothing played: nothing written
      {39000, 32000, 32000},  // at most 32000 frames per poll
      {39000, 39000, 39000},
      {1000, 41000, 1000},    // across the end of the ring
      {1000, 41000, 1000},
  };
  for (const Step& s : steps) {
    ScriptedDevice::position = s.playFrame * 4 + 3;  // a position inside a frame counts as the frame
    pollTune();
    EXPECT_EQ(tuneState.framesWritten, s.written);
    EXPECT_EQ(tuneState.writePosition, s.writePosition);
    EXPECT_EQ(ScriptedDevice::commits.back(), s.writePosition * 4);
  }
  EXPECT_EQ(ScriptedDevice::commits.size(), 5u);
  // Ring offset k holds tune frame k from the first pass, and frame 40000 + k where the
  // writer has been round once.
  EXPECT_EQ(0, std::memcmp(ring.data() + 1000 * 4, tune.data() + 1000 * 2, 39000 * 4));
  EXPECT_EQ(0, std::memcmp(ring.data(), tune.data() + 40000 * 2, 1000 * 4));
  tuneState.decoder.close();
  tuneState.ring = nullptr;
  tuneState.scratch = nullptr;
  tuneState.ringFrames = 0;
  player = PlayerState{};
}

// A tune started at a position of its own time plays, after the ring's silence, exactly the
// samples of a whole decode from the sample of that time on (the rate's and the decoder's
// gapless count of samples); a position past its end is taken round its length.
TEST(Music, StartTuneAtPlaysFromTheSampleOfThePosition) {
  struct Case {
    int rate, channels, frames;
    int32_t position;
  } cases[] = {
      {44100, 2, 60000, 65536},           // one second: sample 44100
      {44100, 2, 60000, 12345},           // inside the first MPEG frames
      {22050, 1, 40000, 3 * 65536 / 2},   // 1.5 s of a mono tune at half the rate: sample 33075
      {44100, 2, 30000, 65536 + 10000},   // past the end (30000 samples): round the length
      {32000, 2, 50000, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, position " + std::to_string(c.position));
    std::vector<unsigned char> mp3 = toneMp3(c.rate, c.channels, c.frames);
    const size_t n = static_cast<size_t>(c.channels);  // the device plays the tune's channels
    std::vector<int16_t> tune = decodeAll(mp3, c.channels);
    ASSERT_EQ(tune.size(), static_cast<size_t>(c.frames) * n);
    MemoryTune member(mp3);
    VirtualRun run;
    ASSERT_EQ(startTuneAt(&member.stream, 4096, c.position), 1);
    const size_t ring = static_cast<size_t>(tuneState.ringFrames);
    run.frames(30);
    std::vector<int16_t> out = run.samples();
    size_t first = static_cast<size_t>(int64_t(c.position) * c.rate / 65536 % c.frames);
    size_t count = std::min<size_t>(c.frames - first, 4000);
    ASSERT_GE(out.size(), (ring + count) * n);
    EXPECT_TRUE(allZero(out.data(), ring * n));
    for (size_t i = 0; i < count * n; i++) ASSERT_EQ(out[ring * n + i], tune[first * n + i]) << "sample " << i / n;
    stopTune();
  }
}
