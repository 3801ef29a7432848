// The main loop: one pass reads the demo clock, applies the keys and the time mode, runs the
// due events, computes the scene frames, draws, applies the transition and the lyric fader,
// writes the labels and the status overlay, and presents the frame.
#include "demo/mainloop.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/clock.h"
#include "core/fatal.h"
#include "core/log.h"
#include "demo/effects.h"
#include "demo/font.h"
#include "demo/lyrics.h"
#include "demo/startup.h"
#include "platform/keyboard.h"
#include "platform/settings.h"
#include "platform/video.h"
#include "sound/music.h"
#include "sound/player.h"

int quitRequested = 0;
int currentTune = 0;

namespace {
ShowParts parts{};
void (*tuneWaitHook)() = nullptr;
int (*reloadPoll)() = nullptr;
void (*frameOverlay)(uint32_t* frame, int width, int height) = nullptr;

// Clock units to script units (× 24 / 65536, truncated toward zero).
int32_t scriptUnits(int32_t clock) { return static_cast<int32_t>(static_cast<int64_t>(clock) * 24 / 65536); }

const char* decimal(int64_t value) {
  static char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
  return buffer;
}

SceneSlot* sceneAt(int index) { return index >= 0 && index < sceneCount ? &sceneTable[index] : nullptr; }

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

bool catchingUpWithoutDevice() { return start.catchingUp && !start.withDevice; }

// The show time reached (showFrameReached): the last frame run, and the frame at which the
// playing tune's clock was 0.
int64_t showFrame = 0;
int64_t tuneBaseFrame = 0;

// Counts one frame run (presented or replayed). Within a tune, the frame is the first one at
// or after the script's clock (frame k after the tune's 0 shows k x 65536 / fps rounded
// down); the black frame of "stoptune" and frames without a tune follow the one before.
void countFrame(const LoopState* s, bool stopFrame) {
  if (currentTune && !stopFrame) {
    int64_t clock = s->currentTime > 0 ? s->currentTime : 0;
    showFrame = tuneBaseFrame + (clock * start.fps + 65535) / 65536;
  } else {
    showFrame++;
  }
}

int32_t playTime() {
  if (catchingUpWithoutDevice()) return start.tuneClock;
  return player.getPlayTime ? player.getPlayTime() : 0;
}

// Why the loop ended early (showFailure): a termination code and the text naming what failed.
int failureCode = 0;
std::string failureText;

// Notes the failure of a member loaded during the show: what could not be loaded, and the
// reasons its loaders logged while it was tried (kept by the log since beginFailureNotes).
void beginFailureNotes() { logKeepLines(1); }
void noteFailure(int code, const std::string& what) {
  std::string reasons;
  const char* text = logKeptLines();
  std::vector<std::string> lines;
  for (const char* at = text; *at;) {
    const char* end = std::strstr(at, "\r\n");
    size_t n = end ? static_cast<size_t>(end - at) : std::strlen(at);
    std::string line(at, n);
    // Notes are not reasons; a line cut at the front of the kept text is incomplete.
    if (!line.empty() && line.find(": Note - ") == std::string::npos && !(at == text && std::strlen(text) >= kLogKeptBytes))
      lines.push_back(line);
    at += n + (end ? 2 : 0);
  }
  logKeepLines(0);
  // The last few lines: the loader's own message and the steps that gave up after it.
  size_t from = lines.size() > 4 ? lines.size() - 4 : 0;
  for (size_t i = from; i < lines.size(); i++) reasons += (reasons.empty() ? "" : "; ") + lines[i];
  failureCode = code;
  failureText = what + (reasons.empty() ? "" : ": " + reasons);
}

int failTune(const char* name) {
  noteFailure(TC_LOADER, std::string("the tune \"") + name + "\" could not be played");
  soundArchive.close();
  vidCloseScreen();
  consoleText("could not load/play tune\r\n");
  return 0;
}

// Waits until the clock reaches `at` (a device that never gets there is given five seconds,
// counted with the clock's wrap, which may fall inside the wait). Escape ends the show.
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

// Stands in for presentFrame while catching up. Returns 0 when the tune could not start.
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
}  // namespace

