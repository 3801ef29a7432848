// The main loop's steps on scripts parsed by the script parser: due events, keys and time
// modes, restarts, scene frames, transitions.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "demo/mainloop.h"
#include "demo/startup.h"
#include "platform/keyboard.h"
#include "platform/settings.h"
#include "sound/player.h"
#include "test_util.h"
#include "writers/paq_writer.h"

namespace {
int32_t tunePlayTime = 0;
int32_t readTunePlayTime() { return tunePlayTime; }

int occurrences(const std::string& text, const char* what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPlayTime = player.getPlayTime;
    player.getPlayTime = readTunePlayTime;
    tunePlayTime = 0;
    setWindowKeySource(1);
    startKeyboard();
    loopDemo = 0;
    quitRequested = 0;
    currentTune = 0;
    frame.assign(64 * 48, 0x00808080);
    other.assign(64 * 48, 0);
  }
  void TearDown() override {
    player.getPlayTime = savedPlayTime;
    setTuneWaitHook(nullptr);
    setClockMillisecondSource(nullptr);
    stopKeyboard();
    setWindowKeySource(0);
    currentTune = 0;
    releaseScriptTables();
  }
  void script(const std::string& text) {
    ASSERT_EQ(parseScriptText(text.data(), static_cast<int>(text.size())), 1);
    convertEventTimes();
    initLoopState(&s, frame.data(), other.data(), 64, 48);
  }
  void press(int code) {
    keyEvent(code, 1);
    keyEvent(code, 0);
  }
  LoopState s;
  std::vector<uint32_t> frame, other;
  int32_t (*savedPlayTime)() = nullptr;
};
}  // namespace

