// The main loop: one pass reads the demo clock, applies the keys and the time mode, runs the
// due events, computes the scene frames, draws, applies the transition and the lyric fader,
// writes the labels and the status overlay, and presents the frame (or, while catching up with
// a later start, counts it unseen). Also the loop's end and the reload under --watch.
#include "demo/mainloop.h"

#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/log.h"
#include "demo/loop_local.h"
#include "demo/lyrics.h"
#include "demo/startup.h"
#include "platform/video.h"
#include "render/render_context.h"
#include "render/select_fillers.h"
#include "scene/meta.h"

using namespace mainloop;

namespace {
int loadShowMeta(paqbinfile* archive, SceneSlot* scenes, MetaSlot* meta) {
  return loadMeta(archive, scenes, sceneCount, meta, selectFillers);
}
void freeShowMeta(MetaSlot* meta) { freeMeta(&demoArchive, sceneTable, sceneCount, meta); }

int (*reloadPoll)() = nullptr;
void (*frameOverlay)(uint32_t* frame, int width, int height) = nullptr;
}  // namespace

const ShowParts showParts{loadShowMeta, freeShowMeta};

void setReloadHooks(int (*poll)(), void (*overlay)(uint32_t*, int, int)) {
  reloadPoll = poll;
  frameOverlay = overlay;
}

void initLoopState(LoopState* s, uint32_t* frame, uint32_t* transitionBuffer, int width, int height) {
  *s = LoopState{};
  s->frame = frame;
  s->transitionBuffer = transitionBuffer;
  s->width = width;
  s->height = height;
  s->previousTime = -1;
  s->pixelCount = width * height;
  s->seekTo = -1;
  s->cubeLimit = width * 256 / 20;
  s->parts = &showParts;
}

namespace {
void freeLoadedMetas(const LoopState* s) {
  for (int i = 0; i < metaLimit && i < META_SLOT_COUNT; i++)
    if (metaTable[i].loaded) {
      if (s->parts->freeMeta) s->parts->freeMeta(&metaTable[i]);
      metaTable[i].loaded = 0;
    }
}

void leaveLoop(LoopState* s) {
  stopPlayingTune(true);
  freeLoadedMetas(s);
  vidCloseScreen();
  std::free(s->transitionBuffer);
  s->transitionBuffer = nullptr;
  rendererStop();
  releaseLyricTables();
  logText("maximum alloc'ed mem.: ");
  logText(decimal(peakAllocatedBytes.load()));
  logLine(" bytes");
  logText("total vertices       : ");
  logLine(decimal(loadStatistics.totalPoints));
  logText("total faces          : ");
  logLine(decimal(loadStatistics.totalPolygons));
}
// The show starts over and catches up unseen with frame `frame`: everything loaded goes, the
// script and the lyric list are read again (a reload's new content), the renderer's buffers
// and random numbers are put back as at the start. Returns 0 when the script can no longer be
// read (the loop must end).
int startOver(LoopState* s, int64_t frame) {
  stopPlayingTune(true);
  freeLoadedMetas(s);
  releaseLyricTables();
  if (!reloadShowContent()) {
    vidCloseScreen();
    consoleText("could not reload the show\r\n");
    return 0;
  }
  prepareLyrics();
  for (TuneSlot& tune : tuneTable) tune.playing = 0;
  int stats = s->showStats;
  const ShowParts* parts = s->parts;
  initLoopState(s, s->frame, s->transitionBuffer, s->width, s->height);
  s->showStats = stats;
  s->parts = parts;
  std::memset(s->frame, 0, static_cast<size_t>(s->pixelCount) * 4);
  if (s->transitionBuffer) std::memset(s->transitionBuffer, 0, static_cast<size_t>(s->pixelCount) * 4);
  rendererResetState();
  beginCatchUp(s, frame, true);
  return 1;
}

// The show's content changed: the show starts over at the frame after the last one shown.
int reloadShow(LoopState* s) {
  int64_t resume = showFrameReached() + 1;
  logText("exemain: reloading the show, going on at frame ");
  logLine(decimal(resume));
  return startOver(s, resume);
}

// Page Down, Page Up or Home: the show starts over at the frame asked for.
int seekShow(LoopState* s) {
  int64_t to = s->seekTo;
  logText("exemain: jumping to frame ");
  logLine(decimal(to));
  return startOver(s, to);
}
}  // namespace

void exemain(int showStats) {
  clearShowFailure();
  quitRequested = 0;
  currentTune = 0;
  prepareLyrics();
  if (!rendererStart(screenWidth, screenHeight)) {
    setShowFailure(TC_MEMORY, "the renderer could not be started");
    consoleText("could not intialize engine\r\n");
    return;
  }
  uint32_t* transition = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(screenWidth) * screenHeight * 4 + 4));
  if (!vidOpenScreen()) {
    vidCloseScreen();
    setShowFailure(TC_VIDEO, "the screen could not be opened");
    consoleText("could not open screen\r\n");
    std::free(transition);
    rendererStop();
    releaseLyricTables();
    return;
  }
  LoopState s;
  initLoopState(&s, screenFrame, transition, screenWidth, screenHeight);
  s.showStats = showStats;
  // The screen's first frame, presented when it opened, is frame 0 of the show.
  beginCatchUp(&s, showStartFrame(), false);
  do {
    beginPass();
    readClock(&s);
    if (!s.replaying) applyKeys(&s);
    applyTimeMode(&s);
    // A failed event has written its console message; the loop then ends with the usual steps
    // (a tune left playing would otherwise keep its thread writing into a closed device).
    if (!runEvents(&s)) break;
    if (s.stopRequested) break;
    renderContext.counters = RenderCounters{};
    computeSceneFrames(&s);
    drawScenes(&s);
    if (s.blackScreen) {
      if (drawingPass()) std::memset(s.frame, 0, static_cast<size_t>(s.pixelCount) * 4);
      noteFrameWork(&s, true, false);
    }
    applyTransition(&s);
    if (drawingPass()) {
      drawLyrics(currentTune - 1, s.currentTime);
      drawLabels(&s);
    }
    noteFrameWork(&s, false, false);
    countFrame(&s, false);
    if (!s.replaying) {
      if (frameOverlay) frameOverlay(s.frame, s.width, s.height);
      presentFrame();
      if (reloadPoll && !s.stopRequested && reloadPoll() && !reloadShow(&s)) break;
      if (s.seekTo >= 0 && !s.stopRequested && !seekShow(&s)) break;
    } else if (!replayFrame(&s, false)) {
      break;
    }
  } while (!s.stopRequested);
  endCatchUp();
  leaveLoop(&s);
}

