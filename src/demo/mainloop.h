// The main loop: the demo clock, the keys and time modes, the script's events, the scene
// frames, drawing with transitions and the lyric fader, the status texts, and presenting.
// By concern: mainloop.cpp (the pass, the loop's start and end, the reload under --watch),
// keys.cpp (the clock, the keys and the time modes), events.cpp (the event step and each
// event), scenes.cpp (scene frames and drawing), transitions.cpp, overlay.cpp (labels and the
// status overlay), catch_up.cpp (starting later, the show time reached), show_failure.cpp (why
// the loop ended early); loop_local.h is what they share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "demo/script.h"

class paqbinfile;

enum TimeMode : int { TM_NORMAL = 0, TM_PAUSE = 1, TM_FORWARD = 2, TM_REWIND = 3, TM_SLOW = 4 };
enum TransitionKind : int { TK_NONE = 0, TK_FADE_OUT = 1, TK_FADE_IN = 2, TK_ALPHA = 3, TK_CUBE = 4, TK_ML = 5 };

// How the loop loads and frees a meta-scene. The loop's own (showParts) are loadMeta and freeMeta
// of scene/meta.h over the script's scene table and the demo archive, with the renderer's
// surface set-up (selectFillers); a test that counts or refuses the loads puts its own into
// LoopState::parts. A null loadMeta fails every load; a null freeMeta frees nothing.
struct ShowParts {
  int (*loadMeta)(paqbinfile* archive, SceneSlot* scenes, MetaSlot* slot);  // 1 on success
  void (*freeMeta)(MetaSlot* slot);
};
extern const ShowParts showParts;

// Run while the main loop waits for a started tune to reach its time 0 (the virtual device
// of deterministic runs advances its time here).
void setTuneWaitHook(void (*hook)());

// Starting later in the show: the loop first catches up with the show's frame `frame` on a
// clock of fps frames per second. The passes before it run every event and draw every frame as
// a full run does (the frame buffer, the depth buffer's parity and the particles carry from
// frame to frame), but nothing is presented: each of them calls replayedFrame (may be null)
// in place of presentFrame. withDevice set: the tunes play on the device all along (the
// deterministic device, whose time the hook advances), so the sound at the start is what it
// would have been. Otherwise no tune is opened while catching up; the loop's own clock stands
// in for the device's, and the tune that plays at the start frame is then started on the device
// from its position there. frame 0: the show starts at its beginning.
void setShowStart(int64_t frame, int fps, int withDevice, void (*replayedFrame)());
// A show that goes round (the timeline restarts) runs at most three rounds to catch up: once
// the second round's length is known, a start more than a round ahead is moved to its place
// in the round that begins (the log says so) and the hook (may be null) is told the frame
// before and after, and the round's length in frames.
void setShowStartMovedHook(void (*hook)(int64_t from, int64_t to, int64_t round));
// The frame being caught up with (the start, or the frame a reload goes on at).
int64_t showStartFrame();
// 1 while the loop catches up after a reload or a jump of the keys (not with the show's start):
// its unseen frames are no frames of a capture.
int showCatchingUpAgain();
// The frames per second of the clock of setShowStart (60 unless set).
int showStartFps();
// After exemain: 1 when the show reached its start frame (always when it had none), 0 when it
// ended before; frames: the frames it ran through (presented or not).
int showStartReached(int64_t* frames);

// After exemain: why the loop ended early, when its start or an event failed (the console
// message written): the termination code (TC_LOADER for a meta-scene or a tune that could not
// be loaded, TC_VIDEO for the screen, TC_MEMORY for the renderer) and, in text, what failed
// with the reasons its loaders logged. 0 and "" when the show ended as a show does.
int showFailure(const char** text);

// Reloading the show's content while it plays (the player's --watch). poll runs once after
// every presented frame and returns 1 when the show's content changed and was found loadable,
// with the files that changed in changed (upper-case base names; an empty name stands for
// files not known, none for no change of content).
// When every one of them was read only by meta-scenes or the lyric list (or by nothing yet),
// the loop reads those parts again and goes on at the same show time (reloadInPlace);
// otherwise (the script, a tune, or not known) it frees what it loaded, reads the script and
// the lyric list again, and catches up unseen (as with setShowStart, on the clock given there)
// with the show time it had reached. overlay draws onto every presented frame after everything
// else. Either may be null.
void setReloadHooks(int (*poll)(std::vector<std::string>* changed), void (*overlay)(uint32_t* frame, int width, int height));
// Whether a change of these files can be taken in place (above): none of them was read by the
// show as a whole (the script, a tune played), none is a member of the sound archive (a tune
// not played yet) and none is an archive or unknown.
int reloadInPlacePossible(const std::vector<std::string>& changed);
// The show time the loop has reached: the frame, on the clock of setShowStart (60 per second
// unless set), of the last frame run. Within a tune it follows the script's clock (the keys
// that pause or wind move it); a looping show counts from its last restart.
int64_t showFrameReached();

extern int quitRequested;
extern int currentTune;

// The loop's state, kept in one record so that each step of a pass can be run (and tested) on
// its own.
struct LoopState {
  int stopRequested;
  int timeMode;
  int showStats;
  int32_t currentTime;
  int32_t previousTime;
  int32_t clockOffset;
  int nextEvent;
  int restartHeld;  // the last event step restarted the timeline and ended at once (guard of
                    // runEvents): the next one starts from previousTime -1 again
  int blackScreen;
  int transitionKind;
  int32_t transitionStart;
  float transitionRate;
  uint32_t transitionColour;
  int transitionValue;
  uint32_t* transitionBuffer;
  uint32_t* frame;
  int width, height;
  int pixelCount;
  int cubeLimit;
  double lastFrame;  // the last scene frame computed, for the status overlay
  int failed;        // an event ended the loop with a console message
  int replaying;     // catching up with the start frame (setShowStart): nothing is presented
  const ShowParts* parts;  // the meta-scene loader (initLoopState: &showParts)
  int64_t seekTo;    // a frame the keys asked to jump to (-1: none), taken after the frame shown
};

// The main loop, from the renderer's start to its stop. showStats: the status overlay is shown
// from the first frame (the player's --stats).
void exemain(int showStats);

// The steps of one pass.
void initLoopState(LoopState* s, uint32_t* frame, uint32_t* transitionBuffer, int width, int height);
void readClock(LoopState* s);
void applyKeys(LoopState* s);
void applyTimeMode(LoopState* s);
// Runs the due events; returns 0 when an event failed (the loop must end at once).
int runEvents(LoopState* s);
int runEvent(LoopState* s, const ScriptEvent& e);
void computeSceneFrames(LoopState* s);
void applyTransition(LoopState* s);
void restartTimeline(LoopState* s);
// The wait of "playtune" for the started tune's clock to reach 0; it gives up after five
// seconds of system clock.
void waitForTuneStart(LoopState* s);
