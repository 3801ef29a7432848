// The start-up settings: filled with defaults by the process start, adjusted by the demo
// start-up, read by the device set-up. Also the process state the device layer shares with the
// show, and the player's command-line options.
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

// The player's command line. With none of the options given the player behaves as the
// original show: archives from the working directory, setup dialog, full screen.
struct PlayerOptions {
  const char* dataFolder = nullptr;  // --data
  int headless = 0;                  // --headless
  int sound = 0;                     // --sound: the sound device even when headless
  int windowed = 0;                  // --window
  int noSetup = 0;                   // --no-setup (or implied by --headless)
  int modeWidth = 0, modeHeight = 0; // --mode WxH
  int modeNative = 0;                // --mode native: the display's largest 4:3 picture
  int sharp = 0;                     // --scale sharp (0: --scale smooth)
  int loop = 0;                      // --loop
  int fps = 0;                       // --fps N (0: the sound device's clock)
  int64_t frames = -1;               // --frames N
  int64_t startMicros = 0;           // --start T, in microseconds of show time
  const char* startText = nullptr;   // --start as given
  double seconds = -1;               // --seconds S
  const char* capture = nullptr;     // --capture PATH
  int captureWidth = 0, captureHeight = 0;  // --capture-size WxH (0: the picture's own size)
  const char* keys = nullptr;        // --keys FILE
  int stats = 0;                     // --stats
  int watch = 0;                     // --watch
  int threads = 0;                   // --threads N (0: the machine's core count)
  int vsync = 1;                     // cleared by --no-vsync
  int help = 0, version = 0;
};
extern PlayerOptions playerOptions;
