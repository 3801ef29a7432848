// The script's events: the step that runs the due ones and restarts the timeline at its end,
// and each event's action (tunes, scenes, meta-scenes, transitions, the black screen).
#include <cstring>
#include <set>
#include <string>

#include "core/alloc.h"
#include "core/clock.h"
#include "core/fatal.h"
#include "core/log.h"
#include "demo/font.h"
#include "demo/loop_local.h"
#include "demo/startup.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "sound/music.h"

using namespace mainloop;

int quitRequested = 0;
int currentTune = 0;

SceneSlot* mainloop::sceneAt(int index) { return index >= 0 && index < sceneCount ? &sceneTable[index] : nullptr; }

namespace {
void (*tuneWaitHook)() = nullptr;

void logEvent(int index, const ScriptEvent& e) {
  logText("memory after event ");
  logText(decimal(index));
  logText(" (");
  logText(e.kind >= 0 && e.kind < EVENT_KEYWORD_COUNT ? eventKeywords[e.kind] : "?");
  logText(") : ");
  logText(decimal(allocatedBytes.load()));
  logText(" (time: ");
  logText(decimal(scriptUnits(e.time)));
  logLine(")");
}
}  // namespace

void setTuneWaitHook(void (*hook)()) { tuneWaitHook = hook; }

namespace mainloop {

// The five seconds are counted with the clock's wrap, which may fall inside the wait.
void waitForClock(LoopState* s, int32_t at) {
  int32_t begin = systemClock();
  for (;;) {
    pumpMessage();
    if (keyPressed(KEY_ESCAPE)) {
      quitRequested = s->stopRequested = 1;
      break;
    }
    if (tuneWaitHook) tuneWaitHook();
    s->currentTime = s->clockOffset + playTime();
    if (s->currentTime >= at) break;
    if (clockElapsed(systemClock(), begin) > 5 * 65536) {
      logLine("exemain: tune did not start in time");
      break;
    }
  }
}

void stopPlayingTune(bool onDevice) {
  if (!currentTune) return;
  if (onDevice) {
    stopTune();
    soundArchive.close();
  }
  currentTune = 0;
}

}  // namespace mainloop

void restartTimeline(LoopState* s) {
  noteTimelineRestart();
  bool escape = keyPressed(KEY_ESCAPE);
  s->nextEvent = 0;
  s->clockOffset = 0;
  s->previousTime = -1;
  s->currentTime = 0;
  if (escape) quitRequested = 1;
  s->stopRequested = quitRequested;
}

// The step goes on after a restart, so event 0 runs in the pass in which the table ran out.
// Guard: a restart reached in a pass that already ran event 0 means the whole timeline ran at
// one clock value (no tune, or every event due at once) and would run round without end. The
// restart is made and the step ends, so the pass presents its frame; the restart's window
// (previousTime -1) is held for the next event step, as the next clock read moves
// previousTime on and an event at time 0 would otherwise never fall due again.
int runEvents(LoopState* s) {
  if (s->restartHeld) {
    s->restartHeld = 0;
    s->previousTime = -1;
  }
  bool ranFirst = false;
  while (!s->stopRequested && s->nextEvent < eventCount) {
    const ScriptEvent& e = eventTable[s->nextEvent];
    bool due = (s->previousTime < e.time && e.time <= s->currentTime) || currentTune == 0;
    if (!due) break;
    if (!runEvent(s, e)) return 0;
    logEvent(s->nextEvent, e);
    if (s->nextEvent == 0) ranFirst = true;
    s->nextEvent++;
    if (s->stopRequested && !loopDemo) break;
    if (!s->stopRequested && s->nextEvent < eventCount) continue;
    restartTimeline(s);  // "stopdemo" with "Loop Demo", or the end of the table
    if (ranFirst) {
      s->restartHeld = !s->stopRequested;
      break;
    }
  }
  return 1;
}

// A device that never gets to 0 cannot hang the show (waitForClock).
void waitForTuneStart(LoopState* s) {
  waitForClock(s, 0);
  s->previousTime = -1;
}