void setShowStart(int64_t frame, int fps, int withDevice, void (*replayedFrame)()) {
  start = StartPoint{};
  start.frame = frame > 0 ? frame : 0;
  start.fps = fps > 0 ? fps : 60;
  start.withDevice = withDevice;
  start.replayedFrame = replayedFrame;
  start.reached = start.frame == 0;
}

int showFailure(const char** text) {
  if (text) *text = failureText.c_str();
  return failureCode;
}

void setShowStartMovedHook(void (*hook)(int64_t from, int64_t to, int64_t round)) { startMovedHook = hook; }

int64_t showStartFrame() { return start.frame; }

int showStartReached(int64_t* frames) {
  if (frames) *frames = start.framesReplayed;
  return start.reached;
}

void setShowParts(const ShowParts& p) { parts = p; }
void setReloadHooks(int (*poll)(), void (*overlay)(uint32_t*, int, int)) {
  reloadPoll = poll;
  frameOverlay = overlay;
}
int64_t showFrameReached() { return showFrame; }
void setTuneWaitHook(void (*hook)()) { tuneWaitHook = hook; }

void initLoopState(LoopState* s, uint32_t* frame, uint32_t* transitionBuffer, int width, int height) {
  *s = LoopState{};
  s->frame = frame;
  s->transitionBuffer = transitionBuffer;
  s->width = width;
  s->height = height;
  s->previousTime = -1;
  s->pixelCount = width * height;
  s->cubeLimit = width * 256 / 20;
}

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

