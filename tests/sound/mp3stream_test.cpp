/*
 * Exercises MP3 decoding over in-memory streams. probeMp3 reports a stream's layer, rate and
 * stereo flag without moving the read position, and mp3binfile opens a stream for a requested
 * output channel count, then decodes it in reads of any byte size, seeks back to the start,
 * converts between mono and stereo and applies nine mix factors. Sample and conformance files come
 * from a test data folder and are skipped when it is absent. Every other test uses tones encoded
 * in memory by toneMp3. Refused inputs (layer II, text, zeros, a WAV header, empty) and randomly
 * damaged streams check the failure paths.
 */
#include "sound/mp3stream.h"

#include <cstring>
#include <random>

#include "sound_test_util.h"

namespace {
// stereo is 0 or 1, the same flag probeMp3 and the decoder report.
struct SampleFile {
  const char* name;
  int layer, rate, stereo;
  int monoBytes;    // decoded length as one channel, 0 when only the native layout is known
  int nativeBytes;  // decoded length in the stream's own channel count
};

// Decoded lengths as libmpg123 reports them for these files.
const SampleFile sampleFiles[] = {
    {"l3-compl.bit", 3, 48000, 0, 497664, 497664},
    {"l3-hecommon.bit", 3, 44100, 1, 0, 138240},
    {"l3-he_32khz.bit", 3, 32000, 0, 345600, 345600},
    {"M2L3_compl24.bit", 3, 24000, 0, 244224, 244224},
    {"M2L3_noise.bit", 3, 22050, 1, 0, 889344},
    {"tt_vbr44stereo.mp3", 3, 44100, 1, 0, 1594656},
    {"tt_silence-22khz-mono-1s.mp3", 3, 22050, 0, 47232, 47232},
    {"tt_mpeg1_48khz_cbr.mp3", 3, 48000, 1, 0, 19200},
    {"tt_mpeg2_id3v2.mp3", 3, 24000, 1, 0, 9600},
    {"tt_mpeg25_12khz_vbr.mp3", 3, 12000, 1, 0, 4800},
};
}  // namespace

TEST(Mp3Stream, SampleFilesProbeAndDecodeAtTheirOwnRates) {
  std::string dir = testdataDir("mp3");
  if (dir.empty()) GTEST_SKIP() << "no sample files";
  for (const SampleFile& f : sampleFiles) {
    SCOPED_TRACE(f.name);
    std::vector<unsigned char> bytes = fileBytes(dir + "/" + f.name);
    ASSERT_FALSE(bytes.empty());
    MemoryTune tune(bytes);
    Mp3StreamInfo info{};
    ASSERT_EQ(probeMp3(&tune.stream, &info), 1);
    EXPECT_EQ(info.layer, f.layer);
    EXPECT_EQ(info.rate, f.rate);
    EXPECT_EQ(info.stereo, f.stereo);
    // The probe must leave the read position at 0 so a decoder can start from the first byte.
    EXPECT_EQ(tune.stream.control(CR_READ_POS, nullptr, 0), 0);

    int rate = 0, stereo = -1;
    // stereo starts at -1 so a decoder that never writes it fails the check.
    std::vector<int16_t> native = decodeAll(bytes, f.stereo ? 2 : 1, &rate, &stereo);
    EXPECT_EQ(rate, f.rate);
    EXPECT_EQ(stereo, f.stereo);
    EXPECT_EQ(native.size() * 2, static_cast<size_t>(f.nativeBytes));
    // The other layout has the same number of frames.
    std::vector<int16_t> other = decodeAll(bytes, f.stereo ? 1 : 2);
    // Frames match across layouts: a stereo file of 19200 bytes has 9600 samples, 4800 frames, so
    // its mono decode must give 4800 samples.
    EXPECT_EQ(other.size() * (f.stereo ? 2 : 1), native.size() * (f.stereo ? 1 : 2));
  }
}

