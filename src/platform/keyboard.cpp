// Key latches. The DirectInput keyboard thread is replaced by the window's key events, which
// presentFrame hands over one message at a time; a query re-reads the key's state exactly as
// the thread did after being woken: a key still down is latched again at once.
#include "platform/keyboard.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::atomic<int32_t> keyLatch[256];
std::atomic<int32_t> keyDown[256];

namespace {
struct ScriptedKey {
  int64_t frame;
  int scanCode;
};
ScriptedKey* script = nullptr;
int scriptCount = 0;
int scriptNext = 0;
int windowKeys = 0;
int headlessKeys = 0;
int (*releaseProbe)(int scanCode) = nullptr;
int keyboardRunning = 0;

struct KeyName {
  const char* name;
  int scanCode;
};
const KeyName keyNames[] = {{"Escape", KEY_ESCAPE}, {"1", KEY_1},         {"P", KEY_P},         {"X", KEY_X},
                            {"S", KEY_S},           {"Space", KEY_SPACE}, {"Left", KEY_LEFT},   {"Right", KEY_RIGHT},
                            {"KP4", KEY_PAD4},      {"KP6", KEY_PAD6},
                            {"PageUp", KEY_PAGE_UP}, {"PageDown", KEY_PAGE_DOWN}, {"Home", KEY_HOME}};
}  // namespace

int scanCodeForKeyName(const char* name) {
  for (const KeyName& k : keyNames)
    if (std::strcmp(k.name, name) == 0) return k.scanCode;
  return 0;
}

void setWindowKeySource(int on) { windowKeys = on; }
void setHeadlessKeySource(int on) { headlessKeys = on; }
void setKeyReleaseProbe(int (*probe)(int scanCode)) { releaseProbe = probe; }

int startKeyboard() {
  for (int i = 0; i < 256; i++) {
    keyLatch[i] = 0;
    keyDown[i] = 0;
  }
  scriptNext = 0;
  if (!windowKeys && !headlessKeys && scriptCount == 0) return 0;
  keyboardRunning = 1;
  keyScriptFrame(0);
  return 1;
}

void stopKeyboard() { keyboardRunning = 0; }

void keyEvent(int scanCode, int down) {
  if (!keyboardRunning || scanCode <= 0 || scanCode > 255) return;
  if (down) {
    keyDown[scanCode] = 1;
    keyLatch[scanCode] = 2;
  } else {
    keyDown[scanCode] = 0;  // the latch stays until it is queried
  }
}

bool keyPressed(int scanCode) {
  if (scanCode < 0 || scanCode > 255) return false;
  int32_t taken = keyLatch[scanCode].exchange(0);
  // The re-reading after a query: a key still down is latched again, unless its release is
  // already queued (a tap shorter than a frame has then ended, and counts once).
  if (keyDown[scanCode] && releaseProbe && releaseProbe(scanCode)) keyDown[scanCode] = 0;
  if (keyDown[scanCode]) keyLatch[scanCode] = 2;
  return taken != 0;
}

void clearKeyScript() {
  std::free(script);
  script = nullptr;
  scriptCount = scriptNext = 0;
}

int parseKeyScript(const char* text) {
  clearKeyScript();
  int capacity = 0;
  int lineNumber = 0;
  const char* p = text;
  while (*p) {
    const char* end = std::strchr(p, '\n');
    size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    lineNumber++;
    char line[128];
    if (length >= sizeof line) {
      std::fprintf(stderr, "keys: line %d is too long\n", lineNumber);
      clearKeyScript();
      return 0;
    }
    std::memcpy(line, p, length);
    line[length] = 0;
    p = end ? end + 1 : p + length;
    char first[2];
    if (std::sscanf(line, "%1s", first) != 1) continue;  // empty line
    long long frame = -1;
    char name[32], extra[2];
    int fields = std::sscanf(line, "%lld %31s %1s", &frame, name, extra);
    int code = fields == 2 && frame >= 0 ? scanCodeForKeyName(name) : 0;
    if (code == 0) {
      std::fprintf(stderr, "keys: line %d: expected \"FRAME KEYNAME\"\n", lineNumber);
      clearKeyScript();
      return 0;
    }
    if (scriptCount == capacity) {
      capacity = capacity ? capacity * 2 : 16;
      script = static_cast<ScriptedKey*>(std::realloc(script, sizeof(ScriptedKey) * capacity));
    }
    // Keep the list ordered by frame (stable for presses of the same frame).
    int at = scriptCount;
    while (at > 0 && script[at - 1].frame > frame) {
      script[at] = script[at - 1];
      at--;
    }
    script[at] = {frame, code};
    scriptCount++;
  }
  return 1;
}

int loadKeyScript(const char* path) {
  FILE* f = std::fopen(path, "rb");
  struct stat st;
  if (!f || fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "keys: cannot read \"%s\": %s\n", path, f ? "a folder" : std::strerror(errno));
    if (f) std::fclose(f);
    return 0;
  }
  char* text = nullptr;
  size_t size = 0, capacity = 0;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (size + n + 1 > capacity) {
      capacity = (size + n + 1) * 2;
      text = static_cast<char*>(std::realloc(text, capacity));
    }
    std::memcpy(text + size, chunk, n);
    size += n;
  }
  // A read that fails part way (an I/O error) is no script, not an empty one.
  bool failed = std::ferror(f) != 0;
  int readError = errno;
  std::fclose(f);
  if (failed) {
    std::free(text);
    std::fprintf(stderr, "keys: cannot read \"%s\": %s\n", path, std::strerror(readError));
    return 0;
  }
  if (!text) return parseKeyScript("");
  text[size] = 0;
  if (std::strlen(text) != size) {
    std::free(text);
    std::fprintf(stderr, "keys: \"%s\" is not a text file\n", path);
    return 0;
  }
  int ok = parseKeyScript(text);
  std::free(text);
  return ok;
}

// A scripted press is a key going down and up within the frame: the latch holds it for the
// next query.
void keyScriptFrame(int64_t frame) {
  while (scriptNext < scriptCount && script[scriptNext].frame <= frame) {
    if (script[scriptNext].frame == frame) {
      keyEvent(script[scriptNext].scanCode, 1);
      keyEvent(script[scriptNext].scanCode, 0);
    }
    scriptNext++;
  }
}
