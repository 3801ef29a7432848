#include "demo/script.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"

const char* const eventKeywords[EVENT_KEYWORD_COUNT] = {
    "stopdemo",  "loadtune",     "freetune",  "playtune",    "stoptune",    "playscene",     "stopscene",
    "loadmeta",  "freemeta",     "clearscreen", "clearzbuffer", "loopscene", "setframe",      "hidescene",
    "mirrorscene", "mapscene",   "projectscene", "fadein",    "alphafade",   "cubepopup",     "mlfade",
    "fadeout",   "continuescene", "blackscreen", "defmeta",   "defscene",    "layer"};

ScriptEvent* eventTable = nullptr;
int eventCount = 0;
SceneSlot* sceneTable = nullptr;
int sceneCount = 0;
MetaSlot metaTable[META_SLOT_COUNT];
int metaLimit = 0;
TuneSlot tuneTable[TUNE_SLOT_COUNT];

namespace {
constexpr int TOKEN_SIZE = 80;

// The script text and the tokenizer's place in it.
struct ScriptReader {
  char* text = nullptr;
  int length = 0;
  int position = -1;  // index of the last character consumed
  int line = 1;       // the line of the read position
  int tokenLine = 1;  // the line the last token began on (its first character or opening quote)
  int keywordLine = 1;  // the line of the keyword being parsed
  char token[TOKEN_SIZE] = {};
  int tokenTooLong = 0;  // the last token did not fit the buffer
};
ScriptReader reader;
int eventCapacity = 0;
std::vector<ScriptFileName> fileNames;
ScriptFailure failure;
bool consoleMessages = true;

// A failure message: kept for scriptFailure and printed on the console unless turned off.
void report(const char* message, int line, const char* reason) {
  failure.line = line;
  failure.reason = reason;
  if (consoleMessages) consoleText(message);
}

void rewind() {
  reader.position = -1;
  reader.line = reader.tokenLine = reader.keywordLine = 1;
  fileNames.clear();
}

bool atEnd() { return reader.position >= reader.length - 1; }

void releaseText() {
  std::free(reader.text);
  reader.text = nullptr;
  reader.length = 0;
}

int lowerAscii(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Compares ignoring the case of A to Z only, so the result never depends on a locale.
bool sameWord(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lowerAscii(static_cast<unsigned char>(*a)) != lowerAscii(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

int keywordIndex(const char* token) {
  for (int k = 0; k < EVENT_KEYWORD_COUNT; ++k)
    if (sameWord(token, eventKeywords[k])) return k;
  return -1;
}

// A decimal "%d" conversion: leading white space, optional sign, at least one digit, the
// rest ignored. A value that does not fit 32 bits is refused like a non-number.
bool parseNumber(const char* text, int32_t* value) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (*text < '0' || *text > '9') return false;
  int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX) return false;
  *value = static_cast<int32_t>(signedValue);
  return true;
}

// Prints "scene.scr: " + what + " in line #" + line + "\r\n". The line is the one that holds
// the fault: by default the line the last token read began on (the line counter itself has
// already passed the line feed that ended that token).
bool failInLine(const char* what, int line) {
  char message[256];
  std::snprintf(message, sizeof message, "scene.scr: %s in line #%d\r\n", what, line);
  report(message, line, what);
  return false;
}
bool failInLine(const char* what) { return failInLine(what, reader.tokenLine); }

bool failWithToken(const char* before, const char* token, const char* after) {
  char what[200];
  std::snprintf(what, sizeof what, "%s\"%s\"%s", before, token, after);
  return failInLine(what);
}

// The next token for an argument; false (with the message) when it did not fit.
bool takeToken(const char** token) {
  *token = nextToken();
  if (reader.tokenTooLong) return failInLine("token too long");
  return true;
}

bool takeNumber(int32_t* value) {
  const char* token;
  if (!takeToken(&token)) return false;
  if (!parseNumber(token, value)) return failWithToken("argument ", token, " is not a valid number");
  return true;
}

bool checkScene(int32_t number) {
  return number >= 0 && number < sceneCount ? true : failInLine("scene number out of range");
}

bool takeScene(int32_t* number) { return takeNumber(number) && checkScene(*number); }

bool takeMeta(int32_t* number) {
  if (!takeNumber(number)) return false;
  return *number >= 0 && *number < META_SLOT_COUNT ? true : failInLine("metascene number out of range");
}

bool takeTune(int32_t* number) {
  if (!takeNumber(number)) return false;
  return *number >= 0 && *number < TUNE_SLOT_COUNT ? true : failInLine("tune number out of range");
}

// The file name argument of keyword kind for slot number; where it stands is recorded.
bool takeName(char* name, int kind, int number) {
  const char* token;
  if (!takeToken(&token)) return false;
  std::strncpy(name, token, SCRIPT_NAME_SIZE - 1);
  name[SCRIPT_NAME_SIZE - 1] = 0;
  fileNames.push_back({kind, number, reader.tokenLine, name});
  return true;
}

// A new event at eventCount with its time read; the other arguments start at 0.
ScriptEvent* newEvent(int kind) {
  int32_t time;
  if (!takeNumber(&time)) return nullptr;
  // Every event comes from a keyword token that the count pass counted, so the table has room.
  if (eventCount >= eventCapacity) {
    failInLine("too many events");
    return nullptr;
  }
  ScriptEvent* e = &eventTable[eventCount++];
  *e = ScriptEvent{time, kind, 0, 0, 0};
  return e;
}

// "mirrorscene", "mapscene", "projectscene": "off", or an optional "into" and a target.
bool parseRedirect(int kind) {
  ScriptEvent* e = newEvent(kind);
  if (!e || !takeScene(&e->first)) return false;
  const char* word;
  if (!takeToken(&word)) return false;
  if (sameWord(word, "off")) {
    e->kind = EV_HIDESCENE;
    e->second = kind == EV_PROJECTSCENE ? -1 : 0;
    return true;
  }
  if (sameWord(word, "into")) {
    if (!takeScene(&e->second)) return false;
  } else {
    if (!parseNumber(word, &e->second)) return failWithToken("argument ", word, " is not a valid number");
    if (!checkScene(e->second)) return false;
  }
  return kind != EV_PROJECTSCENE || takeNumber(&e->third);
}

// "loadmeta": time, meta, one skipped token ("{"), scene numbers up to "}".
bool parseLoadMeta() {
  ScriptEvent* e = newEvent(EV_LOADMETA);
  if (!e || !takeMeta(&e->first)) return false;
  MetaSlot& slot = metaTable[e->first];
  const char* token;
  if (!takeToken(&token)) return false;
  slot.sceneCount = 0;
  for (;;) {
    if (!takeToken(&token)) return false;
    if (!*token) return failInLine("missing \"}\" at end of script", reader.keywordLine);
    if (sameWord(token, "}")) break;
    int32_t scene;
    if (!parseNumber(token, &scene)) return failWithToken("argument ", token, " is not a valid number");
    if (!checkScene(scene)) return false;
    if (slot.sceneCount >= META_SCENE_CAPACITY) return failInLine("too many scenes in metascene");
    slot.sceneIndex[slot.sceneCount++] = scene;
  }
  slot.loaded = 0;
  if (e->first + 1 > metaLimit) metaLimit = e->first + 1;
  fileNames.push_back({EV_LOADMETA, e->first, reader.keywordLine, ""});
  return true;
}

// Events of the form: time, scene, word ("off" 0, "copper" 2 where allowed, else 1; for
// "clearscreen" the ClearMode).
bool parseSwitch(int kind) {
  ScriptEvent* e = newEvent(kind);
  const char* word;
  if (!e || !takeScene(&e->first) || !takeToken(&word)) return false;
  bool copper = kind == EV_CLEARSCREEN && sameWord(word, "copper");
  e->second = sameWord(word, "off") ? CLEAR_NONE : copper ? CLEAR_COPPER : CLEAR_BLACK;
  return true;
}

bool parseKeyword(int kind) {
  ScriptEvent* e = nullptr;
  switch (kind) {
    case EV_LOADTUNE:
    case EV_FREETUNE:
    case EV_LAYER:
      return true;
    case EV_STOPDEMO:
    case EV_BLACKSCREEN:
      return newEvent(kind) != nullptr;
    case EV_PLAYTUNE: {
      e = newEvent(kind);
      if (!e || !takeTune(&e->first) || !takeName(tuneTable[e->first].name, kind, e->first)) return false;
      tuneTable[e->first].playing = 0;
      return true;
    }
    case EV_STOPTUNE:
      return (e = newEvent(kind)) && takeTune(&e->first);
    case EV_PLAYSCENE:
    case EV_STOPSCENE:
    case EV_CONTINUESCENE:
      return (e = newEvent(kind)) && takeScene(&e->first);
    case EV_LOADMETA:
      return parseLoadMeta();
    case EV_FREEMETA:
      return (e = newEvent(kind)) && takeMeta(&e->first);
    case EV_CLEARSCREEN:
    case EV_CLEARZBUFFER:
    case EV_LOOPSCENE:
    case EV_HIDESCENE:
      return parseSwitch(kind);
    case EV_SETFRAME:
      return (e = newEvent(kind)) && takeScene(&e->first) && takeNumber(&e->second);
    case EV_MIRRORSCENE:
    case EV_MAPSCENE:
    case EV_PROJECTSCENE:
      return parseRedirect(kind);
    case EV_FADEIN:
    case EV_FADEOUT:
      return (e = newEvent(kind)) && takeNumber(&e->second) && takeNumber(&e->first);
    case EV_ALPHAFADE:
    case EV_CUBEPOPUP:
    case EV_MLFADE:
      return (e = newEvent(kind)) && takeNumber(&e->second);
    case EV_DEFMETA: {
      int32_t meta;
      return takeMeta(&meta) && takeName(metaTable[meta].fileName, kind, meta);
    }
    case EV_DEFSCENE: {
      int32_t scene;
      if (!takeScene(&scene)) return false;
      SceneSlot& slot = sceneTable[scene];
      if (!takeName(slot.name, kind, scene)) return false;
      slot.inMeta = 1;
      slot.loaded = slot.playing = slot.hidden = slot.fading = 0;
      return true;
    }
  }
  return false;
}

// Events are in time order, except that the clock starts again from 0 after "stoptune".
bool orderHolds() {
  if (eventCount < 2) return true;
  const ScriptEvent& before = eventTable[eventCount - 2];
  if (before.kind == EV_STOPTUNE || before.time <= eventTable[eventCount - 1].time) return true;
  return failInLine("time argument is not in cronological order", reader.keywordLine);
}

// First pass: the number of keywords and the scene table's size. *scenesGiven: a "defscene"
// gave a number of 0 or more, so the script's scene count is not 0 even when every such number
// is beyond the table's limit (the parse pass reports those as out of range).
void countPass(int* keywordCount, bool* scenesGiven) {
  *keywordCount = 0;
  *scenesGiven = false;
  sceneCount = 0;
  rewind();
  while (!atEnd()) {
    int kind = keywordIndex(nextToken());
    if (kind < 0) continue;
    ++*keywordCount;
    if (kind != EV_DEFSCENE) continue;
    int32_t n;
    if (!parseNumber(nextToken(), &n) || n < 0) continue;
    *scenesGiven = true;
    if (n < MAX_SCENE_SLOTS && n + 1 > sceneCount) sceneCount = n + 1;
  }
  rewind();
}

bool parsePass() {
  while (!atEnd()) {
    const char* token;
    if (!takeToken(&token)) return false;
    if (*token) {
      int kind = keywordIndex(token);
      reader.keywordLine = reader.tokenLine;
      if (kind < 0) {
        releaseText();
        return failWithToken("unknown keyword ", token, "");
      }
      if (!parseKeyword(kind)) return false;
    }
    if (!orderHolds()) return false;
  }
  return true;
}

// The event and scene tables.
void releaseTables() {
  std::free(eventTable);
  eventTable = nullptr;
  eventCount = 0;
  eventCapacity = 0;
  std::free(sceneTable);
  sceneTable = nullptr;
  sceneCount = 0;
}

// Takes ownership of text (a block from malloc).
int parseOwnedText(char* text, int length) {
  releaseScriptTables();
  failure = ScriptFailure();
  reader.text = text;
  reader.length = length;
  int keywordCount;
  bool scenesGiven;
  countPass(&keywordCount, &scenesGiven);
  if (keywordCount == 0 || !scenesGiven) {
    report("scene.scr: nothing to do...\r\n", 0, "nothing to do...");
    releaseText();
    sceneCount = 0;
    return 0;
  }
  eventTable = static_cast<ScriptEvent*>(std::calloc(static_cast<size_t>(keywordCount), sizeof(ScriptEvent)));
  eventCapacity = keywordCount;
  sceneTable = static_cast<SceneSlot*>(std::calloc(static_cast<size_t>(sceneCount), sizeof(SceneSlot)));
  for (MetaSlot& slot : metaTable) {
    slot.loaded = 0;
    slot.fileName[0] = 0;
  }
  metaLimit = 0;
  eventCount = 0;
  bool ok = parsePass();
  releaseText();
  if (!ok) {
    releaseTables();  // the names met before the fault stay for scriptFileName
    return 0;
  }
  return 1;
}
}  // namespace

const char* nextToken() {
  int used = 0;
  bool comment = false;
  bool quote = false;
  reader.tokenTooLong = 0;
  bool started = false;  // a character of the token (or its opening quote) was met
  while (reader.position + 1 < reader.length) {
    char c = reader.text[++reader.position];
    if (c == ';') {
      comment = true;
      continue;
    }
    if (comment) {
      if (c == '\n') ++reader.line;
      if (c == '\r' || c == '\n') comment = false;
      continue;
    }
    if (c == '"') {
      if (!started) reader.tokenLine = reader.line;
      started = true;
      quote = !quote;
      continue;
    }
    if (!quote) {
      if (c == '\n') ++reader.line;
      if (c == ' ' || c == '\r' || c == '\n') {
        if (used > 0) break;
        continue;
      }
    }
    if (!started) reader.tokenLine = reader.line;
    started = true;
    if (used < TOKEN_SIZE - 1)
      reader.token[used++] = c;
    else
      reader.tokenTooLong = 1;
  }
  if (!started) reader.tokenLine = reader.line;
  reader.token[used] = 0;
  return reader.token;
}

int parseScriptText(const char* text, int length) {
  if (length < 0) length = 0;
  char* copy = static_cast<char*>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
  if (length > 0) std::memcpy(copy, text, static_cast<size_t>(length));
  return parseOwnedText(copy, length);
}

int parseScriptBuffer(char* text, int length) { return parseOwnedText(text, length); }

void convertEventTimes() {
  for (int i = 0; i < eventCount; ++i) {
    // Times beyond the clock's range are held at its ends rather than overflowing it.
    double t = eventTable[i].time * (65536.0 / 24.0);
    if (t >= 2147483647.0)
      eventTable[i].time = INT32_MAX;
    else if (t <= -2147483648.0)
      eventTable[i].time = INT32_MIN;
    else
      eventTable[i].time = static_cast<int32_t>(t);
  }
}

const ScriptFailure& scriptFailure() { return failure; }
void setScriptConsoleMessages(bool on) { consoleMessages = on; }

int scriptFileNameCount() { return static_cast<int>(fileNames.size()); }
const ScriptFileName* scriptFileName(int index) {
  return index >= 0 && index < scriptFileNameCount() ? &fileNames[static_cast<size_t>(index)] : nullptr;
}

void releaseScriptTables() {
  releaseTables();
  std::vector<ScriptFileName>().swap(fileNames);
  failure = ScriptFailure();
}
