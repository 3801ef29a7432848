// The loop's clock and the keys: reading the clock, the keys of the show (escape, the status
// overlay, the screenshot, the time modes and the jump to the next event), and the time mode's
// shift of the clock in each pass.
#include "demo/loop_local.h"
#include "platform/keyboard.h"
#include "platform/screenshot.h"

using namespace mainloop;

void readClock(LoopState* s) {
  if (!currentTune) return;
  s->previousTime = s->currentTime;
  s->currentTime = s->clockOffset + playTime();
}

void applyKeys(LoopState* s) {
  if (keyPressed(KEY_ESCAPE)) quitRequested = s->stopRequested = 1;
  if (keyPressed(KEY_1)) s->showStats = !s->showStats;
  if (keyPressed(KEY_P)) writeScreenshot("scrnshot.bmp", s->frame, s->width, s->height);
  if (keyPressed(KEY_X)) s->timeMode = s->timeMode == TM_PAUSE ? TM_NORMAL : TM_PAUSE;
  // Both keys of a pair are asked, so one press of either toggles once.
  bool pad6 = keyPressed(KEY_PAD6), right = keyPressed(KEY_RIGHT);
  if (pad6 || right) s->timeMode = s->timeMode == TM_FORWARD ? TM_NORMAL : TM_FORWARD;
  bool pad4 = keyPressed(KEY_PAD4), left = keyPressed(KEY_LEFT);
  if (pad4 || left) {
    if (s->timeMode == TM_REWIND)
      s->timeMode = TM_NORMAL;
    else if (s->nextEvent >= 1)
      s->timeMode = TM_REWIND;
  }
  if (keyPressed(KEY_S)) s->timeMode = s->timeMode == TM_SLOW ? TM_NORMAL : TM_SLOW;
  // Ten seconds on or back, or the start (the screen's first frame is frame 0): the show
  // starts over there after this frame is shown.
  int64_t next = (s->seekTo >= 0 ? s->seekTo : showFrameReached() + 1), tenSeconds = 10 * showStartFps();
  if (keyPressed(KEY_PAGE_DOWN)) s->seekTo = next + tenSeconds;
  if (keyPressed(KEY_PAGE_UP)) s->seekTo = next > tenSeconds + 1 ? next - tenSeconds : 1;
  if (keyPressed(KEY_HOME)) s->seekTo = 1;
  if (keyPressed(KEY_SPACE) && s->nextEvent < eventCount) {
    int32_t target = eventTable[s->nextEvent].time;
    s->clockOffset += target - s->currentTime;
    s->currentTime = target;
  }
}

void applyTimeMode(LoopState* s) {
  int32_t elapsed = s->currentTime - s->previousTime;
  int32_t d = 0;
  switch (s->timeMode) {
    case TM_PAUSE: d = -elapsed; break;
    case TM_FORWARD: d = 4 * elapsed; break;
    case TM_REWIND: {
      // Stops at the last event that ran; right after a restart there is none, and the start
      // of the timeline (time 0) is the bound.
      int32_t last = s->nextEvent >= 1 ? eventTable[s->nextEvent - 1].time : 0;
      d = -6 * elapsed;
      if (d < last - s->currentTime) {
        d = last - s->currentTime;
        s->timeMode = TM_NORMAL;
      }
      break;
    }
    case TM_SLOW: d = -elapsed + elapsed / 10; break;
    default: break;
  }
  s->clockOffset += d;
  s->currentTime += d;
}
