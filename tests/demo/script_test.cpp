/*
 * Tests the script parser, which fills global tables (events, scenes, meta-scenes, tunes) from
 * script text and prints any refusal to the console. Each test parses through helpers that capture
 * stdout, so the exact message and line number can be compared, and then inspects the tables.
 * TearDown calls releaseScriptTables so no table outlives its test. The tests cover keyword case,
 * how each event kind stores its arguments, quoting and comments, time order, error lines, range
 * limits, recorded file names and convertEventTimes. After a refused script the tables are null,
 * which several cases check.
 */
#include "demo/script.h"

#include <cstring>
#include <string>
#include <vector>

#include "test_util.h"

namespace {
// status is the parser's return value: these tests expect 1 for an accepted script and 0 for a
// refused one or one with nothing to do.
struct ParseResult {
  int status;
  std::string console;
};

// The explicit length is passed, so the parser reads exactly text.size() bytes. Everything printed
// during the parse, normally at most one message, is returned with the status.
ParseResult parse(const std::string& text) {
  testing::internal::CaptureStdout();
  int status = parseScriptText(text.data(), static_cast<int>(text.size()));
  return {status, testing::internal::GetCapturedStdout()};
}

// Parses text that must succeed and returns its events.
std::vector<ScriptEvent> events(const std::string& text) {
  // A successful parse must print nothing, so any console text fails the test and is shown
  // alongside the status.
  ParseResult r = parse(text);
  EXPECT_EQ(r.status, 1) << r.console;
  EXPECT_EQ(r.console, "");
  // The events are copied out because TearDown frees eventTable before the test body's vector goes
  // out of scope.
  return std::vector<ScriptEvent>(eventTable, eventTable + eventCount);
}

// Five scenes so every scene number 0..4 is valid.
const std::string kScenes = "defscene 4 d.ngs\r\n";

// Compares all five fields; kinds that use fewer arguments are expected to leave the rest at 0.
void expectEvent(const ScriptEvent& e, int time, int kind, int first, int second, int third) {
  EXPECT_EQ(e.time, time);
  EXPECT_EQ(e.kind, kind);
  EXPECT_EQ(e.first, first);
  EXPECT_EQ(e.second, second);
  EXPECT_EQ(e.third, third);
}

class ScriptTest : public testing::Test {
 protected:
  // Runs after every test, whether the parse succeeded or failed, so each test starts with empty
  // tables.
  void TearDown() override { releaseScriptTables(); }
};
}  // namespace

TEST_F(ScriptTest, KeywordsAndWordsIgnoreCase) {
  // Besides keywords, the words OFF, COPPER and Into also match in any case: "hidescene 4 1 OFF"
  // stores second 0 and "clearscreen 5 1 COPPER" stores 2.
  auto ev = events(kScenes +
                   "PlayScene 1 2\nPLAYSCENE 2 3\nplayscene 3 4\n"
                   "hidescene 4 1 OFF\nclearscreen 5 1 COPPER\nmirrorscene 6 1 Into 2\nLoopScene 7 0 Off\n");
  ASSERT_EQ(ev.size(), 7u);
  expectEvent(ev[0], 1, EV_PLAYSCENE, 2, 0, 0);
  expectEvent(ev[1], 2, EV_PLAYSCENE, 3, 0, 0);
  expectEvent(ev[2], 3, EV_PLAYSCENE, 4, 0, 0);
  expectEvent(ev[3], 4, EV_HIDESCENE, 1, 0, 0);
  expectEvent(ev[4], 5, EV_CLEARSCREEN, 1, 2, 0);
  expectEvent(ev[5], 6, EV_MIRRORSCENE, 1, 2, 0);
  expectEvent(ev[6], 7, EV_LOOPSCENE, 0, 0, 0);
}

