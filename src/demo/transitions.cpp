// Transitions between scenes and to a colour: their start by an event, and each pass's step of
// the fade, the cross-fade, the cube pop-up or the fader the lyrics draw with.
#include "demo/effects.h"
#include "demo/loop_local.h"

using namespace mainloop;

namespace {
void endTransitionScenes() {
  for (int i = 0; i < sceneCount; i++)
    if (sceneTable[i].playing && sceneTable[i].fading) sceneTable[i].playing = sceneTable[i].fading = 0;
}
}  // namespace

void applyTransition(LoopState* s) {
  int32_t age = s->currentTime - s->transitionStart;
  float x = static_cast<float>(age) * s->transitionRate;
  // Far outside the range (a clock wound before the start, a zero duration): clamp before
  // converting, so the value is always defined.
  if (x > 1e6f) x = 1e6f;
  if (x < -1e6f) x = -1e6f;
  int value = s->transitionValue;
  switch (s->transitionKind) {
    case TK_FADE_OUT:
      value = static_cast<int>(x + 1);
      if (value >= 256) {
        s->transitionKind = TK_NONE;
        for (int i = 0; i < sceneCount; i++) sceneTable[i].playing = sceneTable[i].fading = 0;
        value = 256;
      }
      if (drawingPass()) fadeToColour(s->frame, s->pixelCount, value < 0 ? 0 : value, s->transitionColour);
      noteFrameWork(s, false, false);
      break;
    case TK_FADE_IN:
      value = static_cast<int>(255 - x);
      if (value <= 0) {
        s->transitionKind = TK_NONE;
        value = 0;
      }
      if (drawingPass()) fadeToColour(s->frame, s->pixelCount, value > 256 ? 256 : value, s->transitionColour);
      noteFrameWork(s, false, false);
      break;
    case TK_ALPHA:
      value = static_cast<int>(255 - x);
      if (value <= 0) {
        s->transitionKind = TK_NONE;
        endTransitionScenes();
        value = 0;
      }
      if (drawingPass()) crossFade(s->frame, s->transitionBuffer, s->pixelCount, value > 255 ? 255 : value);
      noteFrameWork(s, false, true);
      break;
    case TK_CUBE:
      value = static_cast<int>(x * s->width * 0.05);
      if (value >= s->cubeLimit) {
        s->transitionKind = TK_NONE;
        endTransitionScenes();
        value = s->cubeLimit;
      }
      if (drawingPass()) cubePopup(s->frame, s->width, s->height, s->transitionBuffer, 10.0f, value);
      noteFrameWork(s, false, true);
      break;
    case TK_ML:
      value = static_cast<int>(x);
      if (value >= 256) {
        s->transitionKind = TK_NONE;
        endTransitionScenes();
        value = 256;
      }
      break;
    default: return;
  }
  s->transitionValue = value;
}


namespace mainloop {

void startTransition(LoopState* s, int kind, const ScriptEvent& e) {
  s->transitionKind = kind;
  s->transitionStart = e.time;
  // A zero duration completes the transition at once.
  s->transitionRate = e.duration() > 0 ? 0.09375f / static_cast<float>(e.duration()) : 1e6f;
  if (kind == TK_ALPHA || kind == TK_CUBE || kind == TK_ML)
    for (int i = 0; i < sceneCount; i++)
      if (sceneTable[i].playing && !sceneTable[i].fading) sceneTable[i].fading = 1;
}

}  // namespace mainloop
