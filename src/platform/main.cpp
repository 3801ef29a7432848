// The player's entry: options, the video backend, device detection, the show's start-up, the
// devices with the setup dialog, the main loop, and the ending with its exit status and
// termination message.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "demo/lyrics.h"
#include "demo/mainloop.h"
#include "demo/startup.h"
#include "io/log.h"
#include "io/paq.h"
#include "platform/capture.h"
#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/keyboard.h"
#include "platform/options.h"
#include "platform/video.h"
#include "platform/zyn.h"
#include "demo/script.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "render/thread_pool.h"
#include "scene/meta.h"
#include "sound/driver_virtual.h"
#include "sound/player.h"

namespace {
int64_t framesShown = 0;
int32_t firstFrameClock = 0;
int captureStatus = 0;  // CAPTURE_FAILED_STATUS once the capture failed

// The virtual device's time: exactly 65536 / fps per frame, the remainders carried, counted
// from the last tune's time 0 (or the start), so that the frame k frames after a tune's 0
// shows the tune's clock at k x 65536 / fps rounded down, whatever came before.
int64_t framesSinceTimeZero = 0;
int64_t virtualTimeGiven = 0;  // time units handed to the virtual device since then

void advanceVirtualDevice() {
  framesSinceTimeZero++;
  int64_t due = (framesSinceTimeZero * 65536) / playerOptions.fps;
  virtualAdvance(static_cast<int32_t>(due - virtualTimeGiven));
  virtualTimeGiven = due;
}

void afterPresent() {
  if (framesShown == 0) firstFrameClock = systemClock();
  framesShown++;
  if (playerOptions.fps > 0) advanceVirtualDevice();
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

// A started tune waits for its time 0: the virtual device's time goes exactly there, so the
// next frame shows the tune's clock 0 and the tune's first sample is heard with it.
void tuneWait() {
  int32_t playTime = player.getPlayTime ? player.getPlayTime() : 0;
  if (playTime < 0) virtualAdvance(-playTime);
  framesSinceTimeZero = 0;
  virtualTimeGiven = 0;
}

void loadLyricsHook(paqbinfile* archive, const char* name, int widthDivisor, int heightDivisor) {
  loadLyrics(archive, name, static_cast<float>(widthDivisor), static_cast<float>(heightDivisor));
}

int startRenderer() {
  setRenderThreads(playerOptions.threads);
  return rendererStart(screenWidth, screenHeight);
}
void resetRenderCounters() { renderContext.counters = RenderCounters{}; }
void readRenderCounters(int32_t out[6]) {
  const RenderCounters& c = renderContext.counters;
  const int32_t values[6] = {c.pointsConsidered, c.pointsTransformed, c.lightEvaluations,
                             c.facesConsidered,  c.facesWalked,       c.trianglesFilled};
  for (int i = 0; i < 6; i++) out[i] = values[i];
}
uint32_t* mainDepthBuffer() { return renderContext.mainDepth; }
int32_t* mainDepthParity() { return &renderContext.mainDepthParity; }

int loadMetaScene(paqbinfile* archive, SceneSlot* scenes, MetaSlot* meta) {
  return loadMeta(archive, scenes, sceneCount, meta);
}
void freeMetaScene(MetaSlot* meta) { freeMeta(&demoArchive, sceneTable, sceneCount, meta); }
int32_t loadedVertices() { return loadStatistics.totalPoints; }
int32_t loadedFaces() { return loadStatistics.totalPolygons; }

// The parts of the show that live in the renderer and the scene loaders.
void installShowParts() {
  ShowParts parts{};
  parts.startRenderer = startRenderer;
  parts.stopRenderer = rendererStop;
  parts.renderScene = [](SceneSlot* slot, int mode) { renderScene(&slot->scene, mode); };
  parts.resetCounters = resetRenderCounters;
  parts.readCounters = readRenderCounters;
  parts.drawingThreads = poolParticipants;
  parts.depthBuffer = mainDepthBuffer;
  parts.depthParity = mainDepthParity;
  parts.loadMeta = loadMetaScene;
  parts.freeMeta = freeMetaScene;
  parts.totalVertices = loadedVertices;
  parts.totalFaces = loadedFaces;
  setShowParts(parts);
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
  if (playerOptions.headless) setenv("SDL_AUDIODRIVER", "dummy", 0);
}

// The device choice of the command line: a deterministic run plays on the virtual device, a
// headless run on the null device (no sound output).
void chooseSoundDevice() {
  if (playerOptions.fps > 0) {
    playerDevices[0].driver = &virtualPlayerDriver;
    chosenPlayer = 0;
    setTuneWaitHook(tuneWait);
  } else if (playerOptions.headless) {
    chosenPlayer = NULL_PLAYER_DEVICE;
  }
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
  setLyricHooks(loadLyricsHook, releaseLyrics);
  if (playerOptions.capture) setFrameSink(captureFrame, nullptr);
  setPresentHook(afterPresent);
  installShowParts();

  int code = detectDevices();
  if (code == 0) {
    chooseSoundDevice();
    ZynSettings settings;
    loopDemo = 0;
    if (!exepre(&settings)) {
      logClose();
      finishCapture();
      return 255;
    }
    if (playerOptions.modeWidth > 0) {
      settings.width = playerOptions.modeWidth;
      settings.height = playerOptions.modeHeight;
    }
    if (playerOptions.loop) loopDemo = 1;
    setupSuppressed = playerOptions.noSetup;
    setupDialogAvailable = !playerOptions.headless;
    code = zynInit(&settings);
    if (code == 0) {
      startCaptureAudio();
      exemain();
      zynClose();
    }
    shutdownDemo();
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
