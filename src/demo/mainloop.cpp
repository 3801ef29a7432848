// The main loop: one pass reads the demo clock, applies the keys and the time mode, runs the
// due events, computes the scene frames, draws, applies the transition and the lyric fader,
// writes the labels and the status overlay, and presents the frame (or, while catching up with
// a later start, counts it unseen). Also the loop's end and the reload under --watch.
#include "demo/mainloop.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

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

int (*reloadPoll)(std::vector<std::string>* changed) = nullptr;
void (*frameOverlay)(uint32_t* frame, int width, int height) = nullptr;
}  // namespace

const ShowParts showParts{loadShowMeta, freeShowMeta};

int reloadInPlacePossible(const std::vector<std::string>& changed) {
  for (const std::string& name : changed)
    if (name.empty() || name == "DEMO.PAQ" || name == "SOUND.PAQ" || paqWasLookedUpUncollected(name.c_str()) ||
        soundArchive.findMember(name.c_str()) >= 0)
      return 0;
  return 1;
}

void setReloadHooks(int (*poll)(std::vector<std::string>*), void (*overlay)(uint32_t*, int, int)) {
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

bool readBy(const std::set<std::string>& reads, const std::vector<std::string>& changed) {
  for (const std::string& name : changed)
    if (reads.count(name)) return true;
  return false;
}

// Files read only by meta-scenes and the lyric list changed: the demo archive is opened again,
// every loaded meta-scene that read one of them loads again (its scenes keep their play control:
// playing, start time, hidden, fading), the lyric list is read again if it read one, and the
// show goes on at the same show time. What was drawn before stays as drawn. Returns 0 when a
// meta-scene could not be loaded again (it is freed; the caller starts over).
int reloadInPlace(LoopState* s, const std::vector<std::string>& changed) {
  reopenDemoArchive();
  for (int i = 0; i < metaLimit && i < META_SLOT_COUNT; i++) {
    MetaSlot& meta = metaTable[i];
    if (!meta.loaded || !readBy(metaReads(i), changed)) continue;
    logText("exemain: loading metascene no. ");
    logText(decimal(i));
    logLine(" again");
    struct PlayControl {
      int32_t playing, startTime, hidden, fading;
      double startFrame;
    } kept[META_SCENE_CAPACITY] = {};
    int count = meta.sceneCount < META_SCENE_CAPACITY ? meta.sceneCount : META_SCENE_CAPACITY;
    for (int k = 0; k < count; k++)
      if (SceneSlot* slot = sceneAt(meta.sceneIndex[k])) kept[k] = {slot->playing, slot->startTime, slot->hidden, slot->fading, slot->startFrame};
    s->parts->freeMeta(&meta);
    meta.loaded = 0;
    std::set<std::string>& reads = metaReads(i);
    reads.clear();
    paqCollectLookups(&reads);
    int loaded = s->parts->loadMeta(&demoArchive, sceneTable, &meta);
    paqCollectLookups(nullptr);
    if (!loaded) {
      s->parts->freeMeta(&meta);
      logLine("exemain: the metascene could not be loaded again, starting over");
      return 0;
    }
    meta.loaded = 1;
    for (int k = 0; k < count; k++)
      if (SceneSlot* slot = sceneAt(meta.sceneIndex[k])) {
        slot->playing = kept[k].playing;
        slot->startTime = kept[k].startTime;
        slot->hidden = kept[k].hidden;
        slot->fading = kept[k].fading;
        slot->startFrame = kept[k].startFrame;
      }
  }
  if (readBy(lyricReads(), changed)) {
    logLine("exemain: reading the lyric list again");
    releaseLyricTables();
    releaseLyrics();
    loadLyricList();
    prepareLyrics();
  }
  return 1;
}

// The show's content changed: what changed is read again in place where it can be, otherwise
// the show starts over at the frame after the last one shown.
int reloadShow(LoopState* s, const std::vector<std::string>& changed) {
  if (reloadInPlacePossible(changed)) {
    logText("exemain: reloading in place at frame ");
    logLine(decimal(showFrameReached()));
    if (reloadInPlace(s, changed)) {
      logText("exemain: reloaded in place, going on at frame ");
      logLine(decimal(showFrameReached() + 1));
      return 1;
    }
  }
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
  std::vector<std::string> changedFiles;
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
      changedFiles.clear();
      if (reloadPoll && !s.stopRequested && reloadPoll(&changedFiles) && !reloadShow(&s, changedFiles)) break;
      if (s.seekTo >= 0 && !s.stopRequested && !seekShow(&s)) break;
    } else if (!replayFrame(&s, false)) {
      break;
    }
  } while (!s.stopRequested);
  endCatchUp();
  leaveLoop(&s);
}

