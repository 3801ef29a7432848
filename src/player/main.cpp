// The player's entry: options, the video backend, device detection, the show's start-up, the
// devices with the setup dialog, the main loop, and the ending with its exit status and
// termination message.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/clock.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/paq.h"
#include "demo/font.h"
#include "demo/mainloop.h"
#include "platform/capture.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "platform/web.h"
#include "platform/zyn.h"
#include "player/options.h"
#include "player/show_run.h"
#include "player/watch.h"
#include "render/render_context.h"

namespace {
// The frame the show starts at (--start), 0 for a run from the beginning.
int64_t startFrame = 0;
int64_t framesShown = 0;
int32_t firstFrameClock = 0;
int captureStatus = 0;  // CAPTURE_FAILED_STATUS once the capture failed
int64_t captureLimit = -1;  // the frames --frames or --seconds allow, counted from the start

// The progress of a catch-up (--start, a reload under --watch) that takes longer than half a
// second: a line on standard error, written over itself, finished when the show is reached.
int32_t catchUpBegan = 0, catchUpShown = 0;
bool catchingUp = false, catchUpLineShown = false;

void endCatchUpProgress() {
  if (catchUpLineShown) std::fputs("\n", stderr);
  catchingUp = catchUpLineShown = false;
}

// The progress on the picture: a small label on black, shown without being a frame of the show
// (not in a capture, whose frames are the show's). Only over a frame run unseen: its pixels are
// the ones no later frame shows, and the frame is black again afterwards, as such a frame left it.
void showProgressPicture(int64_t frames) {
  if (playerOptions.capture || !screenFrame || !renderContext.pixelsOff) return;
  char text[64];
  std::snprintf(text, sizeof text, "catching up: %lld%%",
                static_cast<long long>(frames * 100 / (showStartFrame() > 0 ? showStartFrame() : 1)));
  FrameBuffer fb{screenFrame, screenWidth, screenHeight};
  std::memset(screenFrame, 0, static_cast<size_t>(screenWidth) * screenHeight * 4);
  drawText(fb, 4, screenHeight - 12, text, 0xffffff, &demoFont);
  showPictureOnly();
  std::memset(screenFrame, 0, static_cast<size_t>(screenWidth) * screenHeight * 4);
}

void catchUpProgress() {
  int64_t frames = 0;
  showStartReached(&frames);
  // This frame is the last one before the start: the line is finished before the first frame
  // shown (and the capture's own line).
  if (frames + 1 >= showStartFrame()) {
    endCatchUpProgress();
    return;
  }
  int32_t now = systemClock();
  if (!catchingUp) {
    catchingUp = true;
    catchUpBegan = now;
    return;
  }
  if (clockElapsed(now, catchUpBegan) < 65536 / 2 || (catchUpLineShown && clockElapsed(now, catchUpShown) < 65536 / 4))
    return;
  std::fprintf(stderr, "\rcatching up with the start: frame %lld of %lld   ", static_cast<long long>(frames),
               static_cast<long long>(showStartFrame()));
  std::fflush(stderr);
  showProgressPicture(frames);
  catchUpShown = now;
  catchUpLineShown = true;
}

void afterPresent() {
  endCatchUpProgress();
  if (playerOptions.capture) captureHoldAudio(0);
  // The screen's first frame may come before the start (--start): not counted as shown.
  if (!showStartReached(nullptr)) {
    advanceVirtualClock();
    return;
  }
  if (framesShown == 0) firstFrameClock = systemClock();
  framesShown++;
  advanceVirtualClock();
  bool done = playerOptions.frames >= 0 && framesShown >= playerOptions.frames;
  if (playerOptions.seconds >= 0) {
    double shown = playerOptions.fps > 0 ? static_cast<double>(framesShown) / playerOptions.fps
                                         : clockElapsed(systemClock(), firstFrameClock) / 65536.0;
    if (shown >= playerOptions.seconds) done = true;
  }
  if (done) {
    // Ends the show now, before another frame is presented.
    postQuitMessage();
    pumpMessage();
  }
}

// Also the last step of the quit message's path: a capture that cannot be finished turns the
// exit status 0 into CAPTURE_FAILED_STATUS.
// A capture interrupted by SIGINT or SIGTERM is finished with what it holds and ends with
// 128 + the signal (130, 143), as an interrupted program does; a failure to finish it wins.
void finishCapture() {
  if (!playerOptions.capture) return;
  if (!captureClose()) {
    captureStatus = CAPTURE_FAILED_STATUS;
  } else if (captureStatus == 0 && captureInterruptSignal() != 0) {
    captureStatus = 128 + captureInterruptSignal();
  }
  setOutputFailureStatus(captureStatus);
}

// In the browser main has given control back to the page while the show ran, so its return
// no longer reaches a caller: the end of the program is said with exit() there.
int endMain(int status) {
#ifdef __EMSCRIPTEN__
  std::exit(status);
#endif
  return status;
}

int usage(FILE* out, const char* reason) {
  if (reason) std::fprintf(out, "lumivora: %s\n", reason);
  std::fputs(playerUsage(), out);
  return reason ? 2 : 0;
}

// Chooses the backend: headless on request or when there is no display.
void chooseBackend() {
  if (!playerOptions.headless && !displayAvailable()) {
    std::fprintf(stderr, "lumivora: no display found, running headless\n");
    playerOptions.headless = 1;
    playerOptions.noSetup = 1;
  }
  videoOptions.windowed = playerOptions.windowed;
  videoOptions.vsync = playerOptions.vsync;
  videoOptions.sharp = playerOptions.sharp;
#ifdef __EMSCRIPTEN__
  setVideoBackend(playerOptions.headless ? &headlessVideoBackend : &webVideoBackend);
#else
  setVideoBackend(playerOptions.headless ? &headlessVideoBackend : &sdlVideoBackend);
#endif
  // No sound device headless: SDL's probes then find its silent output instead of asking the
  // system's sound server.
  if (playerOptions.headless && !playerOptions.sound) setenv("SDL_AUDIODRIVER", "dummy", 0);
}

// Once the show is loaded: the sound of the capture, and the frames it will hold for the
// progress line's time left.
void startCapture() {
  if (!playerOptions.capture || playerOptions.fps <= 0) return;
  captureStartAudio();
  int64_t expected = expectedShowFrames(playerOptions.fps);
  int64_t limit = playerOptions.frames;
  double bySeconds = std::ceil(playerOptions.seconds * playerOptions.fps);
  if (playerOptions.seconds >= 0 && bySeconds < 1e15 && (limit < 0 || bySeconds < static_cast<double>(limit)))
    limit = static_cast<int64_t>(bySeconds);
  captureLimit = limit;
  if (limit >= 0) limit += startFrame;  // --frames and --seconds count from the start
  if (limit >= 0 && (expected < 0 || limit < expected)) expected = limit;
  captureSetExpectedFrames(expected);
}

// A start rounds ahead in a show that goes round, taken at its place in an earlier round.
void startMoved(int64_t from, int64_t to, int64_t round) {
  startFrame = to;
  int fps = playerOptions.fps > 0 ? playerOptions.fps : 60;
  endCatchUpProgress();
  // The show time of the frame, rounded down to the microsecond: --start names that frame.
  long long micros = static_cast<long long>(to * 1000000 / fps);
  std::fprintf(stderr,
               "lumivora: the show goes round every %.2f s; --start %s is taken at its place in the round now "
               "beginning, show time %lld.%06lld (%lld rounds fewer)\n",
               static_cast<double>(round) / fps, playerOptions.startText ? playerOptions.startText : "", micros / 1000000,
               micros % 1000000, static_cast<long long>((from - to) / round));
  if (!playerOptions.capture) return;
  captureSetStart(to);
  // A show that goes round has no end of its own: only --frames or --seconds give the count.
  captureSetExpectedFrames(captureLimit >= 0 ? captureLimit + to : -1);
}

// A frame before the start (--start): run but not shown. The capture counts it, and the
// deterministic device's time moves on as after a presented frame.
void replayedFrame() {
  if (playerOptions.capture) {
    // Frames run again after a jump of the keys are no frames of the capture.
    if (showCatchingUpAgain())
      captureHoldAudio(1);
    else
      captureSkipFrame();
  }
  advanceVirtualClock();
  catchUpProgress();
}

// The frame the show starts at, on the time axis of a capture: frames at --fps, or at 60 per
// second for a run on the sound device's clock (which catches up without the device and
// starts the tune that plays there from its position).
int startShowLater() {
  int fps = playerOptions.fps > 0 ? playerOptions.fps : 60;
  int64_t frame = startFrameOf(playerOptions.startMicros, fps);
  startFrame = frame;
  setShowStart(frame, fps, playerOptions.fps > 0, replayedFrame);
  setShowStartMovedHook(startMoved);
  if (playerOptions.capture) captureSetStart(frame);
  return fps;
}

// A start past the end of the show: the show ran to its end unseen and nothing was played.
void reportStartPastTheEnd(int fps) {
  int64_t frames = 0;
  // No frame at all: the show did not get as far as its screen (reported on the console).
  if (playerOptions.startMicros <= 0 || showStartReached(&frames) || frames == 0) return;
  double seconds = static_cast<double>(frames) / fps;
  int minutes = static_cast<int>(seconds / 60);
  std::fprintf(stderr, "lumivora: the show ends at %d:%05.2f, before --start %s: nothing was played\n", minutes,
               seconds - minutes * 60.0, playerOptions.startText ? playerOptions.startText : "");
}
}  // namespace

