// The headless video backend: no window. The surface is memory in the FrameBuffer's own
// format (presenting measures the frame rate and feeds the frame sink, as with every backend).
// SIGINT and SIGTERM post the quit message. Its display is the 1920 x 1080 frame of an HD
// video: the native picture is 1440 x 1080.
#include <csignal>
#include <cstdlib>
#include <signal.h>

#include "platform/keyboard.h"
#include "platform/video.h"

namespace {
const int standardSizes[][2] = {{320, 240},   {512, 384},  {640, 480},   {800, 600},   {1024, 768},
                                {1280, 960},  {1600, 1200}, {1280, 720}, {1920, 1080}, {3840, 2160}};
constexpr int kDisplayWidth = 1920, kDisplayHeight = 1080;
volatile sig_atomic_t quitPosted = 0;
void* surface = nullptr;

void onSignal(int) { quitPosted = 1; }

int headlessStart() {
  quitPosted = 0;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  setHeadlessKeySource(1);
  return 1;
}

void headlessStop() {
  setHeadlessKeySource(0);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

void offer(OfferedMode* m, int width, int height) {
  *m = OfferedMode{};
  m->hasSize = m->hasFormat = 1;
  m->width = width;
  m->height = height;
  m->format = PixelFormat{32, 0xFF0000, 0x00FF00, 0x0000FF, 1, 0};
  m->pitch = width * 4;
}

// The standard sizes, then the display's native 4:3 picture.
int headlessListModes(OfferedMode* modes, int capacity) {
  int n = 0;
  for (const auto& size : standardSizes) {
    if (n == capacity) return n;
    offer(&modes[n++], size[0], size[1]);
  }
  int width, height;
  nativePictureSize(kDisplayWidth, kDisplayHeight, &width, &height);
  if (n < capacity) offer(&modes[n++], width, height);
  return n;
}

int headlessDisplaySize(int* width, int* height) {
  *width = kDisplayWidth;
  *height = kDisplayHeight;
  return 1;
}

int headlessOpen(int width, int height, int depth, SurfaceDesc* desc) {
  if (depth != 32) return 0;
  surface = std::malloc(static_cast<size_t>(width) * height * 4);
  if (!surface) return 0;
  desc->format = PixelFormat{32, 0xFF0000, 0x00FF00, 0x0000FF, 1, 0};
  desc->pitch = width * 4;
  return 1;
}

void* headlessLock(int* pitch) {
  *pitch = 0;
  return surface;
}

void headlessShow(const uint32_t*, int, int) {}

void headlessClose() {
  std::free(surface);
  surface = nullptr;
}

int headlessNextEvent(VideoEvent* event) {
  if (!quitPosted) return 0;
  event->type = VE_QUIT;
  event->scanCode = 0;
  return 1;
}

void headlessCursor(int) {}
}  // namespace

const VideoBackend headlessVideoBackend = {"headless",     headlessStart, headlessStop,      headlessListModes,
                                           headlessOpen,   headlessLock,  headlessShow,      headlessClose,
                                           headlessNextEvent, headlessCursor, headlessDisplaySize};
