// The software mixer stage: a driver record and its settings. No voice is ever started, so
// the stage stays silent; start-up probes and initialises it and hands it its settings.
#pragma once

#include "sound/player.h"

constexpr int MIXER_ALL_CHANNELS = -1;
constexpr int MIXER_OPTION_INTERPOLATION = 4;
constexpr int MIXER_OPTION_AMPLIFICATION = 5;

struct MixerState {
  int outputRate;      // the configured player rate, Hz
  int rateTimes64;     // outputRate × 64
  int outputFormat;    // 2 for 16-bit plus 1 for stereo
  int gains[3];        // 1/65536, unity after start-up
  int amplification;   // 65535 after initDevice, then 16384 × volume % / 100
  int interpolation;   // 0 after initDevice, then 1 when the option is on
  // Installed by initDevice, removed by closeDevice: set (channel, option, value). Channel -1
  // is the whole mixer; option 5 stores the amplification, option 4 the interpolation mode.
  // Returns 1 when the setting was taken, 0 otherwise.
  int (*set)(int channel, int option, int value);
};

extern MixerState mixer;
extern const PlayerDriver mixerDriver;  // "Mixer"
extern PlayerDevice mixerDevice;        // filled in by the probe (channel count 99)