TEST_F(MainLoopTest, EventsBeforeTheFirstTuneRunInTheFirstPass) {
  LogCapture log;
  script("defscene 0 a.ngs\r\nclearscreen 0 0 copper\r\nloopscene 0 0 on\r\nblackscreen 0\r\nstopdemo 10\r\n");
  ASSERT_EQ(runEvents(&s), 1);
  EXPECT_EQ(s.nextEvent, 4);
  EXPECT_EQ(s.stopRequested, 1);
  EXPECT_EQ(sceneTable[0].scene.clearMode, 2);
  EXPECT_EQ(sceneTable[0].scene.loop, 1);
  EXPECT_EQ(s.blackScreen, 1);
  std::string text = log.text();
  EXPECT_NE(text.find("memory after event 0 (clearscreen) : "), std::string::npos);
  size_t last = text.find("memory after event 3 (stopdemo) : ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(text.find(" (time: 9)\r\n", last), std::string::npos) << "27306 clock units back to script units";
}

TEST_F(MainLoopTest, StartingASceneEndsTheBlackScreen) {
  LogCapture log;
  script("defscene 0 a.ngs\r\ndefscene 1 b.ngs\r\nblackscreen 0\r\nplayscene 0 1\r\nplayscene 0 0\r\n"
         "blackscreen 5\r\nplayscene 5 0\r\nstopdemo 10\r\n");
  sceneTable[0].loaded = 1;  // scene 1 stays unloaded
  currentTune = 1;           // events wait for their time
  s.currentTime = 0;
  ASSERT_EQ(runEvents(&s), 1);
  EXPECT_EQ(s.nextEvent, 3);
  EXPECT_EQ(sceneTable[0].playing, 1);
  EXPECT_EQ(s.blackScreen, 0) << "a scene that starts playing ends the black screen";
  s.previousTime = 0;
  s.currentTime = 20000;  // past time 5 (13653 clock units), before 10
  ASSERT_EQ(runEvents(&s), 1);
  EXPECT_EQ(s.nextEvent, 5);
  EXPECT_EQ(s.blackScreen, 1) << "one already playing does not, nor one that was not loaded";
  sceneTable[0].loaded = 0;
}

TEST_F(MainLoopTest, StopDemoWithAndWithoutLoopDemo) {
  script("defscene 0 a.ngs\r\nhidescene 0 0 on\r\nstopdemo 5\r\nhidescene 6 0 off\r\n");
  ASSERT_EQ(runEvents(&s), 1);
  EXPECT_EQ(s.stopRequested, 1);
  EXPECT_EQ(s.nextEvent, 2);
  loopDemo = 1;
  initLoopState(&s, frame.data(), other.data(), 64, 48);
  ASSERT_EQ(runEvents(&s), 1);
  EXPECT_EQ(s.stopRequested, 0) << "the timeline restarts";
  EXPECT_EQ(s.nextEvent, 0);
  EXPECT_EQ(s.previousTime, -1);
  // Escape pressed when the timeline restarts ends the show whatever the option says.
  press(KEY_ESCAPE);
  ASSERT_EQ(runEvents(&s), 1);
  EXPECT_EQ(quitRequested, 1);
  EXPECT_EQ(s.stopRequested, 1);
}

// Without a tune every event is due at once: each pass runs the table once, restarts it and
// ends its event step, so frames are presented between the runs.
TEST_F(MainLoopTest, WithoutATuneEachPassRunsTheTableOnce) {
  LogCapture log;
  script("defscene 0 a.ngs\r\nhidescene 0 0 on\r\nhidescene 1 0 off\r\n");
  for (int pass = 1; pass <= 3; pass++) {
    ASSERT_EQ(runEvents(&s), 1);
    EXPECT_EQ(s.nextEvent, 0);
    EXPECT_EQ(s.stopRequested, 0);
    EXPECT_EQ(sceneTable[0].hidden, 0);
    std::string text = log.text();
    EXPECT_EQ(occurrences(text, "memory after event 0 "), pass);
    EXPECT_EQ(occurrences(text, "memory after event 1 "), pass);
  }
}

// The timeline restarts while the tune plays on: event 0 (time 0) runs again in the pass in
// which the table ran out, at the end of the table and after "stopdemo" with "Loop Demo".
TEST_F(MainLoopTest, RestartWhileATunePlaysRunsEventZeroInTheSamePass) {
  for (const char* last : {"continuescene 24 0\r\n", "stopdemo 24\r\n"}) {
    SCOPED_TRACE(last);
    LogCapture log;
    script(std::string("defscene 0 a.ngs\r\nhidescene 0 0 on\r\n") + last);
    loopDemo = 1;
    currentTune = 1;
    ASSERT_EQ(runEvents(&s), 1);  // the tune's first pass: time 0
    EXPECT_EQ(s.nextEvent, 1);
    sceneTable[0].hidden = 0;
    tunePlayTime = 70000;  // one second is 65536
    readClock(&s);
    ASSERT_EQ(runEvents(&s), 1);
    EXPECT_EQ(s.stopRequested, 0);
    EXPECT_EQ(s.nextEvent, 1) << "event 0 ran after the restart";
    EXPECT_EQ(sceneTable[0].hidden, 1);
    EXPECT_EQ(occurrences(log.text(), "memory after event 0 "), 2);
    EXPECT_EQ(s.previousTime, -1);
    EXPECT_EQ(s.currentTime, 0);
  }
}

// A timeline whose events all fall due at the same clock value while a tune plays: the guard
// ends the step at the restart, and the next pass still runs event 0 although its clock read
// has moved previousTime on to 0.
TEST_F(MainLoopTest, TimelineOfOneInstantKeepsRunningWhileATunePlays) {
  LogCapture log;
  script("defscene 0 a.ngs\r\nhidescene 0 0 on\r\nstopdemo 0\r\n");
  loopDemo = 1;
  currentTune = 1;
  for (int pass = 1; pass <= 4; pass++) {
    if (pass > 1) {  // the first pass is the tune's: previousTime -1, currentTime 0
      tunePlayTime = 1000 * pass;
      readClock(&s);
      s.timeMode = pass == 4 ? TM_PAUSE : TM_NORMAL;
      applyTimeMode(&s);
      EXPECT_EQ(s.currentTime, pass == 4 ? 0 : 1000 * pass) << "the pause holds the clock where the restart set it";
    }
    ASSERT_EQ(runEvents(&s), 1);
    EXPECT_EQ(s.nextEvent, 0);
    EXPECT_EQ(s.stopRequested, 0);
    EXPECT_EQ(occurrences(log.text(), "memory after event 0 "), pass);
    EXPECT_EQ(occurrences(log.text(), "memory after event 1 "), pass);
  }
}

namespace {
uint64_t clockMilliseconds = 0;
uint64_t readClockMilliseconds() { return clockMilliseconds; }
int waitSteps = 0;
void tenMillisecondsPass() {
  clockMilliseconds += 10;
  if (++waitSteps > 100000) tunePlayTime = 0;  // a wait that never gives up still ends the test
}
}  // namespace

// A device that never reaches its time 0: the wait gives up after five seconds of system clock,
// also when the clock's wrap (every 32768 seconds) falls inside it. A device that is at 0 ends
// the wait at once.
TEST_F(MainLoopTest, TuneStartWaitLastsFiveSecondsAcrossTheClocksWrap) {
  initLoopState(&s, frame.data(), other.data(), 64, 48);
  setClockMillisecondSource(readClockMilliseconds);
  setTuneWaitHook(tenMillisecondsPass);
  for (uint64_t start : {uint64_t{1000000}, CLOCK_WRAP_MILLISECONDS - 1000, 3 * CLOCK_WRAP_MILLISECONDS - 4990}) {
    SCOPED_TRACE(start);
    LogCapture log;
    clockMilliseconds = start;
    waitSteps = 0;
    tunePlayTime = -4096;
    s.previousTime = 77;
    waitForTuneStart(&s);
    EXPECT_NE(log.text().find("exemain: tune did not start in time\r\n"), std::string::npos);
    EXPECT_GE(clockMilliseconds - start, 5000u);
    EXPECT_LE(clockMilliseconds - start, 5020u);
    EXPECT_EQ(s.currentTime, -4096);
    EXPECT_EQ(s.previousTime, -1);
  }
  LogCapture log;
  clockMilliseconds = CLOCK_WRAP_MILLISECONDS - 5;
  waitSteps = 0;
  tunePlayTime = 0;
  waitForTuneStart(&s);
  EXPECT_EQ(waitSteps, 1);
  EXPECT_EQ(s.currentTime, 0);
  EXPECT_EQ(log.text().find("did not start"), std::string::npos);
}

TEST_F(MainLoopTest, SpaceWhilePausedChangesNothing) {
  script("defscene 0 a.ngs\r\nhidescene 2 0 on\r\nhidescene 4 0 off\r\n");  // 5461, 10922 clock units
  currentTune = 1;
  s.nextEvent = 1;
  s.previousTime = 6000;
  s.currentTime = 6500;
  s.timeMode = TM_PAUSE;
  press(KEY_SPACE);
  applyKeys(&s);
  EXPECT_EQ(s.currentTime, 10922);
  applyTimeMode(&s);
  EXPECT_EQ(s.currentTime, 6000);
  EXPECT_EQ(s.clockOffset, -500);
  ASSERT_EQ(runEvents(&s), 1);
  EXPECT_EQ(s.nextEvent, 1) << "nothing became due";
}

TEST_F(MainLoopTest, SpaceJumpsToTheNextEvent) {
  script("defscene 0 a.ngs\r\nhidescene 2 0 on\r\nhidescene 4 0 off\r\nhidescene 8 0 on\r\n");
  currentTune = 1;
  s.nextEvent = 1;
  s.previousTime = 6000;
  s.currentTime = 6500;
  press(KEY_SPACE);
  applyKeys(&s);
  applyTimeMode(&s);
  ASSERT_EQ(runEvents(&s), 1);
  EXPECT_EQ(s.nextEvent, 2);
  EXPECT_EQ(s.clockOffset, 10922 - 6500);
}

TEST_F(MainLoopTest, FastForwardRunsEachPassedEventOnceInOrder) {
  LogCapture log;
  script("defscene 0 a.ngs\r\nhidescene 1 0 on\r\nhidescene 2 0 off\r\nhidescene 3 0 on\r\nhidescene 9 0 off\r\n");
  currentTune = 1;
  press(KEY_RIGHT);
  applyKeys(&s);
  EXPECT_EQ(s.timeMode, TM_FORWARD);
  s.previousTime = 2000;
  s.currentTime = 3700;  // 1700 elapsed: five times that is 8500
  applyTimeMode(&s);
  EXPECT_EQ(s.currentTime, 3700 + 4 * 1700);
  ASSERT_EQ(runEvents(&s), 1);
  EXPECT_EQ(s.nextEvent, 3);
  std::string text = log.text();
  size_t a = text.find("memory after event 0 "), b = text.find("memory after event 1 "), c = text.find("memory after event 2 ");
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(text.find("memory after event 3 "), std::string::npos);
  EXPECT_EQ(sceneTable[0].hidden, 1);
}

TEST_F(MainLoopTest, RewindStopsAtTheLastEventThatRan) {
  script("defscene 0 a.ngs\r\nhidescene 2 0 on\r\nhidescene 9 0 off\r\n");
  currentTune = 1;
  press(KEY_LEFT);
  applyKeys(&s);
  EXPECT_EQ(s.timeMode, TM_NORMAL) << "no event has run yet";
  s.nextEvent = 1;
  press(KEY_PAD4);
  applyKeys(&s);
  EXPECT_EQ(s.timeMode, TM_REWIND);
  s.previousTime = 6000;
  s.currentTime = 6100;  // back 600: 5500 is still after the event at 5461
  applyTimeMode(&s);
  EXPECT_EQ(s.currentTime, 5500);
  EXPECT_EQ(s.timeMode, TM_REWIND);
  s.previousTime = 5500;
  s.currentTime = 5600;  // back 600 would pass 5461: the bound stops it there
  applyTimeMode(&s);
  EXPECT_EQ(s.currentTime, 5461);
  EXPECT_EQ(s.timeMode, TM_NORMAL);
  // Right after a restart there is no last event: the timeline's start bounds the rewind.
  s.nextEvent = 0;
  s.timeMode = TM_REWIND;
  s.previousTime = 100;
  s.currentTime = 200;
  applyTimeMode(&s);
  EXPECT_EQ(s.currentTime, 0);
  EXPECT_EQ(s.timeMode, TM_NORMAL);
}

TEST_F(MainLoopTest, SlowMotionAndPauseToggles) {
  script("defscene 0 a.ngs\r\nhidescene 2 0 on\r\n");
  press(KEY_S);
  applyKeys(&s);
  EXPECT_EQ(s.timeMode, TM_SLOW);
  s.previousTime = 1000;
  s.currentTime = 1995;
  applyTimeMode(&s);
  EXPECT_EQ(s.currentTime, 1000 + 99);
  press(KEY_X);
  applyKeys(&s);
  EXPECT_EQ(s.timeMode, TM_PAUSE);
  press(KEY_X);
  applyKeys(&s);
  EXPECT_EQ(s.timeMode, TM_NORMAL);
  press(KEY_1);
  applyKeys(&s);
  EXPECT_EQ(s.showStats, 1);
}

TEST_F(MainLoopTest, LoopingSceneFrame) {
  script("defscene 0 a.ngs\r\nhidescene 2 0 on\r\n");
  Scene& scene = sceneTable[0].scene;
  scene.firstFrame = 10;
  scene.lastFrame = 19;
  scene.framesPerSecond = 24;
  scene.loop = 1;
  sceneTable[0].playing = 1;
  sceneTable[0].startTime = 0;
  sceneTable[0].startFrame = 25.5;
  computeSceneFrames(&s);
  EXPECT_DOUBLE_EQ(scene.time, 15.5);
  sceneTable[0].startFrame = 45.25;
  computeSceneFrames(&s);
  EXPECT_DOUBLE_EQ(scene.time, 15.25);
  scene.loop = 0;
  computeSceneFrames(&s);
  EXPECT_DOUBLE_EQ(scene.time, 19);
  // One second later at 24 frames per second.
  scene.loop = 1;
  sceneTable[0].startFrame = 10;
  s.currentTime = 65536;
  computeSceneFrames(&s);
  EXPECT_DOUBLE_EQ(scene.time, 14);  // 34 - 2 x 10
  EXPECT_DOUBLE_EQ(s.lastFrame, 14);
  scene.lastFrame = 5;  // an empty range shows its last frame, without looping forever
  computeSceneFrames(&s);
  EXPECT_DOUBLE_EQ(scene.time, 5);
}

TEST_F(MainLoopTest, FadeOutReachesBlackAndStaysBlack) {
  script("defscene 0 a.ngs\r\nfadeout 0 48 0\r\n");
  sceneTable[0].playing = 1;
  ASSERT_EQ(runEvents(&s), 1);
  EXPECT_EQ(s.transitionKind, TK_FADE_OUT);
  s.currentTime = 65536;  // half way: value truncate(65536 x 0.09375 / 48 + 1) = 129
  applyTransition(&s);
  EXPECT_EQ(s.transitionValue, 129);
  EXPECT_EQ(frame[0], 0x003F3F3Fu);  // 128 x 127 >> 8 = 63
  s.currentTime = 2 * 65536;
  applyTransition(&s);
  EXPECT_EQ(s.transitionKind, TK_NONE);
  EXPECT_EQ(s.transitionValue, 256);
  EXPECT_EQ(sceneTable[0].playing, 0);
  EXPECT_EQ(frame, std::vector<uint32_t>(64 * 48, 0));
  s.currentTime = 3 * 65536;
  applyTransition(&s);
  EXPECT_EQ(frame, std::vector<uint32_t>(64 * 48, 0));
}

TEST_F(MainLoopTest, AlphaFadeAndCubePopupEnds) {
  script("defscene 0 a.ngs\r\ndefscene 1 b.ngs\r\nplayscene 0 0\r\nalphafade 0 24\r\n");
  sceneTable[1].playing = 1;
  ASSERT_EQ(runEvents(&s), 1);
  EXPECT_EQ(s.transitionKind, TK_ALPHA);
  EXPECT_EQ(sceneTable[1].fading, 1);
  EXPECT_EQ(sceneTable[0].fading, 0) << "scene 0 was not loaded, so not playing";
  s.currentTime = 65536;  // the duration has passed: value 255 - 256 <= 0
  applyTransition(&s);
  EXPECT_EQ(s.transitionKind, TK_NONE);
  EXPECT_EQ(s.transitionValue, 0);
  EXPECT_EQ(sceneTable[1].playing, 0);
  EXPECT_EQ(sceneTable[1].fading, 0);
  EXPECT_EQ(s.cubeLimit, 64 * 256 / 20);
}

namespace {
int loadCalls = 0, freeCalls = 0;
int fakeLoad(paqbinfile*, SceneSlot* scenes, MetaSlot* meta) {
  loadCalls++;
  for (int i = 0; i < meta->sceneCount; i++) scenes[meta->sceneIndex[i]].loaded = 1;
  return 1;
}
void fakeFree(MetaSlot*) { freeCalls++; }
}  // namespace

TEST_F(MainLoopTest, MetaScenesLoadFreeAndFail) {
  LogCapture log;
  script("defscene 0 a.ngs\r\ndefscene 1 b.ngs\r\nloadmeta 0 0 { 0 1 }\r\nloadmeta 0 0 { 0 1 }\r\nplayscene 0 1\r\n"
         "playscene 0 1\r\nfreemeta 0 0\r\nstopdemo 0\r\n");
  ShowParts parts{};
  parts.loadMeta = fakeLoad;
  parts.freeMeta = fakeFree;
  s.parts = &parts;
  loadCalls = freeCalls = 0;
  ASSERT_EQ(runEvents(&s), 1);
  EXPECT_EQ(loadCalls, 1);
  EXPECT_EQ(freeCalls, 1);
  EXPECT_EQ(metaTable[0].loaded, 0);
  EXPECT_EQ(sceneTable[1].playing, 0) << "freemeta stops the meta-scene's scenes";
  std::string text = log.text();
  EXPECT_NE(text.find("loading metascene no. 0 ...\r\nalloc'ed mem before loading: "), std::string::npos);
  EXPECT_NE(text.find("metascene no. 0 already loaded!\r\n"), std::string::npos);
  EXPECT_NE(text.find("exemain: scene b.ngs (1) is already playing at frame0.00\r\n"), std::string::npos) << text;

  // Without a loader the meta-scene cannot be loaded: the console message, and the loop ends.
  const ShowParts none{};
  script("defscene 0 a.ngs\r\nloadmeta 0 0 { 0 }\r\nstopdemo 0\r\n");
  s.parts = &none;
  testing::internal::CaptureStdout();
  EXPECT_EQ(runEvents(&s), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not load scene ...\r\n");
  EXPECT_EQ(s.nextEvent, 0);
}

TEST_F(MainLoopTest, SceneEventsOnTheSlots) {
  LogCapture log;
  script("defscene 0 a.ngs\r\ndefscene 1 b.ngs\r\nplayscene 0 0\r\nmirrorscene 0 1 into 0\r\nmapscene 0 1 0\r\n"
         "setframe 0 0 30\r\nstopscene 0 0\r\nhidescene 9 1 off\r\n");
  ASSERT_EQ(runEvents(&s), 1);
  EXPECT_NE(log.text().find("exemain: scene a.ngs (0) was not loaded\r\n"), std::string::npos);
  EXPECT_EQ(sceneTable[0].scene.mirrorScene, &sceneTable[1].scene);
  EXPECT_EQ(sceneTable[0].scene.tvScene, &sceneTable[1].scene);
  EXPECT_EQ(sceneTable[1].hidden, 0) << "the last event shows it again";
  EXPECT_DOUBLE_EQ(sceneTable[0].startFrame, 30);
}

// Which saves a reload takes where the show stands: files read only by a meta-scene or the
// lyric list (while a set collected their names), or by nothing yet. Not the script or anything
// else read by the show as a whole, not a member of the sound archive (a tune that has not
// played yet), not an archive, not a file that is not known.
TEST(ReloadInPlace, OnlyFilesThePartsReadAgainCanRead) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(writePaqArchive(dir.file("sound.paq"), {{"later.mp3", {1, 2, 3}}}, true, &error)) << error;
  ASSERT_EQ(soundArchiveFile.openFile(dir.file("sound.paq").c_str(), FO_READ_SEEKABLE), 0);
  ASSERT_TRUE(soundArchive.setArchive(&soundArchiveFile));
  setPlainFileFolder(dir.path().c_str());
  paqRecordLookups(1);
  demoArchive.memberExists("final.scr");
  std::set<std::string> metaNames;
  paqCollectLookups(&metaNames);
  demoArchive.memberExists("pic.bmp");
  paqCollectLookups(nullptr);
  EXPECT_EQ(metaNames, std::set<std::string>{"PIC.BMP"});
  const struct {
    std::vector<std::string> changed;
    int inPlace;
  } cases[] = {
      {{}, 1},
      {{"PIC.BMP"}, 1},
      {{"PIC.BMP", "NEVER.BMP"}, 1},
      {{"FINAL.SCR"}, 0},
      {{"PIC.BMP", "FINAL.SCR"}, 0},
      {{"LATER.MP3"}, 0},
      {{"DEMO.PAQ"}, 0},
      {{"SOUND.PAQ"}, 0},
      {{""}, 0},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const std::string& n : c.changed) names += n + " ";
    EXPECT_EQ(reloadInPlacePossible(c.changed), c.inPlace) << names;
  }
  paqRecordLookups(0);
  soundArchive.closeArchive();
  soundArchiveFile.close();
  setPlainFileFolder(".");
}
