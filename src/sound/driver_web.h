// The player driver of the browser page (WebAssembly builds only): the ring lives in the
// module's memory and is played by the page's AudioWorklet; the count of samples the page's
// audio context has played is the device position, as a sound card's is on the desktop.
#pragma once

#ifdef __EMSCRIPTEN__
#include "sound/player.h"

extern const PlayerDriver webPlayerDriver;

// Runs on the main thread whenever the page gave control back: reads the samples played,
// refills the ring behind them (the tune's poll function) and sends what was written to the
// page, each block with its place on the device's timeline.
void webSoundPump();
#endif
