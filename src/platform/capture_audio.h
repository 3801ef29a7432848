// The audio track of a capture: one WAVE file at 44100 Hz, stereo, 16-bit, whatever format the
// sound device plays each tune in. Samples are converted as they come (channels, sample size,
// and the rate by linear interpolation), so every tune keeps its length and pitch, and the
// capture fills the time in which no tune plays with silence, so that the track stays as long
// as the frames.
#pragma once
#include <cstdint>

#include "sound/wav_writer.h"

class CaptureAudioTrack {
 public:
  static constexpr int kRate = 44100;

  // Creates (or cuts) the file. Returns 0, or -1 when it cannot be created.
  int open(const char* path);
  // The samples written next begin a new tune: the rate conversion starts afresh at its first
  // sample, which becomes the next output frame, even when the format is the previous tune's.
  void startTune();
  // Appends count bytes of samples of the given rate and SampleFormat.
  void write(const void* bytes, int count, int rate, int format);
  // Appends silence until the track holds `frames` sample frames (nothing when it already does).
  void padTo(int64_t frames);
  // The first `frames` sample frames of the track are counted but not written (a capture that
  // starts later in the show leaves out the track before its first frame). Call after open.
  void skipFirst(int64_t frames) { skip = frames; }
  // Sample frames of the track so far, those left out included.
  int64_t frames() const { return written; }
  // Writes the final sizes and closes the file. Returns 0, or -1 when a write failed.
  int close();
  // The errno of the first failed write, or 0.
  int error() const { return wav.error(); }

 private:
  void put(int left, int right);
  void flush();

  WavWriter wav;
  int64_t written = 0;
  int64_t skip = 0;
  int inputRate = 0, inputFormat = -1;  // of the samples being converted
  double position = 0.0;                // next output frame, in input frames from `previous`
  int previous[2] = {0, 0};             // last input frame of the previous block
  bool havePrevious = false;
  int16_t block[2 * 1024];
  int blockFrames = 0;
};
