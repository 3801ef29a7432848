// Device start-up and close-down in the fixed order of the original: log, processor, random
// seed, display modes and player devices (detectDevices); scoring, dialog, mode, player, mixer,
// keyboard (zynInit); and the reverse (zynClose).
#include "platform/zyn.h"

#include <cmath>
#include <cpuid.h>
#include <cstdlib>

#include "io/log.h"
#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/keyboard.h"
#include "platform/random.h"

int detectDevices() {
  logOpen();
  logLine("zynInit: Initializing...");
  detectProcessor();
  logProcessor(cpuFamilyModel, cpuFeatures);
  randomSeed(static_cast<uint32_t>(systemClock()));
  logText("detecting video modes... ");
  if (!detectVideoModes(&videoModes, &videoModeCount)) {
    logLine("failed.");
    return TC_VIDEO;
  }
  logText(formatDecimal(videoModeCount, 2, ' '));
  logLine(" modes found");
  probePlayerDevices();
  return 0;
}

namespace {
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
}  // namespace

int zynInit(ZynSettings* settings) {
  configurePlayer(*settings);
  bestMode = chooseBestMode(videoModes, videoModeCount, settings->width, settings->height);
  bool forced = std::getenv("ZYNSETUP") != nullptr;
  bool wanted = chosenPlayerIsNull() || settings->showSetup;
  if (setupSuppressed) wanted = false;
  if (wanted || forced) {
    if (setupDialogAvailable) {
      if (runSetupDialog() == 101) return TC_EXIT_CHOSEN;
    }
  }
  if (chosenPlayerDevice() < 0) return TC_PLAYER;
  if (chosenPlayerIsNull()) {
    settings->sampleRate = 11025;
    settings->interpolation = 0;
    settings->mixerEntryFlag = 0;
    settings->volume = 100;
    configurePlayer(*settings);
  }
  if (videoModeCount == 0) return TC_VIDEO;
  logChosenMode(videoModes[bestMode]);
  if (!selectVideoMode(bestMode)) return TC_VIDEO;
  int result = initSoundDevices(*settings);
  if (result != 0) return result;
  logLine("zynInit: initialising profiling support");
  logLine("zynInit: registering keyboard handler");
  if (!startKeyboard()) logLine("zynInit: ERROR: could not initialise keyboard!");
  devicesUp = 1;
  return 0;
}

void zynClose() {
  devicesUp = 0;
  logLine("zynClose: shutting down profiling support");
  logLine("zynClose: deregistering keyboard handler");
  stopKeyboard();
  logLine("zynClose: Closing sound and video devices");
  releaseDirectDraw();
  releaseVideoModes();
  closeSoundDevices();
}

namespace {
void fatalDeviceShutdown() {
  if (!devicesUp) return;
  stopSoundThread();
  zynClose();
}
}  // namespace

void installFatalHooks(int withMessageBox) {
  setFatalDeviceShutdown(fatalDeviceShutdown);
  if (withMessageBox) setMessageBoxHook(fatalMessageBox);
}
