// The start-up settings: filled with defaults by the process start, adjusted by the demo
// start-up, read by the device set-up. Also the process state the device layer shares with the
// show.
#pragma once
#include <cstdint>

struct ZynSettings {
  int32_t showSetup = 1;
  int32_t sampleRate = 44100;
  int32_t stereo = 1;
  int32_t sixteenBit = 1;
  int32_t interpolation = 1;
  int32_t volume = 100;
  int32_t mixerEntryFlag = 0;
  int32_t width = 320;
  int32_t height = 200;
};
static_assert(sizeof(ZynSettings) == 36, "nine 32-bit settings");

// "Loop Demo": set by the setup dialog (or --loop), read by the main loop.
extern int loopDemo;
// 1 from the end of zynInit until zynClose: the fatal path then closes the devices.
extern int devicesUp;
// The mode proposed by the scoring and finally chosen in the dialog.
extern int bestMode;
