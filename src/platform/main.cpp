// The player's entry: options, the video backend, device detection, the show's start-up, the
// devices with the setup dialog, the main loop, and the ending with its exit status and
// termination message.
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
int64_t virtualTimeGiven = 0;  // time units handed to the virtual device so far

// Exactly 65536 / fps per frame over the run: the remainders are carried.
void advanceVirtualDevice() {
  int64_t due = (framesShown * 65536) / playerOptions.fps;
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
  if (done) postQuitMessage();
}

// While a started tune waits for its time 0, the virtual device's time moves on in steps of
// one frame.
void tuneWait() { virtualAdvance(65536 / playerOptions.fps); }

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

void finishCapture() {
  if (playerOptions.capture) captureClose();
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

// The audio track takes the format the device was set to at start-up.
void startCaptureAudio() {
  if (playerOptions.capture && playerOptions.fps > 0) captureStartAudio(player.rate, player.format);
}
}  // namespace

int main(int argc, char** argv) {
  char reason[256];
  if (!parsePlayerOptions(argc, argv, &playerOptions, reason, sizeof reason)) return usage(stderr, reason);
  if (playerOptions.help) return usage(stdout, nullptr);
  if (playerOptions.version) {
    std::printf("%s\n", playerVersion());
    return 0;
  }
  if (playerOptions.dataFolder) setPlainFileFolder(playerOptions.dataFolder);
  if (playerOptions.keys && !loadKeyScript(playerOptions.keys)) return 2;
  if (playerOptions.capture && !captureOpen(playerOptions.capture, playerOptions.fps)) return 2;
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
  return (-code) & 0xFF;
}