void restartTimeline(LoopState* s) {
  noteRestartWhileCatchingUp();
  bool escape = keyPressed(KEY_ESCAPE);
  s->nextEvent = 0;
  s->clockOffset = 0;
  s->previousTime = -1;
  s->currentTime = 0;
  if (escape) quitRequested = 1;
  s->stopRequested = quitRequested;
  showFrame = 0;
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
void startTransition(LoopState* s, int kind, const ScriptEvent& e) {
  s->transitionKind = kind;
  s->transitionStart = e.time;
  // A zero duration completes the transition at once.
  s->transitionRate = e.second > 0 ? 0.09375f / static_cast<float>(e.second) : 1e6f;
  if (kind == TK_ALPHA || kind == TK_CUBE || kind == TK_ML)
    for (int i = 0; i < sceneCount; i++)
      if (sceneTable[i].playing && !sceneTable[i].fading) sceneTable[i].fading = 1;
}

int playTune(LoopState* s, const ScriptEvent& e) {
  if (e.first < 0 || e.first >= TUNE_SLOT_COUNT) return 1;
  TuneSlot& tune = tuneTable[e.first];
  // The tune's clock 0 is shown by the frame this event runs in.
  tuneBaseFrame = showFrame + 1;
  if (catchingUpWithoutDevice()) {
    // Only looked up: the tune starts on the device when the show reaches its start. Its
    // clock stands at 0 at once, as the device's after the wait.
    beginFailureNotes();
    if (soundArchive.openMember(tune.name) != 0) return failTune(tune.name);
    logKeepLines(0);
    soundArchive.close();
    tune.playing = 1;
    currentTune = e.first + 1;
    start.tuneFrames = 0;
    start.tuneClock = 0;
    s->currentTime = s->clockOffset;
    s->previousTime = -1;
    return 1;
  }
  beginFailureNotes();
  if (soundArchive.openMember(tune.name) != 0 || !startTune(&soundArchive, 4096)) return failTune(tune.name);
  logKeepLines(0);
  tune.playing = 1;
  currentTune = e.first + 1;
  waitForTuneStart(s);
  return 1;
}

void stopTuneEvent(LoopState* s, const ScriptEvent& e) {
  if (currentTune) {
    // Catching up without the device, the tune was never opened.
    bool onDevice = !catchingUpWithoutDevice();
    if (onDevice)
      for (int v = 524288; v >= 0; v--) setMusicVolume(v >> 3);
    if (s->frame) std::memset(s->frame, 0, static_cast<size_t>(s->pixelCount) * 4);
    countFrame(s, true);
    if (s->replaying)
      replayFrame(s, true);
    else
      presentFrame();
    if (onDevice) {
      stopTune();
      soundArchive.close();
    }
    s->clockOffset = 0;
    s->currentTime = 0;
    currentTune = 0;
  }
  if (e.first >= 0 && e.first < TUNE_SLOT_COUNT) tuneTable[e.first].playing = 0;
}

void playScene(LoopState* s, const ScriptEvent& e) {
  SceneSlot* slot = sceneAt(e.first);
  if (!slot) return;
  if (!slot->loaded) {
    logText("exemain: scene ");
    logText(slot->name);
    logText(" (");
    logText(decimal(e.first));
    logLine(") was not loaded");
  } else if (slot->playing) {
    logText("exemain: scene ");
    logText(slot->name);
    logText(" (");
    logText(decimal(e.first));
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

int loadMetaEvent(const ScriptEvent& e) {
  if (e.first < 0 || e.first >= META_SLOT_COUNT) return 1;
  MetaSlot& meta = metaTable[e.first];
  if (meta.loaded) {
    logText("metascene no. ");
    logText(decimal(e.first));
    logLine(" already loaded!");
    return 1;
  }
  logText("loading metascene no. ");
  logText(decimal(e.first));
  logLine(" ...");
  logText("alloc'ed mem before loading: ");
  logLine(decimal(allocatedBytes.load()));
  beginFailureNotes();
  if (!parts.loadMeta || !parts.loadMeta(&demoArchive, sceneTable, &meta)) {
    std::string what = "meta-scene " + std::to_string(e.first);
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

void freeMetaEvent(const ScriptEvent& e) {
  if (e.first < 0 || e.first >= META_SLOT_COUNT || !metaTable[e.first].loaded) return;
  MetaSlot& meta = metaTable[e.first];
  for (int i = 0; i < meta.sceneCount && i < META_SCENE_CAPACITY; i++)
    if (SceneSlot* slot = sceneAt(meta.sceneIndex[i])) slot->fading = slot->playing = 0;
  if (parts.freeMeta) parts.freeMeta(&meta);
  meta.loaded = 0;
}
}  // namespace

int runEvent(LoopState* s, const ScriptEvent& e) {
  SceneSlot* slot = sceneAt(e.first);
  SceneSlot* target = sceneAt(e.second);
  switch (e.kind) {
    case EV_STOPDEMO: s->stopRequested = 1; break;
    case EV_PLAYTUNE: return playTune(s, e);
    case EV_STOPTUNE: stopTuneEvent(s, e); break;
    case EV_PLAYSCENE: playScene(s, e); break;
    case EV_STOPSCENE: if (slot) slot->playing = slot->hidden = 0; break;
    case EV_LOADMETA: return loadMetaEvent(e);
    case EV_FREEMETA: freeMetaEvent(e); break;
    case EV_CLEARSCREEN: if (slot) slot->scene.clearMode = slot->scene.clearDepth = e.second; break;
    case EV_CLEARZBUFFER: if (slot) slot->scene.clearDepth = e.second; break;
    case EV_LOOPSCENE: if (slot) slot->scene.loop = e.second; break;
    case EV_SETFRAME: if (slot) slot->startFrame += e.second - slot->scene.time; break;
    case EV_HIDESCENE: if (slot) slot->hidden = e.second; break;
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
      if (slot && target && e.third >= 0 && e.third < target->scene.lightCount && target->scene.lights) {
        target->scene.lights[e.third].projectionSource = slot;
        slot->hidden = 1;
      }
      break;
    case EV_FADEIN: startTransition(s, TK_FADE_IN, e); s->transitionColour = static_cast<uint32_t>(e.first); break;
    case EV_ALPHAFADE: startTransition(s, TK_ALPHA, e); break;
    case EV_CUBEPOPUP: startTransition(s, TK_CUBE, e); break;
    case EV_MLFADE: startTransition(s, TK_ML, e); break;
    case EV_FADEOUT: startTransition(s, TK_FADE_OUT, e); s->transitionColour = static_cast<uint32_t>(e.first); break;
    case EV_BLACKSCREEN: s->blackScreen = 1; break;
    default: break;  // continuescene: only the log line
  }
  return 1;
}

// A looping scene's frame is wrapped into its range in one step (the same result as taking the
// range off while the frame is past the end); a range that is empty shows its last frame.
void computeSceneFrames(LoopState* s) {
  s->lastFrame = 0;
  for (int i = 0; i < sceneCount; i++) {
    SceneSlot& slot = sceneTable[i];
    if (!slot.playing && !slot.fading) continue;
    Scene& scene = slot.scene;
    double frame = static_cast<double>(s->currentTime - slot.startTime) * scene.framesPerSecond / 65536 + slot.startFrame;
    double span = static_cast<double>(scene.lastFrame) - scene.firstFrame + 1;
    if (frame > scene.lastFrame) {
      if (scene.loop && span > 0) {
        frame -= std::ceil((frame - scene.lastFrame) / span) * span;
        while (frame > scene.lastFrame) frame -= span;  // rounding of the division
      } else {
        frame = scene.lastFrame;
      }
    }
    scene.time = frame;
    s->lastFrame = frame;
  }
}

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
      fadeToColour(s->frame, s->pixelCount, value < 0 ? 0 : value, s->transitionColour);
      break;
    case TK_FADE_IN:
      value = static_cast<int>(255 - x);
      if (value <= 0) {
        s->transitionKind = TK_NONE;
        value = 0;
      }
      fadeToColour(s->frame, s->pixelCount, value > 256 ? 256 : value, s->transitionColour);
      break;
    case TK_ALPHA:
      value = static_cast<int>(255 - x);
      if (value <= 0) {
        s->transitionKind = TK_NONE;
        endTransitionScenes();
        value = 0;
      }
      crossFade(s->frame, s->transitionBuffer, s->pixelCount, value > 255 ? 255 : value);
      break;
    case TK_CUBE:
      value = static_cast<int>(x * s->width * 0.05);
      if (value >= s->cubeLimit) {
        s->transitionKind = TK_NONE;
        endTransitionScenes();
        value = s->cubeLimit;
      }
      cubePopup(s->frame, s->width, s->height, s->transitionBuffer, 10.0f, value);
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

namespace {
void drawScenes(LoopState* s) {
  for (int i = 0; i < sceneCount; i++) {
    SceneSlot& slot = sceneTable[i];
    if ((!slot.playing && !slot.fading) || slot.hidden) continue;
    Scene& scene = slot.scene;
    scene.renderTarget = slot.fading ? s->transitionBuffer : s->frame;
    scene.depthBuffer = parts.depthBuffer ? parts.depthBuffer() : nullptr;
    scene.depthParity = parts.depthParity ? parts.depthParity() : nullptr;
    scene.targetWidth = s->width;
    scene.targetHeight = s->height;
    if (parts.renderScene) parts.renderScene(&slot, 0);
    if (!slot.playing) slot.fading = 0;  // stopped during a transition: drawn one last time
  }
}

void drawLabels(const LoopState* s) {
  FrameBuffer fb{s->frame, s->width, s->height};
  const uint32_t white = 0xffffff;
  switch (s->timeMode) {
    case TM_PAUSE: drawText(fb, s->width - 30, 5, "PAUSE", white, &demoFont); break;
    case TM_FORWARD: drawText(fb, s->width - 30, 5, "F.FWD", white, &demoFont); break;
    case TM_REWIND: drawText(fb, s->width - 25, 5, "REW", white, &demoFont); break;
    case TM_SLOW: drawText(fb, s->width - 35, 5, "SLOWMO", white, &demoFont); break;
    default: break;
  }
  if (!s->showStats || s->height < 100) return;
  int32_t counters[6] = {};
  if (parts.readCounters) parts.readCounters(counters);
  drawText(fb, 1, 1, floatText(s->lastFrame), white, &demoFont);
  drawText(fb, 46, 1, "@", white, &demoFont);
  drawText(fb, 51, 1, floatText(frameRate() * 0.01), white, &demoFont);
  drawText(fb, 1, 9, decimal(allocatedBytes.load()), white, &demoFont);
  if (parts.drawingThreads) {
    char threads[24];
    std::snprintf(threads, sizeof threads, "%d threads", parts.drawingThreads());
    drawText(fb, 1, 18, threads, white, &demoFont);
  }
  drawText(fb, 1, 27, intText(scriptUnits(s->currentTime)), white, &demoFont);
  drawText(fb, 1, 36, floatText(s->currentTime * (1.0 / 65536)), white, &demoFont);
  const int columns[3] = {1, 40, 80};
  for (int k = 0; k < 6; k++) drawText(fb, columns[k % 3], k < 3 ? 54 : 63, intText(counters[k]), white, &demoFont);
  drawText(fb, 1, 72, intText(parts.flareLimit ? parts.flareLimit() : 10), white, &demoFont);
  drawText(fb, 40, 72, intText(s->transitionKind), white, &demoFont);
  drawText(fb, 80, 72, intText(s->transitionValue), white, &demoFont);
}

void freeLoadedMetas() {
  for (int i = 0; i < metaLimit && i < META_SLOT_COUNT; i++)
    if (metaTable[i].loaded) {
      if (parts.freeMeta) parts.freeMeta(&metaTable[i]);
      metaTable[i].loaded = 0;
    }
}

void leaveLoop(LoopState* s) {
  if (currentTune) {
    stopTune();
    soundArchive.close();
    currentTune = 0;
  }
  freeLoadedMetas();
  vidCloseScreen();
  std::free(s->transitionBuffer);
  s->transitionBuffer = nullptr;
  if (parts.stopRenderer) parts.stopRenderer();
  releaseLyricTables();
  logText("maximum alloc'ed mem.: ");
  logText(decimal(peakAllocatedBytes.load()));
  logLine(" bytes");
  logText("total vertices       : ");
  logLine(decimal(parts.totalVertices ? parts.totalVertices() : 0));
  logText("total faces          : ");
  logLine(decimal(parts.totalFaces ? parts.totalFaces() : 0));
}
}  // namespace

namespace {
// Begins the catch-up with frame `frame` as at the screen's opening: the first pass is frame 1.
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

// The show's content changed: everything loaded goes, the script and the lyric list are read
// again, and the loop starts over, catching up unseen with the frame after the last one shown.
// Returns 0 when the script can no longer be read (the loop must end).
int reloadShow(LoopState* s) {
  int64_t resume = showFrame + 1;
  if (currentTune) {
    stopTune();
    soundArchive.close();
    currentTune = 0;
  }
  freeLoadedMetas();
  releaseLyricTables();
  logText("exemain: reloading the show, going on at frame ");
  logLine(decimal(resume));
  if (!reloadShowContent()) {
    vidCloseScreen();
    consoleText("could not reload the show\r\n");
    return 0;
  }
  prepareLyrics();
  for (TuneSlot& tune : tuneTable) tune.playing = 0;
  int stats = s->showStats;
  initLoopState(s, s->frame, s->transitionBuffer, s->width, s->height);
  s->showStats = stats;
  std::memset(s->frame, 0, static_cast<size_t>(s->pixelCount) * 4);
  beginCatchUp(s, resume);
  return 1;
}
}  // namespace

void exemain() {
  failureCode = 0;
  failureText.clear();
  quitRequested = 0;
  currentTune = 0;
  prepareLyrics();
  if (parts.startRenderer && !parts.startRenderer()) {
    failureCode = TC_MEMORY;
    failureText = "the renderer could not be started";
    consoleText("could not intialize engine\r\n");
    return;
  }
  uint32_t* transition = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(screenWidth) * screenHeight * 4 + 4));
  if (!vidOpenScreen()) {
    vidCloseScreen();
    failureCode = TC_VIDEO;
    failureText = "the screen could not be opened";
    consoleText("could not open screen\r\n");
    std::free(transition);
    if (parts.stopRenderer) parts.stopRenderer();
    releaseLyricTables();
    return;
  }
  LoopState s;
  initLoopState(&s, screenFrame, transition, screenWidth, screenHeight);
  s.showStats = playerOptions.stats;
  // The screen's first frame, presented when it opened, is frame 0 of the show.
  showFrame = tuneBaseFrame = 0;
  start.framesReplayed = 1;
  start.catchingUp = s.replaying = start.frame > 1;
  if (start.frame == 1) reachStart(&s, false);
  do {
    readClock(&s);
    if (!s.replaying) applyKeys(&s);
    applyTimeMode(&s);
    // A failed event has written its console message; the loop then ends with the usual steps
    // (a tune left playing would otherwise keep its thread writing into a closed device).
    if (!runEvents(&s)) break;
    if (s.stopRequested) break;
    if (parts.resetCounters) parts.resetCounters();
    computeSceneFrames(&s);
    drawScenes(&s);
    if (s.blackScreen) std::memset(s.frame, 0, static_cast<size_t>(s.pixelCount) * 4);
    applyTransition(&s);
    drawLyrics(currentTune - 1, s.currentTime);
    drawLabels(&s);
    countFrame(&s, false);
    if (!s.replaying) {
      if (frameOverlay) frameOverlay(s.frame, s.width, s.height);
      presentFrame();
      if (reloadPoll && !s.stopRequested && reloadPoll() && !reloadShow(&s)) break;
    } else if (!replayFrame(&s, false)) {
      break;
    }
  } while (!s.stopRequested);
  start.catchingUp = 0;
  leaveLoop(&s);
}

namespace {
// A screenshot that cannot be written is said once a run on standard error (the log has its
// line each time).
void sayScreenshotFailure(const char* name, int error) {
  static bool said = false;
  if (said) return;
  said = true;
  std::fprintf(stderr, "cannot write the screenshot \"%s\": %s\n", name, std::strerror(error));
  std::fflush(stderr);
}
}  // namespace

int writeScreenshot(const char* name, const uint32_t* pixels, int width, int height) {
  sbinfile file;
  errno = 0;
  if (file.openFile(name, 9) != 0) {
    int error = errno != 0 ? errno : EIO;
    logLine("file creation failed!");
    sayScreenshotFailure(name, error);
    return 0;
  }
  bool written = true;
  int error = 0;
  auto put = [&](const void* bytes, int count) {
    errno = 0;
    if (written && file.write(bytes, count) != count) {
      written = false;
      error = errno != 0 ? errno : EIO;
    }
  };
  uint8_t header[54] = {};
  auto put32 = [&](int at, uint32_t v) {
    for (int k = 0; k < 4; k++) header[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  uint32_t imageBytes = static_cast<uint32_t>(width) * height * 3;
  header[0] = 'B';
  header[1] = 'M';
  put32(2, imageBytes + 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  header[26] = 1;
  header[28] = 24;
  put32(34, imageBytes);
  put(header, 54);
  uint8_t* row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 3 + 1));
  for (int y = height - 1; y >= 0; y--) {
    const uint32_t* src = pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; x++) {
      row[x * 3] = static_cast<uint8_t>(src[x]);
      row[x * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(src[x] >> 16);
    }
    put(row, width * 3);
  }
  std::free(row);
  file.close();
  if (!written) {
    // A full disk: the part written is no picture.
    std::remove(name);
    logLine("file write failed!");
    sayScreenshotFailure(name, error);
    return 0;
  }
  return 1;
}
