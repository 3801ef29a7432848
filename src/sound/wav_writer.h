// A RIFF WAVE file of PCM samples, written as the samples come (the audio track of a capture
// and of test runs). The sizes in the header are filled in when the file is closed.
#pragma once
#include <cstdint>

#include "core/binfile.h"

class WavWriter {
 public:
  ~WavWriter();
  // Creates (or cuts) the file for samples of the given SampleFormat and rate. Returns 0, or
  // -1 when the file cannot be created.
  int open(const char* path, int rate, int format);
  // Appends samples in the given format. WAVE holds 8-bit samples unsigned and 16-bit samples
  // signed, so samples of the other kind are converted on the way. Returns the bytes taken.
  int write(const void* bytes, int count);
  // Writes the final sizes and closes the file. Returns 0, or -1 when a write failed.
  int close();
  // The errno of the first write that failed since open (EIO when the system gave none), or 0.
  int error() const { return failed ? errorNumber : 0; }
  // A CaptureSink that appends to the WavWriter passed as user.
  static void sink(void* user, const void* bytes, int count);

 private:
  sbinfile file;
  int format = 0;
  int sampleRate = 0;
  uint32_t dataBytes = 0;
  int failed = 0;
  int errorNumber = 0;

  void fail();
};
