// The player's entry: options, the video backend, device detection, the show's start-up, the
// devices with the setup dialog, the main loop, and the ending with its exit status and
// termination message.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/paq.h"
#include "platform/capture.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "platform/zyn.h"
#include "player/options.h"
#include "player/show_run.h"

namespace {
int64_t framesShown = 0;
int32_t firstFrameClock = 0;
int captureStatus = 0;  // CAPTURE_FAILED_STATUS once the capture failed

void afterPresent() {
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
void finishCapture() {
  if (playerOptions.capture && !captureClose()) {
    captureStatus = CAPTURE_FAILED_STATUS;
    setOutputFailureStatus(CAPTURE_FAILED_STATUS);
  }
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
  setVideoBackend(playerOptions.headless ? &headlessVideoBackend : &sdlVideoBackend);
  // No sound device headless: SDL's probes then find its silent output instead of asking the
  // system's sound server.
  if (playerOptions.headless && !playerOptions.sound) setenv("SDL_AUDIODRIVER", "dummy", 0);
}

void startCaptureAudio() {
  if (playerOptions.capture && playerOptions.fps > 0) captureStartAudio();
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
  if (playerOptions.capture && !captureOpen(playerOptions.capture, playerOptions.fps)) return CAPTURE_FAILED_STATUS;
  chooseBackend();
  installFatalHooks(!playerOptions.headless, finishCapture);
  if (playerOptions.capture) setFrameSink(captureFrame, nullptr);
  setPresentHook(afterPresent);
  installShowParts();

  int code = runShow(startCaptureAudio);
  if (code == SHOW_REFUSED) {
    logClose();
    finishCapture();
    return 255;
  }
  logClose();
  finishCapture();
  if (code != 0 && code != TC_EXIT_CHOSEN) {
    char text[512];
    terminationText(code, "", text, sizeof text);
    if (playerOptions.headless)
      std::fprintf(stderr, "%s\n", text);
    else
      fatalMessageBox("winZYN", text);
  }
  int status = (-code) & 0xFF;
  return status != 0 ? status : captureStatus;
}