namespace {
int playTune(LoopState* s, const ScriptEvent& e) {
  if (e.tune() < 0 || e.tune() >= TUNE_SLOT_COUNT) return 1;
  TuneSlot& tune = tuneTable[e.tune()];
  // The tune's clock 0 is shown by the frame this event runs in.
  noteTuneStart();
  if (catchingUpWithoutDevice()) {
    // Only looked up: the tune starts on the device when the show reaches its start. Its
    // clock stands at 0 at once, as the device's after the wait.
    beginFailureNotes();
    if (soundArchive.openMember(tune.name) != 0) return failTune(tune.name);
    logKeepLines(0);
    soundArchive.close();
    tune.playing = 1;
    currentTune = e.tune() + 1;
    s->currentTime = s->clockOffset;
    s->previousTime = -1;
    return 1;
  }
  beginFailureNotes();
  if (soundArchive.openMember(tune.name) != 0 || !startTune(&soundArchive, 4096)) return failTune(tune.name);
  logKeepLines(0);
  tune.playing = 1;
  currentTune = e.tune() + 1;
  waitForTuneStart(s);
  return 1;
}

void stopTuneEvent(LoopState* s, const ScriptEvent& e) {
  if (currentTune) {
    // Catching up without the device, the tune was never opened.
    bool onDevice = !catchingUpWithoutDevice();
    if (onDevice)
      for (int v = 524288; v >= 0; v--) setMusicVolume(v >> 3);
    if (s->frame && drawingPass()) std::memset(s->frame, 0, static_cast<size_t>(s->pixelCount) * 4);
    noteFrameWork(s, true, false);
    countFrame(s, true);
    if (s->replaying)
      replayFrame(s, true);
    else
      presentFrame();
    stopPlayingTune(onDevice);
    s->clockOffset = 0;
    s->currentTime = 0;
  }
  if (e.tune() >= 0 && e.tune() < TUNE_SLOT_COUNT) tuneTable[e.tune()].playing = 0;
}

void playScene(LoopState* s, const ScriptEvent& e) {
  SceneSlot* slot = sceneAt(e.scene());
  if (!slot) return;
  if (!slot->loaded) {
    logText("exemain: scene ");
    logText(slot->name);
    logText(" (");
    logText(decimal(e.scene()));
    logLine(") was not loaded");
  } else if (slot->playing) {
    logText("exemain: scene ");
    logText(slot->name);
    logText(" (");
    logText(decimal(e.scene()));
    logText(") is already playing at frame");
    logLine(floatText(slot->scene.time));
  } else {
    slot->playing = 1;
    s->blackScreen = 0;
    slot->fading = 0;
    slot->startTime = e.time;
    slot->startFrame = slot->scene.firstFrame;
  }
}

int loadMetaEvent(const LoopState* s, const ScriptEvent& e) {
  if (e.meta() < 0 || e.meta() >= META_SLOT_COUNT) return 1;
  MetaSlot& meta = metaTable[e.meta()];
  if (meta.loaded) {
    logText("metascene no. ");
    logText(decimal(e.meta()));
    logLine(" already loaded!");
    return 1;
  }
  logText("loading metascene no. ");
  logText(decimal(e.meta()));
  logLine(" ...");
  logText("alloc'ed mem before loading: ");
  logLine(decimal(allocatedBytes.load()));
  beginFailureNotes();
  std::set<std::string>& reads = metaReads(e.meta());
  reads.clear();
  paqCollectLookups(&reads);
  int loaded = s->parts->loadMeta && s->parts->loadMeta(&demoArchive, sceneTable, &meta);
  paqCollectLookups(nullptr);
  if (!loaded) {
    std::string what = "meta-scene " + std::to_string(e.meta());
    if (meta.fileName[0]) {
      what += std::string(" (\"") + meta.fileName + "\")";
    } else {
      // Loaded scene by scene from their own files.
      what += " (scenes";
      for (int i = 0; i < meta.sceneCount && i < META_SCENE_CAPACITY; i++)
        if (SceneSlot* slot = sceneAt(meta.sceneIndex[i])) what += std::string(i ? ", \"" : " \"") + slot->name + "\"";
      what += ")";
    }
    noteFailure(TC_LOADER, what + " could not be loaded");
    vidCloseScreen();
    consoleText("could not load scene ...\r\n");
    return 0;
  }
  logKeepLines(0);
  meta.loaded = 1;
  return 1;
}

void freeMetaEvent(const LoopState* s, const ScriptEvent& e) {
  if (e.meta() < 0 || e.meta() >= META_SLOT_COUNT || !metaTable[e.meta()].loaded) return;
  MetaSlot& meta = metaTable[e.meta()];
  for (int i = 0; i < meta.sceneCount && i < META_SCENE_CAPACITY; i++)
    if (SceneSlot* slot = sceneAt(meta.sceneIndex[i])) slot->fading = slot->playing = 0;
  if (s->parts->freeMeta) s->parts->freeMeta(&meta);
  meta.loaded = 0;
}

}  // namespace

int runEvent(LoopState* s, const ScriptEvent& e) {
  SceneSlot* slot = sceneAt(e.scene());
  SceneSlot* target = sceneAt(e.target());
  switch (e.kind) {
    case EV_STOPDEMO: s->stopRequested = 1; break;
    case EV_PLAYTUNE: return playTune(s, e);
    case EV_STOPTUNE: stopTuneEvent(s, e); break;
    case EV_PLAYSCENE: playScene(s, e); break;
    case EV_STOPSCENE: if (slot) slot->playing = slot->hidden = 0; break;
    case EV_LOADMETA: return loadMetaEvent(s, e);
    case EV_FREEMETA: freeMetaEvent(s, e); break;
    case EV_CLEARSCREEN: if (slot) slot->scene.clearMode = slot->scene.clearDepth = e.setting(); break;
    case EV_CLEARZBUFFER: if (slot) slot->scene.clearDepth = e.setting(); break;
    case EV_LOOPSCENE: if (slot) slot->scene.loop = e.setting(); break;
    case EV_SETFRAME: if (slot) slot->startFrame += e.frame() - slot->scene.time; break;
    case EV_HIDESCENE: if (slot) slot->hidden = e.setting(); break;
    case EV_MIRRORSCENE:
      if (slot && target) {
        target->scene.mirrorScene = &slot->scene;
        slot->hidden = 1;
      }
      break;
    case EV_MAPSCENE:
      if (slot && target) {
        target->scene.tvScene = &slot->scene;
        slot->hidden = 1;
      }
      break;
    case EV_PROJECTSCENE:
      if (slot && target && e.light() >= 0 && e.light() < target->scene.lightCount && target->scene.lights) {
        target->scene.lights[e.light()].projectionSource = slot;
        slot->hidden = 1;
      }
      break;
    case EV_FADEIN: startTransition(s, TK_FADE_IN, e); s->transitionColour = e.colour(); break;
    case EV_ALPHAFADE: startTransition(s, TK_ALPHA, e); break;
    case EV_CUBEPOPUP: startTransition(s, TK_CUBE, e); break;
    case EV_MLFADE: startTransition(s, TK_ML, e); break;
    case EV_FADEOUT: startTransition(s, TK_FADE_OUT, e); s->transitionColour = e.colour(); break;
    case EV_BLACKSCREEN: s->blackScreen = 1; break;
    default: break;  // continuescene: only the log line
  }
  return 1;
}

