// The capture's audio track: every tune's samples converted to 44100 Hz stereo 16-bit, the rate
// by linear interpolation, and silence to keep the track as long as the frames.
#include "platform/capture_audio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sound/player.h"
#include "test_util.h"
#include "writers/file_util.h"

namespace {

// The sample frames of a 44100 Hz stereo 16-bit WAVE file written by the track.
std::vector<int16_t> samplesOf(const std::string& path) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(readWholeFile(path, bytes));
  EXPECT_GE(bytes.size(), 44u);
  if (bytes.size() < 44) return {};
  uint32_t rate = bytes[24] | bytes[25] << 8 | bytes[26] << 16 | uint32_t(bytes[27]) << 24;
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(bytes[22], 2);  // channels
  EXPECT_EQ(bytes[34], 16);  // bits
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

constexpr int kS16 = SAMPLE_16BIT | SAMPLE_SIGNED;
constexpr int kStereo16 = SAMPLE_STEREO | kS16;

TEST(CaptureAudioTrack, TheTrackFormatPassesThroughUnchanged) {
  TempDir dir;
  CaptureAudioTrack track;
  ASSERT_EQ(track.open(dir.file("a.wav").c_str()), 0);
  std::vector<int16_t> in = {1, -1, 300, -300, 32767, -32768, 5, 6};
  track.write(in.data(), int(in.size() * 2), 44100, kStereo16);
  EXPECT_EQ(track.frames(), 4);
  ASSERT_EQ(track.close(), 0);
  EXPECT_EQ(samplesOf(dir.file("a.wav")), in);
}

TEST(CaptureAudioTrack, HalfRateMonoIsInterpolatedToBothChannels) {
  TempDir dir;
  CaptureAudioTrack track;
  ASSERT_EQ(track.open(dir.file("a.wav").c_str()), 0);
  // A ramp in two blocks: the interpolation carries over the block boundary.
  std::vector<int16_t> first = {0, 1000, 2000}, second = {3000, 4000};
  track.write(first.data(), 6, 22050, kS16);
  track.write(second.data(), 4, 22050, kS16);
  ASSERT_EQ(track.close(), 0);
  std::vector<int16_t> out = samplesOf(dir.file("a.wav"));
  const std::vector<int16_t> ramp = {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000};
  ASSERT_EQ(out.size(), ramp.size() * 2);
  for (size_t i = 0; i < ramp.size(); i++) {
    EXPECT_EQ(out[2 * i], ramp[i]) << i;
    EXPECT_EQ(out[2 * i + 1], ramp[i]) << i;
  }
}

// A new tune in the format of the one before starts the conversion afresh: its first sample is
// the next output frame, with nothing interpolated from the end of the previous tune.
TEST(CaptureAudioTrack, ANewTuneStartsOnItsFirstSample) {
  TempDir dir;
  CaptureAudioTrack track;
  ASSERT_EQ(track.open(dir.file("a.wav").c_str()), 0);
  std::vector<int16_t> first = {0, 1000, 2000}, second = {-4000, -3000};
  track.write(first.data(), 6, 22050, kS16);
  track.startTune();
  track.write(second.data(), 4, 22050, kS16);
  ASSERT_EQ(track.close(), 0);
  std::vector<int16_t> out = samplesOf(dir.file("a.wav"));
  const std::vector<int16_t> expected = {0, 500, 1000, 1500, 2000, -4000, -3500, -3000};
  ASSERT_EQ(out.size(), expected.size() * 2);
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(out[2 * i], expected[i]) << i;
}

TEST(CaptureAudioTrack, TunesKeepTheirLengthAcrossFormats) {
  TempDir dir;
  CaptureAudioTrack track;
  ASSERT_EQ(track.open(dir.file("a.wav").c_str()), 0);
  std::vector<int16_t> second(22050, 1234);  // one second of 22050 Hz mono
  track.write(second.data(), int(second.size() * 2), 22050, kS16);
  EXPECT_NEAR(double(track.frames()), 44100.0, 2.0);
  int64_t before = track.frames();
  std::vector<uint8_t> eight(32000, 0x80);  // one second of 32000 Hz unsigned 8-bit mono silence
  track.write(eight.data(), int(eight.size()), 32000, 0);
  EXPECT_NEAR(double(track.frames() - before), 44100.0, 2.0);
  before = track.frames();
  std::vector<int8_t> signedEight = {-64, -64, 64, 64};  // 44100 Hz signed 8-bit stereo
  track.write(signedEight.data(), 4, 44100, SAMPLE_STEREO | SAMPLE_SIGNED);
  EXPECT_EQ(track.frames() - before, 2);
  ASSERT_EQ(track.close(), 0);
  std::vector<int16_t> out = samplesOf(dir.file("a.wav"));
  ASSERT_EQ(out.size(), size_t(track.frames()) * 2);
  EXPECT_EQ(out[0], 1234);
  EXPECT_EQ(out[2 * 44000 + 1], 1234);
  EXPECT_EQ(out[2 * (before - 100)], 0);  // 0x80 is silence
  EXPECT_EQ(out[out.size() - 4], -64 * 256);
  EXPECT_EQ(out[out.size() - 1], 64 * 256);
}

TEST(CaptureAudioTrack, PaddingAddsSilenceAndNeverShortens) {
  TempDir dir;
  CaptureAudioTrack track;
  ASSERT_EQ(track.open(dir.file("a.wav").c_str()), 0);
  track.padTo(1500);
  EXPECT_EQ(track.frames(), 1500);
  track.padTo(10);
  EXPECT_EQ(track.frames(), 1500);
  ASSERT_EQ(track.close(), 0);
  std::vector<int16_t> out = samplesOf(dir.file("a.wav"));
  ASSERT_EQ(out.size(), 3000u);
  for (int16_t s : out) ASSERT_EQ(s, 0);
}

}  // namespace
