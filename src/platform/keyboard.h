// Key latches in DirectInput scan codes. Key events arrive with the window messages that
// presentFrame handles (or from a key script in the headless backend); the main loop only
// asks whether a key was pressed since its last query.
#pragma once
#include <atomic>
#include <cstdint>

// Scan codes the show asks for.
enum ScanCode : int {
  KEY_ESCAPE = 1,
  KEY_1 = 2,
  KEY_P = 25,
  KEY_S = 31,
  KEY_X = 45,
  KEY_SPACE = 57,
  KEY_PAD4 = 75,
  KEY_PAD6 = 77,
  KEY_HOME = 199,
  KEY_PAGE_UP = 201,
  KEY_LEFT = 203,
  KEY_RIGHT = 205,
  KEY_PAGE_DOWN = 209
};

// 2 after the key was seen down, set back to 0 by keyPressed.
extern std::atomic<int32_t> keyLatch[256];
// 1 while the key is down at the last reading.
extern std::atomic<int32_t> keyDown[256];

// 1 when a key source runs (a window, or a key script), 0 otherwise: the caller logs and the
// show runs without keys.
int startKeyboard();
void stopKeyboard();
// True when the key has been seen down since the last query for it; a held key reports a
// press at every query.
bool keyPressed(int scanCode);

// A new key state from the key source (down or up).
void keyEvent(int scanCode, int down);

// Scripted presses for runs without a keyboard: lines "FRAME KEYNAME". Returns 1, or 0 with a
// message on standard error when the file cannot be read or a line is malformed.
int loadKeyScript(const char* path);
int parseKeyScript(const char* text);
void clearKeyScript();
// Delivers the scripted presses of frame (the number of frames presented so far).
void keyScriptFrame(int64_t frame);
// The scan code for a key name of the script ("Escape", "1", "P", "X", "S", "Space", "Left",
// "Right", "KP4", "KP6", "PageUp", "PageDown", "Home"), 0 when unknown.
int scanCodeForKeyName(const char* name);
// The key source is a window (set by the sdl backend when it runs).
void setWindowKeySource(int on);
// The key source is a headless run: a keyboard by design that never reports a key.
void setHeadlessKeySource(int on);
// Asked by keyPressed before it latches a held key again: returns 1 when the key's release
// is already waiting in the window's queue (the key is no longer down at this reading). Set
// by the sdl backend; null when the source has no queue to look into.
void setKeyReleaseProbe(int (*probe)(int scanCode));
