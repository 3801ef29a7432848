// The player's command line.
#pragma once
#include "platform/settings.h"

// Parses argv into options. Returns 1, or 0 with a one-line reason in error (the caller then
// prints the usage and exits with 2).
int parsePlayerOptions(int argc, char** argv, PlayerOptions* options, char* error, int errorSize);
// The usage text.
const char* playerUsage();
const char* playerVersion();