TEST_F(ScriptTest, EveryKindRecordsItsArguments) {
  // The defmeta and "layer freetune loadtune" lines add no events, which is why 20 lines yield 17
  // events. Fades store the colour in first and the duration in second, so "fadein 300 48
  // 16777215" gives first 16777215 and second 48.
  auto ev = events(kScenes +
                   "playtune 0 3 music.mp3\n"
                   "stoptune 10 3\n"
                   "playscene 0 1\nstopscene 1 1\n"
                   "loadmeta 2 7 { 0 1 4 }\nfreemeta 3 7\n"
                   "clearzbuffer 4 2 on\nclearzbuffer 4 2 off\n"
                   "setframe 5 2 -40\n"
                   "fadein 300 48 16777215\nalphafade 301 12\ncubepopup 302 13\nmlfade 303 14\n"
                   "fadeout 304 24 255\ncontinuescene 305 3\nblackscreen 306\nstopdemo 307\n"
                   "defmeta 5 world.met\nlayer freetune loadtune\n");
  ASSERT_EQ(ev.size(), 17u);
  expectEvent(ev[0], 0, EV_PLAYTUNE, 3, 0, 0);
  expectEvent(ev[1], 10, EV_STOPTUNE, 3, 0, 0);
  expectEvent(ev[2], 0, EV_PLAYSCENE, 1, 0, 0);
  expectEvent(ev[3], 1, EV_STOPSCENE, 1, 0, 0);
  expectEvent(ev[4], 2, EV_LOADMETA, 7, 0, 0);
  expectEvent(ev[5], 3, EV_FREEMETA, 7, 0, 0);
  expectEvent(ev[6], 4, EV_CLEARZBUFFER, 2, 1, 0);
  expectEvent(ev[7], 4, EV_CLEARZBUFFER, 2, 0, 0);
  expectEvent(ev[8], 5, EV_SETFRAME, 2, -40, 0);
  expectEvent(ev[9], 300, EV_FADEIN, 16777215, 48, 0);
  expectEvent(ev[10], 301, EV_ALPHAFADE, 0, 12, 0);
  expectEvent(ev[11], 302, EV_CUBEPOPUP, 0, 13, 0);
  expectEvent(ev[12], 303, EV_MLFADE, 0, 14, 0);
  expectEvent(ev[13], 304, EV_FADEOUT, 255, 24, 0);
  expectEvent(ev[14], 305, EV_CONTINUESCENE, 3, 0, 0);
  expectEvent(ev[15], 306, EV_BLACKSCREEN, 0, 0, 0);
  expectEvent(ev[16], 307, EV_STOPDEMO, 0, 0, 0);

  EXPECT_STREQ(tuneTable[3].name, "music.mp3");
  EXPECT_EQ(tuneTable[3].playing, 0);
  EXPECT_EQ(metaTable[7].sceneCount, 3);
  EXPECT_EQ(metaTable[7].sceneIndex[0], 0);
  EXPECT_EQ(metaTable[7].sceneIndex[1], 1);
  EXPECT_EQ(metaTable[7].sceneIndex[2], 4);
  EXPECT_EQ(metaTable[7].loaded, 0);
  // metaLimit is the highest meta-scene number used (7) plus 1.
  EXPECT_EQ(metaLimit, 8);
  EXPECT_STREQ(metaTable[5].fileName, "world.met");
  EXPECT_EQ(sceneCount, 5);
  EXPECT_STREQ(sceneTable[4].name, "d.ngs");
  // inMeta is 1 only for scene 4, the one defscene names, even though loadmeta also lists scenes 0
  // and 1.
  EXPECT_EQ(sceneTable[4].inMeta, 1);
  EXPECT_EQ(sceneTable[0].inMeta, 0);
  // eventKeywords is indexed by event kind, so a kind maps back to its script word.
  EXPECT_STREQ(eventKeywords[EV_PROJECTSCENE], "projectscene");
}

TEST_F(ScriptTest, ClearScreenWords) {
  // "on" gives 1, "copper" in any case gives 2 and "off" gives 0. An unknown word such as
  // "coppers" gives 1, the same as "on".
  auto ev = events(kScenes + "clearscreen 10 2 on\nclearscreen 10 2 copper\nclearscreen 10 2 off\n"
                             "clearscreen 10 2 Copper\nclearscreen 10 2 coppers\n");
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(ev[0].second, 1);
  EXPECT_EQ(ev[1].second, 2);
  EXPECT_EQ(ev[2].second, 0);
  EXPECT_EQ(ev[3].second, 2);
  EXPECT_EQ(ev[4].second, 1);
}

