/*
 * Turns PCM into MP3 bytes with libmp3lame. synthTone makes test signals, and encodeMp3 configures
 * a constant-bit-rate encoder, feeds the samples in blocks, flushes, then overwrites the first
 * frame with the LAME tag frame. writeMp3File writes that result to disk. One encoder handle is
 * opened and closed per call, including on each failure path.
 */
#include "writers/mp3_writer.h"

#include <lame/lame.h>

#include <cmath>
#include <cstring>

#include "writers/file_util.h"

PcmSamples synthTone(int rate, int channels, int frames, double leftHz, double rightHz, int amplitude) {
  PcmSamples pcm;
  pcm.rate = rate;
  pcm.channels = channels;
  pcm.samples.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  const double twoPi = 6.283185307179586;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      double hz = c == 0 ? leftHz : rightHz;
      // Cosine puts the first sample at full amplitude; at rate 44100 and 441 Hz one cycle spans
      // 100 samples.
      double v = amplitude * std::cos(twoPi * hz * i / rate);
      pcm.samples[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(v));
    }
  }
  return pcm;
}

bool encodeMp3(const PcmSamples& pcm, int kbps, std::vector<unsigned char>& out) {
  out.clear();
  // Only mono and stereo are accepted, and other counts fail before an encoder is created.
  if (pcm.channels < 1 || pcm.channels > 2) return false;
  lame_global_flags* lame = lame_init();
  if (!lame) return false;
  lame_set_num_channels(lame, pcm.channels);
  lame_set_in_samplerate(lame, pcm.rate);
  lame_set_out_samplerate(lame, pcm.rate);
  lame_set_mode(lame, pcm.channels == 1 ? MONO : JOINT_STEREO);
  lame_set_VBR(lame, vbr_off);
  lame_set_brate(lame, kbps);
  lame_set_quality(lame, 5);
  // Asks the encoder to reserve a first frame for the tag, which is filled in after the flush.
  lame_set_bWriteVbrTag(lame, 1);
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    return false;
  }
  const int block = 4096;
  // Output room per block: 4096 * 5 / 4 + 7200 = 12320 bytes.
  std::vector<unsigned char> buffer(static_cast<size_t>(block) * 5 / 4 + 7200);
  int frames = pcm.frames();
  std::vector<int16_t> mono;
  bool ok = true;
  for (int at = 0; at < frames && ok; at += block) {
    int n = frames - at < block ? frames - at : block;
    const int16_t* in = pcm.samples.data() + static_cast<size_t>(at) * pcm.channels;
    int got;
    if (pcm.channels == 2) {
      got = lame_encode_buffer_interleaved(lame, const_cast<short*>(in), n, buffer.data(), static_cast<int>(buffer.size()));
    } else {
      // For mono, the same samples are passed as both the left and right channels.
      got = lame_encode_buffer(lame, in, in, n, buffer.data(), static_cast<int>(buffer.size()));
    }
    if (got < 0) ok = false;
    else out.insert(out.end(), buffer.data(), buffer.data() + got);
  }
  if (ok) {
    // The flush emits frames still buffered inside the encoder; without it the last samples would
    // be missing from out.
    int got = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
    if (got < 0) ok = false;
    else out.insert(out.end(), buffer.data(), buffer.data() + got);
  }
  if (ok) {
    // The tag frame holds the delay and padding; it replaces the placeholder frame that the
    // encoder put first.
    unsigned char tag[2880];
    size_t tagSize = lame_get_lametag_frame(lame, tag, sizeof tag);
    // The tag overwrites the first tagSize bytes of the output, and the call fails when the tag is
    // empty, too large, or longer than the encoded output.
    if (tagSize > 0 && tagSize <= sizeof tag && tagSize <= out.size()) std::memcpy(out.data(), tag, tagSize);
    else ok = false;
  }
  lame_close(lame);
  return ok;
}

bool writeMp3File(const std::string& path, const PcmSamples& pcm, int kbps) {
  std::vector<unsigned char> bytes;
  return encodeMp3(pcm, kbps, bytes) && writeWholeFile(path, bytes);
}
