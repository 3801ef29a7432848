// The player's command line: its options, their parser and the usage text.
#pragma once
#include <cstdint>

// The player's command line. With none of the options given the player plays the show as it
// stands: archives from the working directory, setup dialog, full screen, the sound device's
// clock.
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