// For mirrorscene and mapscene the word "into" is optional. "off" turns the event into
// EV_HIDESCENE for that scene, and for projectscene it also stores -1 in second.
TEST_F(ScriptTest, MirrorMapProjectForms) {
  struct Case {
    const char* line;
    int kind, first, second, third;
  } cases[] = {
      {"mirrorscene 100 3 into 4", EV_MIRRORSCENE, 3, 4, 0}, {"mirrorscene 100 3 4", EV_MIRRORSCENE, 3, 4, 0},
      {"mirrorscene 100 3 off", EV_HIDESCENE, 3, 0, 0},      {"mapscene 100 2 INTO 1", EV_MAPSCENE, 2, 1, 0},
      {"mapscene 100 2 1", EV_MAPSCENE, 2, 1, 0},            {"mapscene 100 2 off", EV_HIDESCENE, 2, 0, 0},
      {"projectscene 200 4 into 1 2", EV_PROJECTSCENE, 4, 1, 2},
      {"projectscene 200 4 1 7", EV_PROJECTSCENE, 4, 1, 7},
      {"projectscene 200 4 off", EV_HIDESCENE, 4, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto ev = events(kScenes + c.line + "\n");
    ASSERT_EQ(ev.size(), 1u);
    // strncmp is nonzero for every line not starting with "projectscene", which selects time 100;
    // projectscene lines use 200.
    expectEvent(ev[0], std::strncmp(c.line, "projectscene", 12) ? 100 : 200, c.kind, c.first, c.second, c.third);
  }
}

TEST_F(ScriptTest, QuotesCommentsAndTabs) {
  // A tab does not end an unquoted token, so "one\ttwo" stays one name, and a quoted name keeps
  // its CR LF.
  events("defscene 0 \"my scene file.ngs\"\r\n"
         "defscene 1 \"ab;comment\"\r\nxy\"\r\n"
         "defmeta 2 one\ttwo ; three\r\n"
         "playtune 0 1 \"a \r\nb\"\r\n");
  EXPECT_STREQ(sceneTable[0].name, "my scene file.ngs");
  // The comment runs to the line end even inside quotes; the quote stays open after it.
  EXPECT_STREQ(sceneTable[1].name, "ab\nxy");
  EXPECT_STREQ(metaTable[2].fileName, "one\ttwo");
  EXPECT_STREQ(tuneTable[1].name, "a \r\nb");

  // A tab joins a keyword to its argument; line feeds inside quotes are not counted.
  ParseResult r = parse("defscene 0 a\r\nplayscene\t0 0\r\n");
  // Because the tab joins the two, the keyword reported is "playscene\t0".
  EXPECT_EQ(r.console, "scene.scr: unknown keyword \"playscene\t0\" in line #2\r\n");
  r = parse("defscene 0 a\r\nplaytune 0 1 \"a \r\nb\"\r\nbogus\r\n");
  EXPECT_EQ(r.console, "scene.scr: unknown keyword \"bogus\" in line #3\r\n");
}

TEST_F(ScriptTest, OrderCheck) {
  // After stoptune 5000 the next event may go back to time 0. Equal times, as in the second
  // script, are always allowed.
  EXPECT_EQ(events(kScenes + "stoptune 5000 0\nplayscene 0 1\n").size(), 2u);
  EXPECT_EQ(events(kScenes + "playscene 5000 1\nplayscene 5000 2\n").size(), 2u);
  ParseResult r = parse(kScenes + "playscene 5000 1\nplayscene 4999 2 \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, "scene.scr: time argument is not in cronological order in line #3\r\n");
  // A refused script leaves no event table behind.
  EXPECT_EQ(eventTable, nullptr);
  // Only the event right after a stoptune may go back in time.
  r = parse(kScenes + "stoptune 5000 0\nplayscene 10 1\nplayscene 9 1\n");
  EXPECT_EQ(r.console, "scene.scr: time argument is not in cronological order in line #4\r\n");
}

TEST_F(ScriptTest, LoadtuneTakesNoArgument) {
  // loadtune takes no argument, so "3" is read as the next keyword.
  ParseResult r = parse(kScenes + "loadtune 3\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, "scene.scr: unknown keyword \"3\" in line #2\r\n");
}

TEST_F(ScriptTest, ErrorNamesTheLineThatHoldsIt) {
  // The line of the token at fault (of the keyword for an event out of order or a list without
  // its "}"), the same with bare line feeds and with CR LF line ends, also when the fault ends
  // its line or the text.
  struct Case {
    const char* text;  // lines end in "\n"; each case also runs with "\r\n"
    const char* console;
  } cases[] = {
      {"defscene 0 a\nbogus\nplayscene 0 0\n", "scene.scr: unknown keyword \"bogus\" in line #2\r\n"},
      {"defscene 0 a\nbogus playscene 0 0\n", "scene.scr: unknown keyword \"bogus\" in line #2\r\n"},
      {"defscene 0 a\nbogus", "scene.scr: unknown keyword \"bogus\" in line #2\r\n"},
      {"defscene 0 a\n\n; comment\n  bogus  \n", "scene.scr: unknown keyword \"bogus\" in line #4\r\n"},
      {"defscene 0 a\nplayscene 5 0\nplayscene 4 0\n",
       "scene.scr: time argument is not in cronological order in line #3\r\n"},
      {"defscene 0 a\nplayscene 5 0\nplayscene\n4\n0\n",
       "scene.scr: time argument is not in cronological order in line #3\r\n"},
      {"defscene 0 a\nplayscene 1 x\n", "scene.scr: argument \"x\" is not a valid number in line #2\r\n"},
      {"defscene 0 a\nplayscene 1\n7\n", "scene.scr: scene number out of range in line #3\r\n"},
      {"defscene 0 a\nloadmeta 0 0 { 0\n0\n", "scene.scr: missing \"}\" at end of script in line #2\r\n"},
      {"defscene 0 a\nplaytune 0 1 \"x\ny.mp3\"\nbogus\n", "scene.scr: unknown keyword \"bogus\" in line #3\r\n"},
  };
  for (const Case& c : cases) {
    for (bool crlf : {false, true}) {
      std::string text;
      // Builds the CR LF variant by replacing each '\n' with "\r\n" and leaving every other byte
      // as it is.
      for (const char* p = c.text; *p; p++) text += crlf && *p == '\n' ? std::string("\r\n") : std::string(1, *p);
      SCOPED_TRACE(text);
      ParseResult r = parse(text);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.console, c.console);
    }
  }
  // With bare line feeds a comment glued to a token joins it to the next line: "0playscene"
  // reads as 0 and the following "0", on line 3, is taken as a keyword.
  ParseResult r = parse("defscene 0 a\nplayscene 1 0;c\nplayscene 0 0\n");
  EXPECT_EQ(r.console, "scene.scr: unknown keyword \"0\" in line #3\r\n");
  r = parse("defscene 0 a\r\nplayscene 1 0;c\r\nplayscene 0 0\r\n");
  EXPECT_EQ(r.console, "scene.scr: time argument is not in cronological order in line #3\r\n");
}

TEST_F(ScriptTest, FileNamesWithTheirLines) {
  events("; a show\r\ndefscene 1 \"a b.lws\"\r\ndefmeta 2\r\n  intro.met\r\n"
         "playtune 0 3 lumen.mp3\r\nloadmeta 0 2 {\r\n1\r\n}\r\n");
  ASSERT_EQ(scriptFileNameCount(), 4);
  struct Expected {
    int kind, number, line;
    const char* name;
  } expected[] = {{EV_DEFSCENE, 1, 2, "a b.lws"},
                  {EV_DEFMETA, 2, 4, "intro.met"},
                  {EV_PLAYTUNE, 3, 5, "lumen.mp3"},
                  {EV_LOADMETA, 2, 6, ""}};
  for (int i = 0; i < 4; i++) {
    const ScriptFileName* f = scriptFileName(i);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, expected[i].kind);
    EXPECT_EQ(f->number, expected[i].number);
    EXPECT_EQ(f->line, expected[i].line);
    EXPECT_EQ(f->name, expected[i].name);
  }
  // An index past the last recorded name returns null rather than failing.
  EXPECT_EQ(scriptFileName(4), nullptr);
}

