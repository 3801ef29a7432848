// Running the show: the parts of it that live in the renderer and the scene loaders, the
// deterministic clock of --fps runs, and the sequence from the devices to the main loop and
// back. The player and the tools that play a show headless share it.
#pragma once
#include <cstdint>

#include "player/options.h"

// runShow's result when the show's start-up refused (the player then exits with 255).
constexpr int SHOW_REFUSED = 1;

// With playerOptions.fps set: each presented frame advances the virtual device by exactly
// 65536 / fps time units, the remainders carried, counted from the last tune's time 0.
// Call once per presented frame (from the present hook).
void advanceVirtualClock();

// The devices, the show's start-up with playerOptions' mode, the main loop, and the ending.
// A deterministic run (playerOptions.fps) plays on the virtual device, a headless one on the
// null device. beforeLoop (may be null) runs once the devices are up. Returns the termination
// code (0 when the show ended; for a main loop that ended early, showFailure's code, whose text
// names what failed), or SHOW_REFUSED.
int runShow(void (*beforeLoop)());

// The frames a deterministic run at fps presents when nobody steers it, from the loaded event
// table: each tune plays until the event that stops it ("stoptune", "stopdemo" or the next
// "playtune") or its last event, one frame more for the black frame of each "stoptune" and
// for the screen's first frame. -1 when the show never ends (a timeline that restarts, or
// "Loop Demo").
int64_t expectedShowFrames(int fps);
