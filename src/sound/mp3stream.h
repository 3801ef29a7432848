// The MP3 decoder component: a binfile that yields the decoded 16-bit PCM of a Layer III
// stream read from another binfile. It hands all its work to an inner decoding stream that it
// owns through its redirect link.
#pragma once
#include <cstdint>

#include "core/binfile.h"

// Control request of the decoder: pointer to nine floats, value 36 (their size). Sets the
// output mix factors: left from left, left from right, left from mono, right from left, right
// from right, right from mono, mono from left, mono from right, mono from mono.
constexpr int CR_MP3_MIX_FACTORS = 4097;
constexpr int MP3_MIX_FACTOR_COUNT = 9;

// What the first MPEG audio frame header of a stream says.
struct Mp3StreamInfo {
  int layer;    // 1, 2 or 3
  int rate;     // samples per second
  int stereo;   // 1 when the channel mode is other than single channel
  int bitrate;  // kbit/s of the first frame (0 for free format)
};

// Reads the stream's first frame header. Returns 1 and fills info, or 0 when no MPEG audio
// frame is found. The stream is left at position 0 when it can seek.
int probeMp3(binfile* stream, Mp3StreamInfo* info);

class mp3binfile : public binfile {
 public:
  ~mp3binfile() override;
  // Opens the decoder on the stream (not owned, read from its position 0) for 1 or 2 output
  // channels at the stream's own rate. Only Layer III is accepted. Returns 0 and writes the
  // rate and the stereo flag of the output, or -1 when the stream is refused.
  int open(binfile* stream, int channels, int* rateOut, int* stereoOut);
};
