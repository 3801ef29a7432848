// Device start-up and close-down: processor and display detection, the mode scoring, the
// setup dialog, the player and mixer devices and the keyboard.
#pragma once
#include "platform/settings.h"
#include "platform/video.h"

int detectDevices();
int zynInit(ZynSettings* settings);
void zynClose();

// The mode scoring: score of one mode for a requested size, and the first mode with the
// highest score above 0 (0 when there is none).
int scoreMode(const VideoMode& mode, int width, int height);
int chooseBestMode(const VideoMode* modes, int count, int width, int height);

// "zynInit: CPU type F.M[ with MMX support] detected." for the kept CPUID values.
void logProcessor(int familyModel, uint32_t features);
// Reads CPUID into cpuFamilyModel and cpuFeatures.
void detectProcessor();

// Installs the devices' part of the fatal path (closing them while they are up) and, with a
// display, the message box.
void installFatalHooks(int withMessageBox);

// The setup dialog "SETUPBOX": returns 100 (Start) or 101 (Exit).
int runSetupDialog();
// Whether the dialog can be shown (a display is there); set by the entry point.
extern int setupDialogAvailable;
// The environment variable ZYNSETUP forces the dialog unless the option --no-setup is given.
extern int setupSuppressed;

// The player and mixer devices' part of the start-up (over the sound layer's device table).
// detectDevices step: fill the three entries and probe them in the order 2, 1, 0.
void probePlayerDevices();
// Copies the chosen device and the sound fields of the settings into the configuration.
void configurePlayer(const ZynSettings& settings);
int chosenPlayerDevice();
bool chosenPlayerIsNull();
// zynInit steps 6 to 8: player init, format, mixer. 0 or the termination code.
int initSoundDevices(const ZynSettings& settings);
void closeSoundDevices();
// Stops the sound output thread when it runs (the fatal path).
void stopSoundThread();
