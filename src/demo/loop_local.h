// What the main loop's files share (the callers' view is demo/mainloop.h): the catch-up with
// the start frame and the show time reached (catch_up.cpp), the failure notes
// (show_failure.cpp), the tune's start and stop (events.cpp), the transition's start
// (transitions.cpp), drawing the scenes (scenes.cpp) and the status overlay (overlay.cpp).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "demo/mainloop.h"

namespace mainloop {

// A number as text for the log, in a buffer that the next call overwrites.
inline const char* decimal(int64_t value) {
  static char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
  return buffer;
}

// Clock units to script units (x 24 / 65536, truncated toward zero).
inline int32_t scriptUnits(int32_t clock) { return static_cast<int32_t>(static_cast<int64_t>(clock) * 24 / 65536); }

// The catch-up with the start frame (catch_up.cpp).
// Begins it with frame `frame` as at the screen's opening: the first pass is frame 1. again:
// the show started over (a reload, a jump of the keys), not the show's start.
void beginCatchUp(LoopState* s, int64_t frame, bool again);
// The loop has ended: no longer catching up, whether the start was reached or not.
void endCatchUp();
// A pass begins: whether it draws (renderContext.pixelsOff), which a pass catching up does
// only from the first pass the start frame's picture depends on.
void beginPass();
// Whether the pass draws pixels.
bool drawingPass();
// Work on the whole frame for the catch-up's account of what the screen's buffers depend on
// (render/pixel_depends.h; the scenes' renders note their own): a clear of the whole frame
// ("blackscreen", "stoptune"), or work that changes it where it stands (a fade, a cross fade
// or cube pop-up with the transition buffer, the lyrics and labels).
void noteFrameWork(const LoopState* s, bool whole, bool withTransition);
// Catching up while no tune is opened on the device: the loop's clock stands in for it.
bool catchingUpWithoutDevice();
// The playing tune's clock: the device's, or the stand-in's while catching up without it.
int32_t playTime();
// Counts one frame run (presented or replayed) toward the show time reached; stopFrame: the
// black frame of "stoptune".
void countFrame(const LoopState* s, bool stopFrame);
// Stands in for presentFrame while catching up. Returns 0 when the tune could not start.
int replayFrame(LoopState* s, bool tuneEnding);
// A tune starts: its clock 0 is shown by the next frame; while catching up without the device,
// the stand-in clock counts from 0.
void noteTuneStart();
// The timeline restarts: the show time counts from 0 again, and a start rounds ahead of a show
// that goes round is moved into the round that begins.
void noteTimelineRestart();

// Why the loop ended early (show_failure.cpp).
void clearShowFailure();
void setShowFailure(int code, const std::string& text);
// Keeps the log's lines from here on, as the reasons of a failure that noteFailure may report.
void beginFailureNotes();
// The failure of a member loaded during the show: what could not be loaded, with the last
// reasons its loaders logged since beginFailureNotes.
void noteFailure(int code, const std::string& what);
// A tune could not be opened or started: noted, the screen closed, the console told. Returns 0.
int failTune(const char* name);

// The tunes (events.cpp).
// Waits until the clock reaches `at` (a device that never gets there is given five seconds).
// Escape ends the show.
void waitForClock(LoopState* s, int32_t at);
// Stops the playing tune, if any: on the device when it was opened there, and in the loop.
void stopPlayingTune(bool onDevice);

// Starts a transition of the given kind as the event `e` gives it (transitions.cpp).
void startTransition(LoopState* s, int kind, const ScriptEvent& e);

// Draws the playing scenes into the frame, or into the transition's buffer those that a
// transition fades out (scenes.cpp).
void drawScenes(LoopState* s);
// The scene table's slot index, or null outside the table.
SceneSlot* sceneAt(int index);

// The time mode's label and, when shown, the status overlay (overlay.cpp).
void drawLabels(const LoopState* s);

}  // namespace mainloop
