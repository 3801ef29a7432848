// Starting later in the show: the start point, the unseen passes that catch up with it, the
// start of the tune that plays there, and the show time the loop has reached.
#include "core/log.h"
#include "demo/loop_local.h"
#include "demo/startup.h"
#include "platform/video.h"
#include "sound/music.h"
#include "sound/player.h"

using namespace mainloop;

namespace {
// Where the show starts (setShowStart) and the state of catching up with it.
struct StartPoint {
  int64_t frame = 0;
  int fps = 60;
  int withDevice = 1;
  void (*replayedFrame)() = nullptr;
  int catchingUp = 0;
  int reached = 1;
  int64_t framesReplayed = 0;
  // Without the device: the frames since the playing tune's time 0, and its clock from them.
  int64_t tuneFrames = 0;
  int32_t tuneClock = 0;
  // A show that goes round: the frames at which the timeline restarted while catching up (the
  // first two), to take a start in a later round at its place in the third.
  int restarts = 0;
  int64_t restartFrames[2] = {0, 0};
};
StartPoint start;
void (*startMovedHook)(int64_t from, int64_t to, int64_t round) = nullptr;

// The show time reached (showFrameReached): the last frame run, and the frame at which the
// playing tune's clock was 0.
int64_t showFrame = 0;
int64_t tuneBaseFrame = 0;

// Catching up with a start in a show that goes round costs the drawing of every round before
// it (a day of show at 60 frames a second is hours of drawing). Rounds after the first two are
// alike (the same events from the state the round before left), so once the second round's
// length is known, a start more than a round ahead is taken at the same place in the round
// that begins now: the catch-up runs at most three rounds.
void noteRestartWhileCatchingUp() {
  if (!start.catchingUp || start.restarts >= 2) return;
  start.restartFrames[start.restarts++] = start.framesReplayed;
  if (start.restarts < 2) return;
  int64_t now = start.restartFrames[1];
  int64_t round = now - start.restartFrames[0];
  int64_t ahead = start.frame - now;
  if (round <= 0 || ahead <= round) return;
  int64_t from = start.frame;
  start.frame = now + (ahead - 1) % round + 1;
  logText("exemain: the start frame ");
  logText(decimal(from));
  logText(" lies rounds ahead; a round is ");
  logText(decimal(round));
  logText(" frames: going on to frame ");
  logLine(decimal(start.frame));
  if (startMovedHook) startMovedHook(from, start.frame, round);
}

// The show has caught up with its start frame. Without the device, the tune that plays there
// starts now from its clock at that frame; the loop's clock goes on from the device's from
// then on. The frame's window opens at the last replayed clock, so the events between the two
// run in the next pass.
int reachStart(LoopState* s, bool tuneEnding) {
  start.catchingUp = 0;
  start.reached = 1;
  s->replaying = 0;
  logText("exemain: the show starts at frame ");
  logLine(decimal(start.frame));
  if (start.withDevice || !currentTune || tuneEnding) return 1;
  TuneSlot& tune = tuneTable[currentTune - 1];
  int32_t position = start.tuneClock;
  beginFailureNotes();
  if (soundArchive.openMember(tune.name) != 0 || !startTuneAt(&soundArchive, 4096, position)) return failTune(tune.name);
  logKeepLines(0);
  int32_t shown = s->currentTime;
  s->clockOffset += position;
  waitForClock(s, s->clockOffset);
  s->currentTime = shown;
  return 1;
}
}  // namespace

void setShowStart(int64_t frame, int fps, int withDevice, void (*replayedFrame)()) {
  start = StartPoint{};
  start.frame = frame > 0 ? frame : 0;
  start.fps = fps > 0 ? fps : 60;
  start.withDevice = withDevice;
  start.replayedFrame = replayedFrame;
  start.reached = start.frame == 0;
}

void setShowStartMovedHook(void (*hook)(int64_t from, int64_t to, int64_t round)) { startMovedHook = hook; }

int64_t showStartFrame() { return start.frame; }

int showStartReached(int64_t* frames) {
  if (frames) *frames = start.framesReplayed;
  return start.reached;
}

int64_t showFrameReached() { return showFrame; }

namespace mainloop {

void beginCatchUp(LoopState* s, int64_t frame) {
  start.frame = frame;
  start.reached = frame <= 0;
  start.restarts = 0;
  start.framesReplayed = 1;
  start.tuneFrames = 0;
  start.tuneClock = 0;
  showFrame = 0;
  tuneBaseFrame = 0;
  start.catchingUp = s->replaying = start.frame > 1;
  if (start.frame == 1) reachStart(s, false);
}

void endCatchUp() { start.catchingUp = 0; }

bool catchingUpWithoutDevice() { return start.catchingUp && !start.withDevice; }

int32_t playTime() {
  if (catchingUpWithoutDevice()) return start.tuneClock;
  return player.getPlayTime ? player.getPlayTime() : 0;
}

// Within a tune, the frame is the first one at or after the script's clock (frame k after the
// tune's 0 shows k x 65536 / fps rounded down); the black frame of "stoptune" and frames
// without a tune follow the one before.
void countFrame(const LoopState* s, bool stopFrame) {
  if (currentTune && !stopFrame) {
    int64_t clock = s->currentTime > 0 ? s->currentTime : 0;
    showFrame = tuneBaseFrame + (clock * start.fps + 65535) / 65536;
  } else {
    showFrame++;
  }
}

int replayFrame(LoopState* s, bool tuneEnding) {
  pumpMessage();
  if (start.replayedFrame) start.replayedFrame();
  if (!start.withDevice && currentTune) {
    start.tuneFrames++;
    start.tuneClock = static_cast<int32_t>(start.tuneFrames * 65536 / start.fps);
  }
  start.framesReplayed++;
  if (start.framesReplayed < start.frame) return 1;
  return reachStart(s, tuneEnding);
}

void noteTuneStart() {
  tuneBaseFrame = showFrame + 1;
  if (!catchingUpWithoutDevice()) return;
  start.tuneFrames = 0;
  start.tuneClock = 0;
}

void noteTimelineRestart() {
  noteRestartWhileCatchingUp();
  showFrame = 0;
}

}  // namespace mainloop
