// The browser page's video backend: the picture goes into the page's canvas (a 4:3 picture the
// page fits into its window or the screen, black bars beside it), keys come from the page's
// key events as DirectInput scan codes, the setup dialog is the page's start screen, and
// message boxes are the page's. The running show hands control back to the browser after every
// frame and inside waits (Asyncify suspends the call there).
#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "platform/web.h"
#include "platform/zyn.h"
#include "sound/driver_web.h"

// clang-format off
EM_JS(void, zyn_screen_open, (int width, int height), { Module.zynPage.openScreen(width, height); });
EM_JS(void, zyn_screen_show, (const uint8_t* pixels, int width, int height), {
  Module.zynPage.show(HEAPU8.subarray(pixels, pixels + width * height * 4), width, height);
});
EM_JS(void, zyn_screen_close, (), { Module.zynPage.closeScreen(); });
EM_JS(int, zyn_next_key, (), { return Module.zynPage.nextKey(); });
EM_JS(void, zyn_cursor, (int shown), { Module.zynPage.showCursor(shown); });
EM_JS(int, zyn_display_width, (), { return Module.zynPage.displayWidth(); });
EM_JS(int, zyn_display_height, (), { return Module.zynPage.displayHeight(); });
EM_JS(void, zyn_message, (const char* title, const char* text), {
  Module.zynPage.message(UTF8ToString(title), UTF8ToString(text));
});
EM_JS(void, zyn_frame_time, (double milliseconds), { Module.zynPage.frameTime(milliseconds); });
// Back to the browser until its next animation frame, or (kind 1) until the event queue has run.
EM_JS(void, zyn_yield, (int kind), {
  Asyncify.handleSleep(function(wakeUp) { Module.zynPage.yieldControl(kind, wakeUp); });
});
EM_JS(double, zyn_now, (), { return performance.now(); });
// clang-format on

namespace {
const int standardSizes[][2] = {{320, 240},  {512, 384},   {640, 480},  {800, 600},   {1024, 768},
                                {1280, 960}, {1600, 1200}, {1280, 720}, {1920, 1080}, {3840, 2160}};
uint32_t* surface = nullptr;
int surfaceWidth = 0, surfaceHeight = 0;
double lastYield = 0;
double busySinceFrame = 0;  // ms of work since the last frame, before the last wait's yield

int webStart() {
  setWindowKeySource(1);
  return 1;
}
void webStop() { setWindowKeySource(0); }

// The canvas takes 8-bit red, green, blue and alpha in that byte order.
void offer(OfferedMode* m, int width, int height) {
  *m = OfferedMode{};
  m->hasSize = m->hasFormat = 1;
  m->width = width;
  m->height = height;
  m->format = PixelFormat{32, 0x0000FF, 0x00FF00, 0xFF0000, 1, 0};
  m->pitch = width * 4;
}

int webDisplaySize(int* width, int* height) {
  *width = zyn_display_width();
  *height = zyn_display_height();
  return *width > 0 && *height > 0;
}

// The standard sizes, then the screen's native 4:3 picture.
int webListModes(OfferedMode* modes, int capacity) {
  int n = 0;
  for (const auto& size : standardSizes) {
    if (n == capacity) return n;
    offer(&modes[n++], size[0], size[1]);
  }
  int displayWidth, displayHeight, width, height;
  if (webDisplaySize(&displayWidth, &displayHeight)) {
    nativePictureSize(displayWidth, displayHeight, &width, &height);
    bool listed = false;
    for (int i = 0; i < n; i++) listed = listed || (modes[i].width == width && modes[i].height == height);
    if (width > 0 && !listed && n < capacity) offer(&modes[n++], width, height);
  }
  return n;
}

int webOpen(int width, int height, int depth, SurfaceDesc* desc) {
  if (depth != 32) return 0;
  surface = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(width) * height * 4));
  if (!surface) return 0;
  surfaceWidth = width;
  surfaceHeight = height;
  desc->format = PixelFormat{32, 0x0000FF, 0x00FF00, 0xFF0000, 1, 0};
  desc->pitch = width * 4;
  zyn_screen_open(width, height);
  return 1;
}

void* webLock(int* pitch) {
  *pitch = 0;
  return surface;
}

// The converted rows carry alpha 0; the canvas needs them opaque.
void webShow(const uint32_t* frame, int width, int height) {
  if (!frame || !surface) return;
  size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; i++) surface[i] |= 0xFF000000u;
  zyn_screen_show(reinterpret_cast<const uint8_t*>(surface), width, height);
}

void webClose() {
  zyn_screen_close();
  std::free(surface);
  surface = nullptr;
}

int webNextEvent(VideoEvent* event) {
  int key = zyn_next_key();
  if (key == 0) return 0;
  if (key < 0) {
    event->type = VE_QUIT;
    event->scanCode = 0;
    return 1;
  }
  event->type = (key & 0x10000) ? VE_KEY_DOWN : VE_KEY_UP;
  event->scanCode = key & 0xFFFF;
  return 1;
}

void webCursor(int shown) { zyn_cursor(shown); }
}  // namespace

const VideoBackend webVideoBackend = {"web",     webStart, webStop,      webListModes, webOpen,          webLock,
                                      webShow,   webClose, webNextEvent, webCursor,    webDisplaySize};

// The page has its own start screen: the dialog's choices are made there.
int runSetupDialog() { return 100; }

int displayAvailable() { return 1; }

void showMessageBox(const char* title, const char* text, int) { zyn_message(title, text); }
void fatalMessageBox(const char* title, const char* text) { zyn_message(title, text); }

// A frame's time is the player's own work from one presented frame to the next: the spans
// between the yields that fall inside it are added up (the browser's time in a yield is not
// the frame's).
void webFrameYield() {
  double now = zyn_now();
  zyn_frame_time(busySinceFrame + (now - lastYield));
  busySinceFrame = 0;
  zyn_yield(0);
  lastYield = zyn_now();
  webSoundPump();
}

void webWaitYield() {
  double now = zyn_now();
  if (now - lastYield < 10) return;
  busySinceFrame += now - lastYield;
  zyn_yield(1);
  lastYield = zyn_now();
  webSoundPump();
}
#endif
