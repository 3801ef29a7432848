// Helpers of the sound tests: MP3 bytes in memory streams and whole decodes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/binfile.h"
#include "sound/mp3stream.h"
#include "test_util.h"
#include "writers/mp3_writer.h"

// A read-only memory stream over a copy of the bytes that lives as long as the object.
struct MemoryTune {
  std::vector<unsigned char> bytes;
  mbinfile stream;
  explicit MemoryTune(std::vector<unsigned char> b) : bytes(std::move(b)) {
    stream.openBlock(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()), 0);
  }
};

inline std::vector<unsigned char> fileBytes(const std::string& path) {
  std::vector<unsigned char> bytes;
  readWholeFile(path, bytes);
  return bytes;
}

// An encoded tone: distinct frequencies per channel so that a swap or a mix shows.
inline std::vector<unsigned char> toneMp3(int rate, int channels, int frames, int kbps = 128) {
  PcmSamples pcm = synthTone(rate, channels, frames, 440.0, 660.0, 12000);
  std::vector<unsigned char> mp3;
  EXPECT_TRUE(encodeMp3(pcm, kbps, mp3));
  return mp3;
}

// Reads the open decoder to its end (at most limit samples).
inline std::vector<int16_t> readAll(binfile& decoder, size_t limit = 50000000) {
  std::vector<int16_t> out;
  int16_t block[8192];
  for (;;) {
    int got = decoder.read(block, static_cast<int>(sizeof block));
    out.insert(out.end(), block, block + got / 2);
    if (got < static_cast<int>(sizeof block) || out.size() >= limit) break;
  }
  return out;
}

// Decodes the whole stream for the given output channel count; rate and stereo flag out.
inline std::vector<int16_t> decodeAll(const std::vector<unsigned char>& mp3, int channels, int* rate = nullptr,
                                      int* stereo = nullptr) {
  MemoryTune tune(mp3);
  mp3binfile decoder;
  int r = 0, s = 0;
  std::vector<int16_t> out;
  if (decoder.open(&tune.stream, channels, &r, &s) != 0) return out;
  out = readAll(decoder);
  if (rate) *rate = r;
  if (stereo) *stereo = s;
  return out;
}
