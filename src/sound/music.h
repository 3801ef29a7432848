// Music playback: one tune at a time, decoded on the output thread straight into the player's
// ring in the device's format, repeating from its start until it is stopped.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/binfile.h"
#include "sound/mp3stream.h"

constexpr int POLL_MAX_FRAMES = 32000;   // frames one poll writes at most
constexpr int FILL_CHUNK_FRAMES = 16000;  // frames decoded at once at most

struct TuneState {
  binfile* tune;         // the archive member being played (owned by the caller)
  mp3binfile decoder;    // reads the tune, yields 16-bit PCM
  int stereo;            // device flags after setFormat
  int wide;              // 16-bit samples
  int signedSamples;
  int frameShift;        // stereo + 16-bit
  unsigned char* ring;
  int ringFrames;
  int writePosition;     // frames, 0 .. ringFrames - 1
  int framesWritten;     // since the start, wrapping at 2^32
  int16_t* scratch;      // ringFrames × 4 bytes of decoded samples
  std::atomic<int> playing;
  int level;             // 1/65536, 65536 = unchanged
  int mixFactors[9];     // 256 = 1
  int mixVolume;         // 0..255, 64 = unity
  int decodedRate;       // the tune's own sample rate, as the decoder produces it
};

extern TuneState tuneState;

// Starts the tune read from stream (positioned anywhere; it is read from its start) with a
// ring of bufferTime (1/65536 s). Returns 1 when it plays, 0 when it cannot.
int startTune(binfile* stream, int32_t bufferTime);
// As startTune, the tune starting at its own time `position` (1/65536 s from its first
// sample; a position past its end is taken round its length, as the tune repeats): the
// decoder seeks to that sample before anything is played.
int startTuneAt(binfile* stream, int32_t bufferTime, int32_t position);
void stopTune();
// Output level in 1/65536: sends the mix factors, scaled by the mix volume and the level, to
// the decoder. 0 silences the music while it keeps running.
void setMusicVolume(int level);
// volume 0..255 (64 unity), balance and panning -64..64, surround a flag.
void setMix(int volume, int balance, int panning, int surround);
// The integer factors of setMix (256 = 1), in the decoder's order.
void mixFactorsFor(int balance, int panning, int surround, int factors[9]);

// Run by the output thread every 2 ms: refills the ring up to the play position.
void pollTune();
// Decodes count frames into destination in the device's format; at the end of the tune the
// rest of this call is silence and the tune starts over at the next call.
void fillFrames(unsigned char* destination, int count);
