// The player's command line.
#pragma once
#include <cstdint>

#include "platform/settings.h"

// Parses argv into options. Returns 1, or 0 with a one-line reason in error (the caller then
// prints the usage and exits with 2).
int parsePlayerOptions(int argc, char** argv, PlayerOptions* options, char* error, int errorSize);
// The usage text.
const char* playerUsage();
const char* playerVersion();
// A show time of --start: whole seconds or m:ss (two-digit seconds below 60), each with up to
// six decimals, at most 24 hours. Returns 1 and the time in microseconds, or 0.
int parseShowTime(const char* text, int64_t* micros);
// The first frame of a run at fps whose time (frame / fps) is at or after the time.
int64_t startFrameOf(int64_t micros, int fps);
