// Reading the script member "final.scr" from the demo archive.
#include <cstdlib>

#include "core/log.h"
#include "demo/script.h"
#include "demo/startup.h"

// Reads the whole member into a malloc block and hands it to parseScriptBuffer, which takes the
// block over; a failed open or a short read prints one console message and returns 0 without
// parsing.
int parseScript() {
  if (demoArchive.openMember("final.scr") != 0) {
    consoleText("scene.scr: could not read final.scr\r\n");
    return 0;
  }
  int length = demoArchive.size();
  if (length < 0) length = 0;
  char* text = static_cast<char*>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
  // An empty member reads nothing, so got 0 matches length 0 and the one-byte block still goes to
  // the parser, which reports nothing to do.
  int got = length > 0 ? demoArchive.read(text, length) : 0;
  demoArchive.close();
  if (got != length) {
    std::free(text);
    consoleText("scene.scr: could not read final.scr\r\n");
    return 0;
  }
  return parseScriptBuffer(text, length);
}
