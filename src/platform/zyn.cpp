// Device start-up and close-down in a fixed order: log, processor, random seed, display modes
// and player devices (detectDevices); scoring, dialog, mode, player, mixer, keyboard (zynInit);
// and the reverse (zynClose).
#include "platform/zyn.h"

#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/random.h"
#include "platform/keyboard.h"
#include "sound/mixer.h"
#include "sound/player.h"

// Copied into the configuration by zynInit; if it is still negative there (no probe succeeded),
// zynInit returns TC_PLAYER before anything is opened.
int chosenPlayer = -1;
// Set only after the player's initDevice succeeds and reset when the mixer fails or on close, so
// zynClose closes only a device that was opened.
int selectedPlayer = -1;

namespace {
// The device configuration: the chosen device and the sound fields of the settings.
struct DeviceConfig {
  int device;
  int sampleRate, stereo, sixteenBit, interpolation, volume, mixerEntryFlag;
};
DeviceConfig config;

// zynInit's null-device overrides change this copy, never the caller's settings.
void configure(const ZynSettings& s) {
  config = DeviceConfig{chosenPlayer, s.sampleRate, s.stereo, s.sixteenBit, s.interpolation, s.volume, s.mixerEntryFlag};
}

void logChosenMode(const VideoMode& m) {
  logText("choosing video mode: ");
  logText(formatDecimal(m.width, 4, ' '));
  logText(" x ");
  logText(formatDecimal(m.height, 4, ' '));
  logText(" pixels, ");
  logText(formatDecimal(m.bitsPerPixel, 2, ' '));
  logText(" bpp");
  if (m.flags & VM_DIRECT_FORMAT) logText(" (rules)");
  if (m.flags & VM_SLOW_FORMAT) logText(" (sucks)");
  logLine("");
}

// Player initialised, format set and logged, mixer probed, initialised and given its settings.
int startSound() {
  // Precondition: config.device is not negative; zynInit checks this before calling.
  PlayerDevice& entry = playerDevices[config.device];
  logText("zynInit: initialising ");
  logText(entry.driver->name);
  logLine(" player device.");
  if (!entry.driver->initDevice(&entry)) return TC_PLAYER;
  selectedPlayer = config.device;
  player.setFormat(config.sampleRate, (config.stereo ? SAMPLE_STEREO : 0) | (config.sixteenBit ? SAMPLE_16BIT : 0));
  logText("zynInit: audio output at ");
  char rate[16];
  std::snprintf(rate, sizeof rate, "%d", player.rate);
  logText(rate);
  logText(" Hz, ");
  logText(player.format & SAMPLE_16BIT ? "16 bits, " : "8 bits, ");
  logLine(player.format & SAMPLE_STEREO ? "stereo." : "mono.");
  mixerDevice.writePrimary = config.mixerEntryFlag;
  // When the mixer fails, the already opened player is closed again, so a failed start leaves no
  // device open.
  if (!mixerDriver.probeDevice(&mixerDevice) || !mixerDriver.initDevice(&mixerDevice)) {
    entry.driver->closeDevice();
    selectedPlayer = -1;
    return TC_MIXER;
  }
  mixer.outputRate = config.sampleRate;
  // For example, 22050 Hz gives 1411200.
  mixer.rateTimes64 = config.sampleRate * 64;
  // Bit 1 is sixteen-bit and bit 0 is stereo: 16-bit stereo gives 3, 8-bit mono gives 0.
  mixer.outputFormat = (config.sixteenBit ? 2 : 0) + (config.stereo ? 1 : 0);
  mixer.gains[0] = mixer.gains[1] = mixer.gains[2] = 65536;
  // Volume in percent, scaled to 16384 at 100: a volume of 50 gives 8192.
  mixer.set(MIXER_ALL_CHANNELS, MIXER_OPTION_AMPLIFICATION, config.volume * 16384 / 100);
  mixer.set(MIXER_ALL_CHANNELS, MIXER_OPTION_INTERPOLATION, config.interpolation ? 1 : 0);
  return 0;
}
}  // namespace

// On a failed mode detection it returns before the player probe, so chosenPlayer keeps its earlier
// value.
int detectDevices() {
  logOpen();
  logLine("zynInit: Initializing...");
  detectProcessor();
  logProcessor(processorInfo.familyModel, processorInfo.features);
  randomSeed(static_cast<uint32_t>(systemClock()));
  logText("detecting video modes... ");
  if (!detectVideoModes(&videoModes, &videoModeCount)) {
    logLine("failed.");
    return TC_VIDEO;
  }
  logText(formatDecimal(videoModeCount, 2, ' '));
  logLine(" modes found");
  chosenPlayer = probePlayerDevices(nullptr);
  return 0;
}

int zynInit(ZynSettings* settings) {
  configure(*settings);
  bestMode = chooseBestMode(videoModes, videoModeCount, settings->width, settings->height);
  // The dialog is wanted when only the null player was found or the settings ask for it.
  bool wanted = config.device == NULL_PLAYER_DEVICE || settings->showSetup;
  if (setupSuppressed) wanted = false;  // --no-setup; ZYNSETUP still forces the dialog
  if ((wanted || std::getenv("ZYNSETUP")) && setupDialogAvailable) {
    // 101 is the dialog's Exit button.
    if (runSetupDialog() == 101) return TC_EXIT_CHOSEN;
  }
  if (config.device < 0) return TC_PLAYER;
  // The null player runs at a fixed low rate, without interpolation or the mixer flag, and at full
  // volume.
  if (config.device == NULL_PLAYER_DEVICE) {
    config.sampleRate = 11025;
    config.interpolation = 0;
    config.mixerEntryFlag = 0;
    config.volume = 100;
  }
  // Checked before videoModes[bestMode] is read.
  if (videoModeCount <= 0) return TC_VIDEO;
  logChosenMode(videoModes[bestMode]);
  if (!selectVideoMode(bestMode)) return TC_VIDEO;
  int result = startSound();
  if (result != 0) return result;
  logLine("zynInit: initialising profiling support");
  logLine("zynInit: registering keyboard handler");
  if (!startKeyboard()) logLine("zynInit: ERROR: could not initialise keyboard!");
  // Set only once video, sound and keyboard are started, so the fatal path closes devices only
  // after a complete start.
  devicesUp = 1;
  return 0;
}

void zynClose() {
  // Cleared first, so a fatal error during close-down does not run zynClose again through
  // fatalDeviceShutdown.
  devicesUp = 0;
  logLine("zynClose: shutting down profiling support");
  logLine("zynClose: deregistering keyboard handler");
  stopKeyboard();
  logLine("zynClose: Closing sound and video devices");
  releaseDirectDraw();
  releaseVideoModes();
  if (selectedPlayer >= 0 && playerDevices[selectedPlayer].driver) playerDevices[selectedPlayer].driver->closeDevice();
  selectedPlayer = -1;
}

namespace {
void (*finishOutput)() = nullptr;

// Devices are closed only while they are up, but finish always runs, for example to complete a
// capture.
void fatalDeviceShutdown() {
  if (devicesUp) {
    pollClose();
    zynClose();
  }
  if (finishOutput) finishOutput();
}
}  // namespace

void installFatalHooks(int withMessageBox, void (*finish)()) {
  finishOutput = finish;
  setFatalDeviceShutdown(fatalDeviceShutdown);
  if (withMessageBox) setMessageBoxHook(fatalMessageBox);
}
