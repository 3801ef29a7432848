#include "platform/capture_audio.h"

#include <cmath>

#include "sound/player.h"

namespace {

// One sample of the given format as a signed 16-bit value.
int sampleAt(const unsigned char* p, int format) {
  if (format & SAMPLE_16BIT) {
    int v = p[0] | p[1] << 8;
    return (format & SAMPLE_SIGNED) ? static_cast<int16_t>(v) : v - 32768;
  }
  return (format & SAMPLE_SIGNED) ? static_cast<int8_t>(p[0]) * 256 : (p[0] - 128) * 256;
}

}  // namespace

int CaptureAudioTrack::open(const char* path) {
  written = 0;
  skip = 0;
  inputRate = 0;
  inputFormat = -1;
  havePrevious = false;
  blockFrames = 0;
  return wav.open(path, kRate, SAMPLE_STEREO | SAMPLE_16BIT | SAMPLE_SIGNED);
}

void CaptureAudioTrack::startTune() {
  inputRate = 0;
  inputFormat = -1;
  havePrevious = false;
  position = 0.0;
}

void CaptureAudioTrack::put(int left, int right) {
  if (written++ < skip) return;
  block[2 * blockFrames] = static_cast<int16_t>(left);
  block[2 * blockFrames + 1] = static_cast<int16_t>(right);
  if (++blockFrames == 1024) flush();
}

void CaptureAudioTrack::flush() {
  if (blockFrames > 0) wav.write(block, blockFrames * 4);
  blockFrames = 0;
}

void CaptureAudioTrack::write(const void* bytes, int count, int rate, int format) {
  if (rate <= 0 || count <= 0) return;
  if (rate != inputRate || format != inputFormat) {
    // A new tune (or device format): its first sample starts the interpolation afresh.
    inputRate = rate;
    inputFormat = format;
    havePrevious = false;
    position = 0.0;
  }
  const int frameBytes = 1 << frameShift(format);
  const int sampleBytes = (format & SAMPLE_16BIT) ? 2 : 1;
  const int n = count / frameBytes;
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  auto frame = [&](int i, int channel) {
    if (i < 0) return previous[channel];
    const unsigned char* p = in + size_t(i) * frameBytes;
    return sampleAt(p + ((format & SAMPLE_STEREO) ? channel * sampleBytes : 0), format);
  };
  if (rate == kRate) {
    for (int i = 0; i < n; i++) put(frame(i, 0), frame(i, 1));
  } else {
    // Output frame k lies at input position `position` + k * step; positions from -1 (the last
    // frame of the previous block) up to the block's last frame are interpolated here.
    const double step = double(rate) / double(kRate);
    while (true) {
      double base = std::floor(position);
      int i = static_cast<int>(base);
      double t = position - base;
      if (i >= n - 1) {
        // Exactly on the block's last frame it is taken as it is; between it and the next
        // block's first frame the next block interpolates.
        if (i == n - 1 && t == 0.0) {
          put(frame(i, 0), frame(i, 1));
          position += step;
        }
        break;
      }
      int a0 = frame(i, 0), a1 = frame(i, 1), b0 = frame(i + 1, 0), b1 = frame(i + 1, 1);
      put(static_cast<int>(std::lround(a0 + (b0 - a0) * t)), static_cast<int>(std::lround(a1 + (b1 - a1) * t)));
      position += step;
    }
    if (n > 0) {
      previous[0] = frame(n - 1, 0);
      previous[1] = frame(n - 1, 1);
      havePrevious = true;
      position -= n;  // the block's last frame becomes index -1
    }
  }
  flush();
}

void CaptureAudioTrack::padTo(int64_t frames) {
  while (written < frames) put(0, 0);
  flush();
}

int CaptureAudioTrack::close() {
  flush();
  return wav.close();
}