TEST_F(ScriptTest, NothingToDo) {
  // The scene count is the highest "defscene" number plus 1: a number below 0 (or none) leaves
  // it at 0.
  for (const char* text : {"", "  ; only a comment\r\n", "playscene 0 1\r\nstopdemo 5\r\n", "hello world",
                           "defscene -1 a.ngs\r\n", "defscene x a.ngs\r\n"}) {
    SCOPED_TRACE(text);
    ParseResult r = parse(text);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, "scene.scr: nothing to do...\r\n");
  }
}

TEST_F(ScriptTest, RefusesInputOutsideTheFormat) {
  // An 80-character token is refused, while the 79-character defscene name below is accepted.
  const std::string longToken(80, 'x');
  std::string fiftyOne = "loadmeta 0 0 {";
  for (int i = 0; i < 51; ++i) fiftyOne += " 1";
  fiftyOne += " }\r\n";
  std::string fifty = "loadmeta 0 0 {";
  for (int i = 0; i < 50; ++i) fifty += " 1";
  fifty += " }\r\n";
  struct Case {
    std::string text;
    std::string console;  // empty: the script is accepted
  } cases[] = {
      {"playscene abc 1\r\n", "scene.scr: argument \"abc\" is not a valid number in line #3\r\n"},
      {"playscene 1 x1\r\n", "scene.scr: argument \"x1\" is not a valid number in line #3\r\n"},
      {"playscene 1 9999999999\r\n", "scene.scr: argument \"9999999999\" is not a valid number in line #3\r\n"},
      {"playscene 12abc 1\r\n", ""},
      {"playscene 1 " + longToken + "\r\n", "scene.scr: token too long in line #3\r\n"},
      {"defscene 1 " + std::string(79, 'n') + "\r\n", ""},
      {"defscene 1 " + longToken + "\r\n", "scene.scr: token too long in line #3\r\n"},
      {longToken + "\r\n", "scene.scr: token too long in line #3\r\n"},
      {"playscene 1 5\r\n", "scene.scr: scene number out of range in line #3\r\n"},
      {"playscene 1 -1\r\n", "scene.scr: scene number out of range in line #3\r\n"},
      {"playscene 1 4\r\n", ""},
      {"mirrorscene 1 0 into 5\r\n", "scene.scr: scene number out of range in line #3\r\n"},
      {"mapscene 1 0 7\r\n", "scene.scr: scene number out of range in line #3\r\n"},
      {"projectscene 1 0 into 2 x\r\n", "scene.scr: argument \"x\" is not a valid number in line #3\r\n"},
      {"defscene -1 a\r\n", "scene.scr: scene number out of range in line #3\r\n"},
      {"loadmeta 1 30 { }\r\n", "scene.scr: metascene number out of range in line #3\r\n"},
      {"freemeta 1 -1\r\n", "scene.scr: metascene number out of range in line #3\r\n"},
      {"defmeta 30 a.met\r\n", "scene.scr: metascene number out of range in line #3\r\n"},
      {"loadmeta 1 29 { }\r\n", ""},
      {"playtune 1 10 a.mp3\r\n", "scene.scr: tune number out of range in line #3\r\n"},
      {"stoptune 1 -1\r\n", "scene.scr: tune number out of range in line #3\r\n"},
      {"stoptune 1 9\r\n", ""},
      {fifty, ""},
      {fiftyOne, "scene.scr: too many scenes in metascene in line #3\r\n"},
      {"loadmeta 1 0 { 1 2\r\n", "scene.scr: missing \"}\" at end of script in line #3\r\n"},
      {"loadmeta 1 0 { 1 9 }\r\n", "scene.scr: scene number out of range in line #3\r\n"},
      {"playscene 1", "scene.scr: argument \"\" is not a valid number in line #3\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParseResult r = parse("defscene 4 d.ngs\r\n; line 2\r\n" + c.text);
    EXPECT_EQ(r.status, c.console.empty() ? 1 : 0);
    EXPECT_EQ(r.console, c.console);
    // A refused script frees both the event and scene tables.
    if (!c.console.empty()) {
      EXPECT_EQ(eventTable, nullptr);
      EXPECT_EQ(sceneTable, nullptr);
    }
    // Released here because TearDown runs only once, after the last case.
    releaseScriptTables();
  }
}

TEST_F(ScriptTest, NamesLiveInSlotsAndTheLastDefinitionWins) {
  // The second "playtune 0" is accepted only because the stoptune before it lets the time go back.
  // sceneCount is 3, from "defscene 2".
  auto ev = events("defscene 2 first.ngs\r\ndefscene 2 second.ngs\r\n"
                   "playtune 0 1 a.mp3\r\nstoptune 10 1\r\nplaytune 0 1 b.mp3\r\n");
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(sceneCount, 3);
  EXPECT_STREQ(sceneTable[2].name, "second.ngs");
  EXPECT_STREQ(tuneTable[1].name, "b.mp3");
}

// A scene number beyond the table's limit is out of range also when it is the only one: the
// script's scene count (10001) is not 0, so there is something to do, but not within the table.
TEST_F(ScriptTest, SceneNumberBeyondTheLimitIsOutOfRange) {
  struct Case {
    std::string text;
    std::string console;  // empty: the script is accepted
  } cases[] = {
      {"defscene 10000 a.ngs\r\n", "scene.scr: scene number out of range in line #1\r\n"},
      {"stopdemo 0\r\n\r\ndefscene 2147483647 a.ngs\r\n", "scene.scr: scene number out of range in line #3\r\n"},
      {"defscene 10000 a.ngs\r\ndefscene 3 b.ngs\r\n", "scene.scr: scene number out of range in line #1\r\n"},
      {"defscene 9999 a.ngs\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Once any defscene number is out of range, the parse is refused and sceneCount is 0. This
    // holds even when a later defscene, such as "defscene 3", is valid, and the error names the
    // line of the first bad one.
    ParseResult r = parse(c.text);
    EXPECT_EQ(r.status, c.console.empty() ? 1 : 0);
    EXPECT_EQ(r.console, c.console);
    // An accepted "defscene 9999" gives a scene count of 9999 + 1, which must equal
    // MAX_SCENE_SLOTS.
    EXPECT_EQ(sceneCount, c.console.empty() ? MAX_SCENE_SLOTS : 0);
    releaseScriptTables();
  }
}

TEST_F(ScriptTest, SceneCountComesFromTheHighestDefscene) {
  // The lower defscene 3 that comes after defscene 7 does not shrink the count.
  events("defscene 7 a\r\ndefscene 3 b\r\n");
  EXPECT_EQ(sceneCount, 8);
  for (int i = 0; i < 8; ++i) {
    // Only the two defined scenes have inMeta set. Every slot, defined or not, starts with null
    // meta and tvScene pointers.
    EXPECT_EQ(sceneTable[i].inMeta, i == 7 || i == 3);
    EXPECT_EQ(sceneTable[i].meta, nullptr);
    EXPECT_EQ(sceneTable[i].scene.tvScene, nullptr);
  }
}

TEST_F(ScriptTest, TimeConversion) {
  events(kScenes + "playscene -3 0\nplayscene 0 0\nplayscene 1 0\nplayscene 24 0\nplayscene 786431 0\n"
                   "playscene 786432 0\nplayscene 2000000000 0\n");
  // Script times scale by 65536 / 24 with the fraction dropped: 1 gives 2730, 24 gives 65536 and
  // -3 gives -8192. 786431 gives 2147480917, while 786432 would give 2147483648, one past
  // INT32_MAX, so it is held at INT32_MAX.
  convertEventTimes();
  ASSERT_EQ(eventCount, 7);
  EXPECT_EQ(eventTable[0].time, -8192);
  EXPECT_EQ(eventTable[1].time, 0);
  EXPECT_EQ(eventTable[2].time, 2730);
  EXPECT_EQ(eventTable[3].time, 65536);
  EXPECT_EQ(eventTable[4].time, 2147480917);
  // Beyond the clock's range the time stays at its end.
  EXPECT_EQ(eventTable[5].time, INT32_MAX);
  EXPECT_EQ(eventTable[6].time, INT32_MAX);
}
