// The virtual player device of deterministic runs: its time moves only when the caller
// advances it (once per presented frame), the ring is drained and refilled in step on the
// caller's thread, and what it "plays" goes to a capture sink.
#pragma once
#include <cstdint>

#include "sound/player.h"

// Receives the bytes the device plays, in the actual format, in playing order.
using CaptureSink = void (*)(void* user, const void* bytes, int count);

extern const PlayerDriver virtualPlayerDriver;

// Makes the device behave like one with at most this many channels (1 or 2) and samples of at
// most this many bits (8 or 16): a narrower device plays mono, or 8-bit unsigned samples,
// whatever is asked. Otherwise setFormat takes the requested format unchanged.
void virtualSetDeviceLimits(int channels, int bits);

// The sink for what plays from now on (null: nothing is captured).
void virtualSetCapture(CaptureSink sink, void* user);

// Moves the device time on by timeUnits (1/65536 s). The frames due by then are handed to
// the sink and the poll function refills behind them, in steps of at most half a ring.
void virtualAdvance(int32_t timeUnits);
