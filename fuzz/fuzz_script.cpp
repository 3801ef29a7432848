// libFuzzer target for the scene script parser: any text either parses into tables whose
// numbers all lie inside the tables, or is refused with a message.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "demo/script.h"

namespace {
constexpr size_t kMaxInput = 64 * 1024;

// A scene number is valid only from 0 to sceneCount - 1; this check serves both operands of an
// event.
bool inScenes(int32_t n) { return n >= 0 && n < sceneCount; }

void checkTables() {
  // A parsed script must hold between one and MAX_SCENE_SLOTS scenes, and any events at all need a
  // table behind them.
  if (eventCount < 0 || (eventCount > 0 && !eventTable) || sceneCount <= 0 || sceneCount > MAX_SCENE_SLOTS) std::abort();
  if (metaLimit < 0 || metaLimit > META_SLOT_COUNT) std::abort();
  for (int i = 0; i < eventCount; ++i) {
    const ScriptEvent& e = eventTable[i];
    // Each known kind gets its own operand check, and any kind not listed aborts.
    switch (e.kind) {
      case EV_PLAYTUNE:
      case EV_STOPTUNE:
        if (e.first < 0 || e.first >= TUNE_SLOT_COUNT) std::abort();
        break;
      case EV_LOADMETA:
      case EV_FREEMETA:
        if (e.first < 0 || e.first >= META_SLOT_COUNT) std::abort();
        break;
      case EV_MIRRORSCENE:
      case EV_MAPSCENE:
      case EV_PROJECTSCENE:
        // Mirror, map and project events name a second scene, checked here before falling through
        // to the check of the first.
        if (!inScenes(e.second)) std::abort();
        [[fallthrough]];
      case EV_PLAYSCENE:
      case EV_STOPSCENE:
      case EV_CLEARSCREEN:
      case EV_CLEARZBUFFER:
      case EV_LOOPSCENE:
      case EV_SETFRAME:
      case EV_HIDESCENE:
      case EV_CONTINUESCENE:
        if (!inScenes(e.first)) std::abort();
        break;
      case EV_STOPDEMO:
      case EV_FADEIN:
      case EV_ALPHAFADE:
      case EV_CUBEPOPUP:
      case EV_MLFADE:
      case EV_FADEOUT:
      case EV_BLACKSCREEN:
        break;
      default:
        std::abort();
    }
    // Times must not decrease, except directly after a stop-tune: times 10 then 5 abort unless the
    // event at 10 is EV_STOPTUNE.
    if (i > 0 && eventTable[i - 1].kind != EV_STOPTUNE && eventTable[i - 1].time > e.time) std::abort();
  }
  for (const MetaSlot& m : metaTable) {
    if (m.sceneCount < 0 || m.sceneCount > META_SCENE_CAPACITY) std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The parser's console messages would drown libFuzzer's own output.
  int null = open("/dev/null", O_WRONLY);
  // Only standard output goes to /dev/null, so standard error stays open.
  if (null >= 0) dup2(null, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  if (parseScriptText(reinterpret_cast<const char*>(data), static_cast<int>(size))) {
    checkTables();
    convertEventTimes();
  } else if (eventTable || sceneTable) {
    std::abort();
  }
  // Released on both paths, so the next input starts from empty tables.
  releaseScriptTables();
  return 0;
}
