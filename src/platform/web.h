// The browser page's side of the platform layer, in WebAssembly builds only: the video backend
// that draws into the page's canvas, and the points where the running show hands control back
// to the browser (the show runs as one call that Asyncify suspends there).
#pragma once

#ifdef __EMSCRIPTEN__
#include "platform/video.h"

extern const VideoBackend webVideoBackend;

// After a frame is shown: back to the browser until its next animation frame (keys, the
// canvas and the sound are served meanwhile), then the sound ring is refilled.
void webFrameYield();
// Inside waits and other long runs without frames: back to the browser when 10 ms have passed
// since it last had control.
void webWaitYield();
#endif
