// MP3 files for tests and the sample show: PCM encoded by libmp3lame, with the LAME tag frame
// at the start so that a gapless decoder yields exactly the samples that went in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Interleaved signed 16-bit PCM, frames of `channels` samples.
struct PcmSamples {
  int rate = 44100;
  int channels = 2;
  std::vector<int16_t> samples;
  int frames() const { return channels > 0 ? static_cast<int>(samples.size()) / channels : 0; }
};

// A sine tone per channel (frequencies in Hz, amplitude 0..32767), starting at phase 90° so
// that the first sample is not 0.
PcmSamples synthTone(int rate, int channels, int frames, double leftHz, double rightHz, int amplitude);

// Encodes constant bit rate MP3 (MPEG-1 for 32000..48000 Hz, MPEG-2 below) in memory. The
// first frame is the LAME tag with the encoder delay and padding. False when libmp3lame
// refuses the parameters or when a frame at this bit rate is too small for the tag (the tag
// needs about 180 bytes: 64 kbit/s and more always fit).
bool encodeMp3(const PcmSamples& pcm, int kbps, std::vector<unsigned char>& out);
// The same, written to a regular file.
bool writeMp3File(const std::string& path, const PcmSamples& pcm, int kbps);
