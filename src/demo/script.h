// The scene script "final.scr": its tokenizer, its two-pass parser and the four tables it
// fills (events, scene slots, meta-scene slots, tune slots), which the main loop runs.
#pragma once
#include <cstdint>
#include <string>

#include "scene/scene.h"  // SceneSlot, MetaSlot, SCRIPT_NAME_SIZE

// Event kinds: the position of the keyword in eventKeywords.
enum EventKind : int32_t {
  EV_STOPDEMO = 0,
  EV_LOADTUNE = 1,
  EV_FREETUNE = 2,
  EV_PLAYTUNE = 3,
  EV_STOPTUNE = 4,
  EV_PLAYSCENE = 5,
  EV_STOPSCENE = 6,
  EV_LOADMETA = 7,
  EV_FREEMETA = 8,
  EV_CLEARSCREEN = 9,
  EV_CLEARZBUFFER = 10,
  EV_LOOPSCENE = 11,
  EV_SETFRAME = 12,
  EV_HIDESCENE = 13,
  EV_MIRRORSCENE = 14,
  EV_MAPSCENE = 15,
  EV_PROJECTSCENE = 16,
  EV_FADEIN = 17,
  EV_ALPHAFADE = 18,
  EV_CUBEPOPUP = 19,
  EV_MLFADE = 20,
  EV_FADEOUT = 21,
  EV_CONTINUESCENE = 22,
  EV_BLACKSCREEN = 23,
  EV_DEFMETA = 24,
  EV_DEFSCENE = 25,
  EV_LAYER = 26
};
constexpr int EVENT_KEYWORD_COUNT = 27;
extern const char* const eventKeywords[EVENT_KEYWORD_COUNT];

// One timed command of the script. The three arguments mean what the kind gives them; read
// them through the accessor that names them (the parser fills the words).
struct ScriptEvent {
  int32_t time;  // script units (1/24 s) while parsing, clock units (1/65536 s) afterwards
  int32_t kind;  // EventKind
  int32_t first;
  int32_t second;
  int32_t third;

  // first: the tune of "playtune" and "stoptune".
  int32_t tune() const { return first; }
  // first: the scene that a scene event acts on (the source of "mirrorscene", "mapscene" and
  // "projectscene").
  int32_t scene() const { return first; }
  // first: the meta-scene of "loadmeta" and "freemeta".
  int32_t meta() const { return first; }
  // first: the colour of "fadein" and "fadeout" (0xRRGGBB).
  uint32_t colour() const { return static_cast<uint32_t>(first); }
  // second: the setting of "clearscreen" (ClearMode), "clearzbuffer", "loopscene" and
  // "hidescene" (0 off, else on; "hidescene" made from a redirect's "off" gives -1 for
  // "projectscene").
  int32_t setting() const { return second; }
  // second: the frame "setframe" puts the scene at.
  int32_t frame() const { return second; }
  // second: the scene that "mirrorscene", "mapscene" and "projectscene" draw into.
  int32_t target() const { return second; }
  // second: the duration of a transition in script units ("fadein", "fadeout", "alphafade",
  // "cubepopup", "mlfade").
  int32_t duration() const { return second; }
  // third: the light of the target scene that "projectscene" projects from.
  int32_t light() const { return third; }
};
static_assert(sizeof(ScriptEvent) == 20, "an event is five 32-bit words");

constexpr int META_SLOT_COUNT = 30;
constexpr int TUNE_SLOT_COUNT = 10;
// Scene numbers the script may give: the scene table never holds more slots than this.
constexpr int MAX_SCENE_SLOTS = 10000;

struct TuneSlot {
  char name[SCRIPT_NAME_SIZE];  // member of the sound archive
  int32_t playing;
};

extern ScriptEvent* eventTable;
extern int eventCount;
extern SceneSlot* sceneTable;
extern int sceneCount;
extern MetaSlot metaTable[META_SLOT_COUNT];
extern int metaLimit;
extern TuneSlot tuneTable[TUNE_SLOT_COUNT];

// Reads "final.scr" from the demo archive and parses it. Returns 1, or 0 after one console
// message "scene.scr: ..." (the tables are then released). A message names the line that
// holds the fault: the line of the token at fault, or of the keyword of an event out of time
// order or of a "loadmeta" list without its "}", whatever the line ends.
int parseScript();
// Parses a script held in memory (copied; the copy is released at the end). Same result.
int parseScriptText(const char* text, int length);
// Parses text, a block from malloc that the parser takes over and releases. Same result.
int parseScriptBuffer(char* text, int length);
// The next token of the script text; empty at its end. Valid until the next call.
const char* nextToken();
// Event times from script units to clock units (× 65536/24, truncated).
void convertEventTimes();
// Where the last parse met a file name: the keyword (EV_DEFSCENE, EV_DEFMETA, EV_PLAYTUNE),
// the scene, meta-scene or tune number it gave and the line of the name, in file order; and
// for every "loadmeta" (kind EV_LOADMETA, empty name) the meta-scene number and the keyword's
// line. Kept until the next parse, so that a tool can say which line names a missing file.
struct ScriptFileName {
  int kind;
  int number;
  int line;
  std::string name;
};
int scriptFileNameCount();
// The last parse's failure: the line its message names (0: none, or the script as a whole)
// and the message between "scene.scr: " and " in line #"; empty after a success.
struct ScriptFailure {
  int line = 0;
  std::string reason;
};
const ScriptFailure& scriptFailure();
// Off: a failure message is only kept for scriptFailure, not printed. On by default.
void setScriptConsoleMessages(bool on);
const ScriptFileName* scriptFileName(int index);
// Releases the event and scene tables, the names the parse met and its failure.
void releaseScriptTables();