// The conformance streams come with reference decodes; libmpg123 stays within a unit of them.
TEST(Mp3Stream, ConformanceStreamsMatchTheirReferenceDecodes) {
  std::string dir = testdataDir("mp3");
  if (dir.empty()) GTEST_SKIP() << "no sample files";
  for (const char* name : {"l3-compl", "M2L3_compl24"}) {
    SCOPED_TRACE(name);
    // Both streams are mono, so the mono decode is their native layout, matching the reference
    // file.
    std::vector<int16_t> decoded = decodeAll(fileBytes(dir + "/" + name + ".bit"), 1);
    std::vector<unsigned char> ref = fileBytes(dir + "/" + name + ".pcm");
    ASSERT_EQ(decoded.size() * 2, ref.size());
    int worst = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
      // Reference samples are little-endian signed 16-bit.
      int r = static_cast<int16_t>(ref[2 * i] | ref[2 * i + 1] << 8);
      worst = std::max(worst, std::abs(r - decoded[i]));
    }
    EXPECT_LE(worst, 1);
  }
}

TEST(Mp3Stream, EncodedFilesDecodeToTheirExactLength) {
  struct Case {
    int rate, channels, frames, kbps;
  } cases[] = {{44100, 2, 44100, 128}, {22050, 1, 10000, 64}, {16000, 2, 3000, 40}, {24000, 1, 777, 64}, {48000, 2, 5000, 192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    std::vector<unsigned char> mp3 = toneMp3(c.rate, c.channels, c.frames, c.kbps);
    MemoryTune tune(mp3);
    Mp3StreamInfo info{};
    ASSERT_EQ(probeMp3(&tune.stream, &info), 1);
    EXPECT_EQ(info.rate, c.rate);
    EXPECT_EQ(info.stereo, c.channels == 2 ? 1 : 0);
    std::vector<int16_t> pcm = decodeAll(mp3, c.channels);
    // Exact length means frames × channels samples, e.g. 44100 × 2 = 88200 for the first case.
    EXPECT_EQ(pcm.size(), static_cast<size_t>(c.frames * c.channels));
  }
  // A frame too small for the tag could not give the exact length: the writer says so.
  std::vector<unsigned char> mp3;
  // encodeMp3 returns false, so callers learn the length would not be exact.
  EXPECT_FALSE(encodeMp3(synthTone(22050, 1, 1000, 440, 440, 1000), 32, mp3));
}

TEST(Mp3Stream, LayerTwoAndNonMpegStreamsAreRefused) {
  std::vector<std::vector<unsigned char>> refused;
  std::string dir = testdataDir("mp3");
  if (!dir.empty()) refused.push_back(fileBytes(dir + "/l2-fl10.bit"));
  const char text[] = "This is not an MPEG audio stream, just some text.\n";
  refused.emplace_back(text, text + sizeof text);
  // Besides text, the refused inputs include 100000 zero bytes, a RIFF header padded with 0x11,
  // and an empty stream.
  refused.emplace_back(100000, 0);
  std::vector<unsigned char> wav = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E'};
  wav.resize(20000, 0x11);
  refused.push_back(wav);
  refused.emplace_back();
  for (size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(i);
    MemoryTune tune(refused[i]);
    mp3binfile decoder;
    int rate = 0, stereo = 0;
    EXPECT_EQ(decoder.open(&tune.stream, 2, &rate, &stereo), -1);
    // After a refused open, mode() is 0 and reads give 0 bytes rather than data.
    EXPECT_EQ(decoder.mode(), 0);
    int16_t sample;
    EXPECT_EQ(decoder.read(&sample, 2), 0);
  }
  if (!dir.empty()) {
    MemoryTune layer2(fileBytes(dir + "/l2-fl10.bit"));
    Mp3StreamInfo info{};
    ASSERT_EQ(probeMp3(&layer2.stream, &info), 1);
    // The probe still recognises the layer II file, so the refusal comes from the decoder, not the
    // probe.
    EXPECT_EQ(info.layer, 2);
  }
}

TEST(Mp3Stream, SeekToZeroStartsTheTuneAgain) {
  std::vector<unsigned char> mp3 = toneMp3(44100, 2, 20000);
  MemoryTune tune(mp3);
  mp3binfile decoder;
  int rate, stereo;
  ASSERT_EQ(decoder.open(&tune.stream, 2, &rate, &stereo), 0);
  std::vector<int16_t> first = readAll(decoder);
  // After reading to the end, further reads return 0.
  EXPECT_EQ(decoder.read(first.data(), 2), 0);
  EXPECT_EQ(decoder.seek(0), 0);
  std::vector<int16_t> again = readAll(decoder);
  EXPECT_EQ(first, again);
  // From the middle as well.
  decoder.seek(0);
  // read sizes are in bytes: 6000 bytes are 3000 samples.
  std::vector<int16_t> part(3000);
  ASSERT_EQ(decoder.read(part.data(), 6000), 6000);
  decoder.seek(0);
  std::vector<int16_t> head(3000);
  ASSERT_EQ(decoder.read(head.data(), 6000), 6000);
  EXPECT_EQ(part, head);
}

TEST(Mp3Stream, ReadsOfAnySizeJoinUp) {
  std::vector<unsigned char> mp3 = toneMp3(22050, 1, 9000, 64);
  std::vector<int16_t> whole = decodeAll(mp3, 2);
  MemoryTune tune(mp3);
  mp3binfile decoder;
  int rate, stereo;
  ASSERT_EQ(decoder.open(&tune.stream, 2, &rate, &stereo), 0);
  std::vector<unsigned char> bytes;
  unsigned char piece[977];
  // Read sizes cycle 1, 2, …, 977, 1, …, so odd sizes split samples across reads; the loop stops
  // at the first short read, which marks the end.
  for (int n = 1;; n = n % 977 + 1) {
    int got = decoder.read(piece, n);
    bytes.insert(bytes.end(), piece, piece + got);
    if (got < n) break;
  }
  ASSERT_EQ(bytes.size(), whole.size() * 2);
  EXPECT_EQ(0, std::memcmp(bytes.data(), whole.data(), bytes.size()));
}

// A stereo output from a mono tune carries the same samples on both sides; a mono output from
// a stereo tune is the rounded mean of the two sides.
TEST(Mp3Stream, ChannelCountConversions) {
  std::vector<unsigned char> monoTune = toneMp3(24000, 1, 6000, 64);
  std::vector<int16_t> mono = decodeAll(monoTune, 1);
  std::vector<int16_t> doubled = decodeAll(monoTune, 2);
  ASSERT_EQ(doubled.size(), mono.size() * 2);
  for (size_t i = 0; i < mono.size(); ++i) {
    ASSERT_EQ(doubled[2 * i], mono[i]);
    ASSERT_EQ(doubled[2 * i + 1], mono[i]);
  }
  std::vector<unsigned char> stereoTune = toneMp3(44100, 2, 8000);
  std::vector<int16_t> both = decodeAll(stereoTune, 2);
  std::vector<int16_t> mean = decodeAll(stereoTune, 1);
  ASSERT_EQ(both.size(), mean.size() * 2);
  for (size_t i = 0; i < mean.size(); ++i) {
    int sum = both[2 * i] + both[2 * i + 1];
    // The mean rounds halves up: sides 3 and 4 sum to 7, giving (7 + 1) >> 1 = 4.
    ASSERT_EQ(mean[i], (sum + 1) >> 1) << i;
  }
}

// The factors in the order left from left, left from right, left from mono, right from left,
// right from right, right from mono, mono from left, mono from right, mono from mono.
TEST(Mp3Stream, MixFactorsAreAppliedToEverySample) {
  std::vector<unsigned char> stereoTune = toneMp3(44100, 2, 6000);
  std::vector<int16_t> plain = decodeAll(stereoTune, 2);
  // Mixed values are held to the int16 range, as the decoder is expected to do.
  auto clamp16 = [](long v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); };
  struct Case {
    float f[9];
  } cases[] = {
      {{1, 0, 1, 0, 1, 1, 0.5f, 0.5f, 1}},  // neutral
      {{2, 0, 2, 0, 0, 0, 0.5f, 0.5f, 1}},  // balance fully left: left doubled, right silent
      {{0, 1, 1, 1, 0, 1, 0.5f, 0.5f, 1}},  // panning -64: the sides swap
      {{1, 0, 1, 0, -1, -1, 0.5f, 0.5f, 1}},  // surround: right inverted
      {{0, 0, 0, 0, 0, 0, 0, 0, 0}},  // level 0
  };
  for (const Case& c : cases) {
    // The trace value tells the cases apart: 110, 20, 1, −90 and 0.
    SCOPED_TRACE(c.f[0] * 10 + c.f[1] + c.f[4] * 100);
    MemoryTune tune(stereoTune);
    mp3binfile decoder;
    int rate, stereo;
    ASSERT_EQ(decoder.open(&tune.stream, 2, &rate, &stereo), 0);
    // 36 bytes is nine floats; control returns 1 when it takes the factors.
    EXPECT_EQ(decoder.control(CR_MP3_MIX_FACTORS, const_cast<float*>(c.f), 36), 1);
    std::vector<int16_t> mixed = readAll(decoder);
    ASSERT_EQ(mixed.size(), plain.size());
    for (size_t i = 0; i < plain.size(); i += 2) {
      long l = plain[i], r = plain[i + 1];
      // Left out is left × f[0] + right × f[1] and right out is left × f[3] + right × f[4],
      // rounded to nearest; in the surround case the right side becomes −right.
      ASSERT_EQ(mixed[i], clamp16(std::lround(l * c.f[0] + r * c.f[1]))) << i;
      ASSERT_EQ(mixed[i + 1], clamp16(std::lround(l * c.f[3] + r * c.f[4]))) << i;
    }
  }
  // A request of the wrong size is not taken.
  MemoryTune tune(stereoTune);
  mp3binfile decoder;
  int rate, stereo;
  ASSERT_EQ(decoder.open(&tune.stream, 2, &rate, &stereo), 0);
  float f[9] = {};
  EXPECT_EQ(decoder.control(CR_MP3_MIX_FACTORS, f, 32), 0);
  EXPECT_EQ(decoder.control(CR_MP3_MIX_FACTORS, nullptr, 36), 0);
  // Neither refused request changed the output: it still equals the plain decode.
  EXPECT_EQ(readAll(decoder), plain);
}

TEST(Mp3Stream, RandomBytesAreRefusedOrDecodedWithinBounds) {
  // A fixed seed makes the same damage repeat on every run.
  std::mt19937 random(7);
  std::vector<unsigned char> base = toneMp3(44100, 2, 3000);
  for (int round = 0; round < 40; ++round) {
    std::vector<unsigned char> bytes = base;
    // Damage a few bytes, or cut the file.
    for (int k = 0; k < 1 + round; ++k) bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
    // Every third round also cuts the file to a random length below its size.
    if (round % 3 == 0) bytes.resize(random() % bytes.size());
    MemoryTune tune(bytes);
    mp3binfile decoder;
    int rate = 0, stereo = 0;
    // Output alternates between mono and stereo, and only streams the decoder accepts are read.
    if (decoder.open(&tune.stream, 1 + round % 2, &rate, &stereo) == 0) {
      std::vector<int16_t> pcm = readAll(decoder, 2000000);
      // Damaged data must end before the 2000000-sample cap is reached.
      EXPECT_LT(pcm.size(), 2000000u);
      // Seeking back after decoding damaged data must also return.
      decoder.seek(0);
    }
  }
}
