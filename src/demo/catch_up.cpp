// Starting later in the show: the start point, the unseen passes that catch up with it, the
// start of the tune that plays there, and the show time the loop has reached.
//
// Catching up draws only what the start frame's picture can show. Every pass before the start
// runs its events and moves every state of the show on as a drawn frame does (the scenes'
// animation and particles, the random numbers, the depth parities, the transitions, the 256 x
// 256 maps and the projector's depth, which are drawn for real); what it leaves out is the
// pixel work on the screen-sized buffers: the frame, the transition buffer and the depth buffer
// (renderContext.pixelsOff). Which of those passes the start frame needs is learnt first by a
// trial run of the catch-up in a child process that draws nothing but notes, for each of the
// three buffers, the earliest pass its content depends on (a scene that clears its target and
// depth makes them depend on its pass alone; a scene that does not, a fade, a cross fade or a
// lyric keeps what they depended on). The catch-up then draws from the earliest pass the
// buffers depend on when the start is reached, so the start frame and every frame after it
// are those of a run that drew every frame.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/clock.h"
#include "core/fatal.h"
#include "core/log.h"
#include "demo/font.h"
#include "demo/loop_local.h"
#include "demo/startup.h"
#include "platform/settings.h"
#include "platform/video.h"
#include "render/pixel_depends.h"
#include "render/render_context.h"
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
  // The first pass drawn while catching up (the passes before it run without pixels).
  int64_t drawFrom = 1;
  // In the child that learns drawFrom: the pipe its answer goes to (-1 elsewhere).
  int scanAnswer = -1;
  // The catch-up follows a reload or a jump of the keys.
  bool again = false;
};
StartPoint start;

int64_t earlier(int64_t a, int64_t b) { return a < b ? a : b; }

// The pass the catch-up draws from for a start whose picture depends on the passes from first
// on: two passes sooner, as a margin for the child's clock (the loop's own 60 frames a second
// without the device) against the device's.
int64_t drawFromFor(int64_t first) {
  if (first == kNoPass) return start.frame;
  return first > 3 ? first - 2 : 1;
}

// The earliest pass the buffers that the frames from here on read depend on: the frame and the
// depth buffer; the transition buffer while a transition or a scene fading out uses it; the
// buffers that hold pixels of passes before their last write (a map whose scene keeps its
// picture); the spot tables of the projectors of the scenes that play (a projector whose source
// is not drawn shows its last frame). kNoPass when none depends on a pass.
int64_t firstPassNeeded(const LoopState* s) {
  if (dependsOverflowed()) return 1;
  int64_t first = earlier(dependsOf(s->frame), dependsOf(renderContext.mainDepth));
  first = earlier(first, dependsOfCarried());
  bool fading = s->transitionKind == TK_ALPHA || s->transitionKind == TK_CUBE || s->transitionKind == TK_ML;
  for (int i = 0; i < sceneCount; i++) {
    const SceneSlot& slot = sceneTable[i];
    fading = fading || slot.fading;
    if (!slot.loaded || !slot.scene.lights) continue;
    for (int l = 0; l < slot.scene.lightCount; l++)
      if (slot.scene.lights[l].spotTable) first = earlier(first, dependsOf(slot.scene.lights[l].spotTable));
  }
  if (fading) first = earlier(first, dependsOf(s->transitionBuffer));
  return first;
}

// In the child: the answer, and the child ends (it has moved its copy of the show on).
[[noreturn]] void endScan(int64_t first) {
  ssize_t ignored = write(start.scanAnswer, &first, sizeof first);
  (void)ignored;
  _exit(0);
}

[[noreturn]] void endScanChild(int) { _exit(1); }

// The child of the trial run: nothing of the parent's devices, window, log or files is touched
// (its own descriptors of the archives, output to /dev/null); a fatal path ends the child alone.
void becomeScanner(int answer) {
  start.scanAnswer = answer;
  start.withDevice = 0;
  start.replayedFrame = nullptr;
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
    logRedirect(null);
  }
  devicesUp = 0;
  setFatalDeviceShutdown(nullptr);
  setMessageBoxHook(nullptr);
  setTerminationRoutine(endScanChild);
  setVideoBackend(&headlessVideoBackend);
  reopenArchives();
}

