// --watch in the browser (WebAssembly builds only): a page has no folder to watch, so the
// option is refused with a message, as a folder that cannot be watched is on the desktop.
#ifdef __EMSCRIPTEN__
#include <cstdio>

#include "player/watch.h"

int watchStart(const char*) {
  std::fprintf(stderr, "lumivora: --watch needs a folder of files, which a web page does not have\n");
  return 0;
}
void watchStop() {}
int watchPoll(std::vector<std::string>*) { return 0; }
void watchOverlay(uint32_t*, int, int) {}
#endif
