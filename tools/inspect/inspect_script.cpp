// inspect script DIR: the tables the parser builds from final.scr, times in clock units.
#include <cstdio>
#include <string>

#include "core/paq.h"
#include "demo/script.h"
#include "demo/startup.h"
#include "inspect/inspect.h"

namespace {
// A meta slot is listed when it has a file name, or when some loadmeta or freemeta event names its
// number as the first argument. For example, slot 3 with no file but an event with first == 3 is
// listed.
bool metaNamed(int number) {
  if (metaTable[number].fileName[0]) return true;
  for (int i = 0; i < eventCount; ++i)
    if ((eventTable[i].kind == EV_LOADMETA || eventTable[i].kind == EV_FREEMETA) && eventTable[i].first == number)
      return true;
  return false;
}

// Tune slots have no name test, so only playtune or stoptune events that name the number make a
// tune listed.
bool tuneNamed(int number) {
  for (int i = 0; i < eventCount; ++i)
    if ((eventTable[i].kind == EV_PLAYTUNE || eventTable[i].kind == EV_STOPTUNE) && eventTable[i].first == number)
      return true;
  return false;
}

void printEvents() {
  std::printf("  \"events\": [");
  for (int i = 0; i < eventCount; ++i) {
    const ScriptEvent& e = eventTable[i];
    // Kinds outside the keyword table print an empty keyword instead of indexing past it.
    const char* keyword = e.kind >= 0 && e.kind < EVENT_KEYWORD_COUNT ? eventKeywords[e.kind] : "";
    std::printf("%s\n    {\"index\": %d, \"time\": %d, \"kind\": %d, \"keyword\": %s, \"first\": %d, \"second\": %d, "
                "\"third\": %d}",
                i ? "," : "", i, e.time, e.kind, jsonString(keyword).c_str(), e.first, e.second, e.third);
  }
  // With no events the array prints as "[]". Otherwise the bracket closes on its own line, and the
  // same pattern follows in each list below.
  std::printf("%s],\n", eventCount ? "\n  " : "");
}

void printScenes() {
  std::printf("  \"scenes\": [");
  bool any = false;
  for (int n = 0; n < sceneCount; ++n) {
    const SceneSlot& s = sceneTable[n];
    // Scenes outside any meta-scene are skipped, so the printed numbers can have gaps.
    if (!s.inMeta) continue;
    std::printf("%s\n    {\"number\": %d, \"name\": %s, \"inMeta\": %d}", any ? "," : "", n, jsonString(s.name).c_str(),
                s.inMeta);
    any = true;
  }
  std::printf("%s],\n", any ? "\n  " : "");
}

void printMetas() {
  std::printf("  \"metas\": [");
  bool any = false;
  for (int n = 0; n < META_SLOT_COUNT; ++n) {
    if (!metaNamed(n)) continue;
    const MetaSlot& m = metaTable[n];
    std::printf("%s\n    {\"number\": %d, \"fileName\": %s, \"sceneIndex\": [", any ? "," : "", n,
                jsonString(m.fileName).c_str());
    for (int i = 0; i < m.sceneCount; ++i) std::printf("%s%d", i ? ", " : "", m.sceneIndex[i]);
    std::printf("]}");
    any = true;
  }
  std::printf("%s],\n", any ? "\n  " : "");
}

void printTunes() {
  std::printf("  \"tunes\": [");
  bool any = false;
  for (int n = 0; n < TUNE_SLOT_COUNT; ++n) {
    if (!tuneNamed(n)) continue;
    std::printf("%s\n    {\"number\": %d, \"name\": %s}", any ? "," : "", n, jsonString(tuneTable[n].name).c_str());
    any = true;
  }
  std::printf("%s],\n", any ? "\n  " : "");
}

int inspectScript(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: inspect script DIR\n");
    return 2;
  }
  // The plain file folder and the archive at DIR/demo.paq are set up before parsing, because the
  // parser reads final.scr through them.
  setPlainFileFolder(argv[1]);
  std::string archive = std::string(argv[1]) + "/demo.paq";
  demoArchiveFile.openFile(archive.c_str(), FO_READ_SEEKABLE);
  demoArchive.setArchive(&demoArchiveFile);
  std::fflush(stdout);
  // A failed parse still shuts the demo down and exits with 1, leaving no JSON on standard output.
  if (!parseScript()) {
    shutdownDemo();
    return 1;
  }
  // Event times are converted before printing, so the "time" values are in clock units.
  convertEventTimes();
  std::printf("{\n");
  printEvents();
  printScenes();
  printMetas();
  printTunes();
  // metaLimit is the last member, so it carries no trailing comma.
  std::printf("  \"metaLimit\": %d\n}\n", metaLimit);
  shutdownDemo();
  return 0;
}

}  // namespace

static InspectCommand cmd("script", "script DIR", inspectScript);