// A wait for the child of more than half a second: a line on standard error and a label on the
// picture (shown without being a frame of the show; the frame is black again afterwards, as
// the catch-up found it). Returns true.
bool showPlanning() {
  std::fprintf(stderr, "catching up with frame %lld: finding the frames to draw", static_cast<long long>(start.frame));
  std::fflush(stderr);
  if (screenFrame) {
    size_t bytes = static_cast<size_t>(screenWidth) * screenHeight * 4;
    std::memset(screenFrame, 0, bytes);
    drawText(FrameBuffer{screenFrame, screenWidth, screenHeight}, 4, screenHeight - 12, "catching up...", 0xffffff,
             &demoFont);
    showPictureOnly();
    std::memset(screenFrame, 0, bytes);
  }
  return true;
}

// Learns in a child process the first pass the catch-up must draw (see the top of the file).
// Returns 1 (every pass drawn) when the child cannot be started or ends without an answer.
int64_t planCatchUp() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 1;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return 1;
  }
  if (pid == 0) {
    close(fds[0]);
    becomeScanner(fds[1]);
    return kNoPass;
  }
  close(fds[1]);
  int64_t first = 0;
  size_t got = 0;
  int32_t began = systemClock();
  bool said = false;
  while (got < sizeof first) {
    pollfd ready{fds[0], POLLIN, 0};
    if (poll(&ready, 1, 250) == 0) {
      if (!said && clockElapsed(systemClock(), began) > 65536 / 2) said = showPlanning();
      continue;
    }
    ssize_t n = read(fds[0], reinterpret_cast<char*>(&first) + got, sizeof first - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (said) std::fputs("\n", stderr);
  if (got < sizeof first) {
    logLine("exemain: the catch-up's trial gave no answer; every frame before the start is drawn");
    return 1;
  }
  int64_t from = drawFromFor(first);
  logText("exemain: catching up with frame ");
  logText(decimal(start.frame));
  logText(", drawn from frame ");
  logLine(decimal(from));
  return from;
}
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
  if (start.scanAnswer >= 0) endScan(firstPassNeeded(s));
  int64_t needed = firstPassNeeded(s);
  if (needed < start.drawFrom) {
    logText("exemain: the start frame's picture depends on frame ");
    logText(decimal(needed));
    logText(", before the first frame drawn (");
    logText(decimal(start.drawFrom));
    logLine(")");
  }
  renderContext.pixelsOff = 0;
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

int showCatchingUpAgain() { return start.catchingUp && start.again; }

int showStartFps() { return start.fps; }

int showStartReached(int64_t* frames) {
  if (frames) *frames = start.framesReplayed;
  return start.reached;
}

int64_t showFrameReached() { return showFrame; }

namespace mainloop {

void beginCatchUp(LoopState* s, int64_t frame, bool again) {
  start.again = again;
  start.frame = frame;
  start.reached = frame <= 0;
  start.restarts = 0;
  start.framesReplayed = 1;
  start.tuneFrames = 0;
  start.tuneClock = 0;
  showFrame = 0;
  tuneBaseFrame = 0;
  start.catchingUp = s->replaying = start.frame > 1;
  dependsStart(start.catchingUp);
  start.drawFrom = 1;
  if (start.catchingUp && start.scanAnswer < 0) start.drawFrom = planCatchUp();
  if (start.frame == 1) reachStart(s, false);
}

void endCatchUp() {
  // The child's show ended before the start: nothing needs drawing.
  if (start.scanAnswer >= 0) endScan(kNoPass);
  dependsStart(0);
  start.catchingUp = 0;
  renderContext.pixelsOff = 0;
}

void beginPass() {
  bool pixels = !start.catchingUp || (start.scanAnswer < 0 && start.framesReplayed >= start.drawFrom);
  renderContext.pixelsOff = pixels ? 0 : 1;
  dependsSetPass(start.framesReplayed);
}

bool drawingPass() { return renderContext.pixelsOff == 0; }

void noteFrameWork(const LoopState* s, bool whole, bool withTransition) {
  const void* reads[1] = {withTransition ? s->transitionBuffer : nullptr};
  dependsWrite(s->frame, whole, reads, 1);
}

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
  if (start.scanAnswer < 0) pumpMessage();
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
