// The start-up settings record, the process state the device layer shares with the show, and
// the player's command-line options.
#pragma once
#include <cstdint>

// Nine signed 32-bit fields in this order; filled with defaults before the show's start-up.
struct ZynSettings {
  int32_t showSetup;      // show the setup dialog
  int32_t sampleRate;     // sound output rate in Hz
  int32_t stereo;         // ask for stereo output
  int32_t sixteenBit;     // ask for 16-bit samples
  int32_t interpolation;  // the mixer's interpolation option
  int32_t volume;         // the mixer's amplification in percent
  int32_t mixerEntryFlag; // copied into the flag of the mixer's device entry
  int32_t width;          // requested screen width
  int32_t height;         // requested screen height
};
static_assert(sizeof(ZynSettings) == 36, "ZynSettings is nine 32-bit fields");

void defaultSettings(ZynSettings* settings);

// "Loop Demo": set by the setup dialog (or --loop), read by the main loop.
extern int loopDemo;
// 1 from the end of zynInit until zynClose: the fatal path then closes the devices.
extern int devicesUp;
// The mode proposed by the scoring and finally chosen in the dialog.
extern int bestMode;
// The processor's family-and-model byte (model in the low half) and CPUID feature bits.
extern int cpuFamilyModel;
extern uint32_t cpuFeatures;
constexpr uint32_t CPU_FEATURE_MMX = 1u << 23;
inline int cpuFamily() { return (cpuFamilyModel >> 4) & 15; }
inline bool cpuHasMMX() { return (cpuFeatures & CPU_FEATURE_MMX) != 0; }

// The player's command line. With none of the options given the player behaves as the
// original show: archives from the working directory, setup dialog, full screen.
struct PlayerOptions {
  const char* dataFolder = nullptr;  // --data
  int headless = 0;                  // --headless
  int windowed = 0;                  // --window
  int noSetup = 0;                   // --no-setup (or implied by --headless)
  int modeWidth = 0, modeHeight = 0; // --mode WxH
  int loop = 0;                      // --loop
  int fps = 0;                       // --fps N (0: the sound device's clock)
  int64_t frames = -1;               // --frames N
  double seconds = -1;               // --seconds S
  const char* capture = nullptr;     // --capture PATH
  const char* keys = nullptr;        // --keys FILE
  int stats = 0;                     // --stats
  int vsync = 1;                     // cleared by --no-vsync
  int help = 0, version = 0;
};
extern PlayerOptions playerOptions;
