// The show's run shared by the player and the headless tools: the virtual device's clock, and
// the start-up and ending around the main loop.
#include "player/show_run.h"

#include <cstdint>

#include "core/thread_pool.h"
#include "demo/mainloop.h"
#include "demo/script.h"
#include "demo/startup.h"
#include "platform/settings.h"
#include "platform/video.h"
#include "platform/zyn.h"
#include "player/options.h"
#include "sound/driver_virtual.h"
#include "sound/player.h"

namespace {
// The virtual device's time: the frame k frames after a tune's 0 shows the tune's clock at
// k x 65536 / fps rounded down, whatever came before.
int64_t framesSinceTimeZero = 0;
int64_t virtualTimeGiven = 0;  // time units handed to the virtual device since then

// A started tune waits for its time 0: the virtual device's time goes exactly there, so the
// next frame shows the tune's clock 0 and the tune's first sample is heard with it.
void tuneWait() {
  int32_t playTime = player.getPlayTime ? player.getPlayTime() : 0;
  if (playTime < 0) virtualAdvance(-playTime);
  framesSinceTimeZero = 0;
  virtualTimeGiven = 0;
}

// A deterministic run plays on the virtual device, a headless run on the null device (no
// sound output) unless asked to play its sound.
void chooseSoundDevice() {
  if (playerOptions.fps > 0) {
    playerDevices[0].driver = &virtualPlayerDriver;
    chosenPlayer = 0;
    setTuneWaitHook(tuneWait);
  } else if (playerOptions.headless && !playerOptions.sound) {
    chosenPlayer = NULL_PLAYER_DEVICE;
  }
}
}  // namespace

void advanceVirtualClock() {
  if (playerOptions.fps <= 0) return;
  framesSinceTimeZero++;
  int64_t due = (framesSinceTimeZero * 65536) / playerOptions.fps;
  virtualAdvance(static_cast<int32_t>(due - virtualTimeGiven));
  virtualTimeGiven = due;
}

int runShow(void (*beforeLoop)()) {
  int code = detectDevices();
  if (code != 0) return code;
  chooseSoundDevice();
  ZynSettings settings;
  loopDemo = 0;
  if (!exepre(&settings)) return SHOW_REFUSED;
  if (playerOptions.modeWidth > 0) {
    settings.width = playerOptions.modeWidth;
    settings.height = playerOptions.modeHeight;
  } else if (playerOptions.modeNative) {
    // The scoring then proposes the native picture, which the mode list always holds.
    int width = 0, height = 0;
    if (displayNativePictureSize(&width, &height)) {
      settings.width = width;
      settings.height = height;
    }
  }
  if (playerOptions.loop) loopDemo = 1;
  setupSuppressed = playerOptions.noSetup;
  setupDialogAvailable = !playerOptions.headless;
  code = zynInit(&settings);
  if (code == 0) {
    if (beforeLoop) beforeLoop();
    setRenderThreads(playerOptions.threads);
    exemain(playerOptions.stats);
    zynClose();
    code = showFailure(nullptr);  // a meta-scene or tune that could not be loaded, the screen
  }
  shutdownDemo();
  return code;
}

namespace {
// Frames from a tune's 0 until its clock reaches time: the k-th frame shows k x 65536 / fps.
int64_t framesUntil(int64_t time, int fps) { return time > 0 ? (time * fps + 65535) / 65536 : 0; }
}  // namespace

int64_t expectedShowFrames(int fps) {
  if (fps <= 0 || loopDemo) return -1;
  int64_t frames = 1;  // the black frame presented when the screen opens
  bool playing = false;
  int64_t latest = 0;  // the latest event time of the playing tune
  for (int i = 0; i < eventCount; i++) {
    const ScriptEvent& e = eventTable[i];
    if (playing && e.time > latest) latest = e.time;
    switch (e.kind) {
      case EV_PLAYTUNE:
        if (playing) frames += framesUntil(latest, fps);
        playing = true;
        latest = 0;
        break;
      case EV_STOPTUNE:
        if (playing) frames += framesUntil(latest, fps) + 1;
        playing = false;
        break;
      case EV_STOPDEMO:
        if (playing) frames += framesUntil(latest, fps);
        return frames;
      default: break;
    }
  }
  return -1;  // the table's end restarts the timeline
}