int main(int argc, char** argv) {
  // Text to a closed pipe is lost quietly instead of ending the player; a capture's pipe to
  // ffmpeg reports the broken pipe itself.
  std::signal(SIGPIPE, SIG_IGN);
  char reason[256];
  if (!parsePlayerOptions(argc, argv, &playerOptions, reason, sizeof reason)) return usage(stderr, reason);
  if (playerOptions.help) return usage(stdout, nullptr);
  if (playerOptions.version) {
    std::printf("%s\n", playerVersion());
    return 0;
  }
  if (playerOptions.dataFolder) setPlainFileFolder(playerOptions.dataFolder);
  if (playerOptions.keys && !loadKeyScript(playerOptions.keys)) return 2;
  if (playerOptions.capture) {
    if (!captureOpen(playerOptions.capture, playerOptions.fps)) return CAPTURE_FAILED_STATUS;
    captureSetFrameSize(playerOptions.captureWidth, playerOptions.captureHeight);
  }
  chooseBackend();
  installFatalHooks(!playerOptions.headless, finishCapture);
  if (playerOptions.capture) setFrameSink(captureFrame, nullptr);
  setPresentHook(afterPresent);
  int startFps = playerOptions.startMicros > 0 ? startShowLater() : 0;
  // A reload and a jump of the keys catch up with their frame as a start there does.
  if (startFps == 0) setShowStart(0, playerOptions.fps > 0 ? playerOptions.fps : 60, playerOptions.fps > 0, replayedFrame);
  if (playerOptions.watch) {
    if (!watchStart(plainFileFolder())) return 2;
    setReloadHooks(watchPoll, watchOverlay);
  }

  int code = runShow(startCapture);
  endCatchUpProgress();
  if (playerOptions.watch) watchStop();
  if (code != SHOW_REFUSED) reportStartPastTheEnd(startFps);
  if (code == SHOW_REFUSED) {
    logClose();
    finishCapture();
    return endMain(255);
  }
  logClose();
  finishCapture();
  if (code != 0 && code != TC_EXIT_CHOSEN) {
    // The text of a main loop that ended early names what failed (the console has the
    // loop's own line).
    const char* failed = "";
    showFailure(&failed);
    char text[1024];
    terminationText(code, failed, text, sizeof text);
    std::fprintf(stderr, "%s\n", text);
    if (!playerOptions.headless) fatalMessageBox("winZYN", text);
  }
  int status = (-code) & 0xFF;
  return endMain(status != 0 ? status : captureStatus);
}
