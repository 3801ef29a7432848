// Device start-up and close-down: processor and display detection, the mode scoring, the
// setup dialog, the player and mixer devices and the keyboard.
#pragma once
#include "platform/cpu.h"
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

// Installs the devices' part of the fatal path (closing them while they are up, then running
// finish, which completes a capture) and, with a display, the message box.
void installFatalHooks(int withMessageBox, void (*finish)() = nullptr);

// The setup dialog "SETUPBOX": returns 100 (Start) or 101 (Exit).
int runSetupDialog();
// Whether the dialog can be shown (a display is there); set by the entry point.
extern int setupDialogAvailable;
// The environment variable ZYNSETUP forces the dialog unless the option --no-setup is given.
extern int setupSuppressed;

// The player device chosen by the probes (-1 before a probe succeeded) and the one selected
// by zynInit (-1 while none is initialised).
extern int chosenPlayer;
extern int selectedPlayer;
