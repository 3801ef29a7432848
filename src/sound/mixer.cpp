/*
 * Holds the global mixer settings and the driver record for them: initialising the device resets
 * the settings and installs a setter that takes only amplification or interpolation for the whole
 * mixer, and closing the device removes that setter, so callers must check it for null.
 */
#include "sound/mixer.h"

MixerState mixer = {};

namespace {
int mixerSet(int channel, int option, int value) {
  // No voices exist, so only the whole mixer takes settings.
  if (channel != MIXER_ALL_CHANNELS) return 0;
  switch (option) {
    case MIXER_OPTION_AMPLIFICATION:
      mixer.amplification = value;
      return 1;
    case MIXER_OPTION_INTERPOLATION:
      mixer.interpolation = value;
      return 1;
    // Unknown options return 0 and leave every setting unchanged.
    default:
      return 0;
  }
}

int mixerProbeDevice(PlayerDevice* entry) {
  entry->driver = &mixerDriver;
  entry->channels = 99;
  return 1;
}

int mixerInitDevice(PlayerDevice*) {
  // Rate and format are cleared here, and nothing in this file sets them again.
  mixer.outputRate = 0;
  mixer.rateTimes64 = 0;
  mixer.outputFormat = 0;
  for (int& gain : mixer.gains) gain = 65536;
  mixer.amplification = 65535;
  mixer.interpolation = 0;
  mixer.set = mixerSet;
  return 1;
}

void mixerCloseDevice() { mixer.set = nullptr; }
}  // namespace

const PlayerDriver mixerDriver = {"Mixer", mixerProbeDevice, mixerInitDevice, mixerCloseDevice};

PlayerDevice mixerDevice = {"Mixer", &mixerDriver, nullptr, 0, 0};
