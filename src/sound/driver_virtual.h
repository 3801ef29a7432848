// The virtual player device of deterministic runs: its time moves only when the caller
// advances it (once per presented frame), the ring is drained and refilled in step on the
// caller's thread, and what it "plays" goes to a capture sink.
#pragma once
#include <cstdint>

#include "sound/player.h"

// Receives the bytes the device plays, in the actual format, in playing order: each ring from
// the first byte of the silence it starts with.
using CaptureSink = void (*)(void* user, const void* bytes, int count);

// Where what the device plays goes; every member may be null.
struct CaptureHooks {
  CaptureSink play;
  // The playback of the ring opened last reached its time 0 (play time 0: the silence the ring
  // starts with has played, the next frame is the tune's first), in this rate and format.
  void (*timeZero)(void* user, int rate, int format);
  // The ring was closed: nothing plays until the next ring.
  void (*closed)(void* user);
  void* user;
};

extern const PlayerDriver virtualPlayerDriver;

// Makes the device behave like one with at most this many channels (1 or 2) and samples of at
// most this many bits (8 or 16): a narrower device plays mono, or 8-bit unsigned samples,
// whatever is asked. Otherwise setFormat takes the requested format unchanged.
void virtualSetDeviceLimits(int channels, int bits);

// The sink for what plays from now on (null: nothing is captured).
void virtualSetCapture(CaptureSink sink, void* user);
void virtualSetCapture(const CaptureHooks& hooks);

// Moves the device time on by timeUnits (1/65536 s). The frames due by then are handed to
// the sink and the poll function refills behind them, in steps of at most half a ring.
// The play time is the device time less one ring rounded up to a whole unit, and the frames
// due are counted from that origin: at play time 0 exactly one ring has played, and by play
// time t >= 0 another t x rate / 65536 frames (rounded down), as a device counting played
// bytes from minus one ring reports it.
void virtualAdvance(int32_t timeUnits);
