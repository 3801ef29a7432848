// Why the main loop ended early (showFailure): the termination code and the text naming what
// failed, with the reasons its loaders logged.
#include <cstring>
#include <vector>

#include "core/fatal.h"
#include "core/log.h"
#include "demo/loop_local.h"
#include "demo/startup.h"
#include "platform/video.h"

namespace {
int failureCode = 0;
std::string failureText;
}  // namespace

int showFailure(const char** text) {
  if (text) *text = failureText.c_str();
  return failureCode;
}

namespace mainloop {

void clearShowFailure() { setShowFailure(0, ""); }

void setShowFailure(int code, const std::string& text) {
  failureCode = code;
  failureText = text;
}

void beginFailureNotes() { logKeepLines(1); }

void noteFailure(int code, const std::string& what) {
  std::string reasons;
  const char* text = logKeptLines();
  std::vector<std::string> lines;
  for (const char* at = text; *at;) {
    const char* end = std::strstr(at, "\r\n");
    size_t n = end ? static_cast<size_t>(end - at) : std::strlen(at);
    std::string line(at, n);
    // Notes are not reasons; a line cut at the front of the kept text is incomplete.
    if (!line.empty() && line.find(": Note - ") == std::string::npos && !(at == text && std::strlen(text) >= kLogKeptBytes))
      lines.push_back(line);
    at += n + (end ? 2 : 0);
  }
  logKeepLines(0);
  // The last few lines: the loader's own message and the steps that gave up after it.
  size_t from = lines.size() > 4 ? lines.size() - 4 : 0;
  for (size_t i = from; i < lines.size(); i++) reasons += (reasons.empty() ? "" : "; ") + lines[i];
  setShowFailure(code, what + (reasons.empty() ? "" : ": " + reasons));
}

int failTune(const char* name) {
  noteFailure(TC_LOADER, std::string("the tune \"") + name + "\" could not be played");
  soundArchive.close();
  vidCloseScreen();
  consoleText("could not load/play tune\r\n");
  return 0;
}

}  // namespace mainloop
