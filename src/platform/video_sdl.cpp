// The SDL2 video backend: one window, desktop full screen by default (or a window), the frame
// uploaded to a streaming texture and scaled with black bars keeping its 4:3 picture.
// Alt+Enter toggles between full screen and window. Also the message boxes.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>

#include "platform/keyboard.h"
#include "platform/video.h"
#include "sound/driver_sdl.h"

namespace {
const int standardSizes[][2] = {{320, 240},  {512, 384},   {640, 480},  {800, 600},  {1024, 768},
                                {1280, 960}, {1600, 1200}, {1280, 720}, {1920, 1080}};
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
int started = 0;

// 1 when a release of the key is already in the event queue (looked at, not taken). The queue
// is not pumped here: that would put SDL's poll sentinel ahead of later events.
int sdlKeyReleaseQueued(int scanCode) {
  SDL_Event queued[64];
  int n = SDL_PeepEvents(queued, 64, SDL_PEEKEVENT, SDL_KEYUP, SDL_KEYUP);
  for (int i = 0; i < n; i++)
    if (directInputScanCode(queued[i].key.keysym.scancode) == scanCode) return 1;
  return 0;
}

int sdlStart() {
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  started = 1;
  setWindowKeySource(1);
  setKeyReleaseProbe(sdlKeyReleaseQueued);
  return 1;
}

void sdlStop() {
  if (!started) return;
  setWindowKeySource(0);
  setKeyReleaseProbe(nullptr);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  started = 0;
}

PixelFormat formatOf(Uint32 sdlFormat) {
  PixelFormat f{};
  int bpp = 0;
  Uint32 alpha = 0;
  if (SDL_PixelFormatEnumToMasks(sdlFormat, &bpp, &f.redMask, &f.greenMask, &f.blueMask, &alpha) == SDL_TRUE)
    f.rgb = 1;
  f.bitsPerPixel = bpp;
  f.paletteIndexed = SDL_ISPIXELFORMAT_INDEXED(sdlFormat) ? 1 : 0;
  if (SDL_ISPIXELFORMAT_FOURCC(sdlFormat)) f.rgb = 0;
  return f;
}

int sdlListModes(OfferedMode* modes, int capacity) {
  int n = 0;
  for (const auto& size : standardSizes) {
    if (n == capacity) return n;
    OfferedMode& m = modes[n++];
    m = OfferedMode{};
    m.hasSize = m.hasFormat = 1;
    m.width = size[0];
    m.height = size[1];
    m.format = formatOf(SDL_PIXELFORMAT_ARGB8888);
  }
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count && n < capacity; i++) {
    SDL_DisplayMode dm;
    if (SDL_GetDisplayMode(0, i, &dm) != 0) continue;
    PixelFormat f = formatOf(dm.format);
    bool known = false;
    for (int k = 0; k < n; k++)
      if (modes[k].width == dm.w && modes[k].height == dm.h && modes[k].format.bitsPerPixel == f.bitsPerPixel)
        known = true;
    if (known) continue;
    OfferedMode& m = modes[n++];
    m = OfferedMode{};
    m.hasSize = m.hasFormat = 1;
    m.width = dm.w;
    m.height = dm.h;
    m.format = f;
  }
  return n;
}

Uint32 textureFormatFor(int depth) {
  switch (depth) {
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_BGR24;
    case 32: return SDL_PIXELFORMAT_ARGB8888;
    default: return SDL_PIXELFORMAT_UNKNOWN;
  }
}

void sdlClose() {
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
}

int sdlOpen(int width, int height, int depth, SurfaceDesc* desc) {
  Uint32 format = textureFormatFor(depth);
  if (format == SDL_PIXELFORMAT_UNKNOWN) return 0;
  Uint32 flags = SDL_WINDOW_RESIZABLE | (videoOptions.windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  window = SDL_CreateWindow("Lumivora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!window) return 0;
  renderer = SDL_CreateRenderer(window, -1, videoOptions.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    sdlClose();
    return 0;
  }
  SDL_RenderSetLogicalSize(renderer, width, height);
  texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!texture) {
    sdlClose();
    return 0;
  }
  desc->format = formatOf(format);
  desc->pitch = 0;  // reported by every lock
  return 1;
}

void* sdlLock(int* pitch) {
  void* pixels = nullptr;
  if (!texture || SDL_LockTexture(texture, nullptr, &pixels, pitch) != 0) return nullptr;
  return pixels;
}

void sdlShow(const uint32_t* frame, int, int) {
  if (!renderer) return;
  if (frame) SDL_UnlockTexture(texture);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
}

void toggleFullScreen() {
  if (!window) return;
  bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// Takes messages until one for the show is found: keys (without auto-repeat) and the quit
// message; Alt+Enter is handled here, a removed sound device is told to the sound driver;
// everything else is answered by SDL.
int sdlNextEvent(VideoEvent* event) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) {
      event->type = VE_QUIT;
      return 1;
    }
    if (e.type == SDL_AUDIODEVICEREMOVED && !e.adevice.iscapture) sdlAudioDeviceRemoved(e.adevice.which);
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) continue;
    if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
      if (!e.key.repeat) toggleFullScreen();
      continue;
    }
    if (e.key.repeat) continue;
    int code = directInputScanCode(e.key.keysym.scancode);
    if (!code) continue;
    event->type = e.type == SDL_KEYDOWN ? VE_KEY_DOWN : VE_KEY_UP;
    event->scanCode = code;
    return 1;
  }
  return 0;
}

void sdlCursor(int shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }
}  // namespace

int directInputScanCode(int sdlScancode) {
  switch (sdlScancode) {
    case SDL_SCANCODE_ESCAPE: return KEY_ESCAPE;
    case SDL_SCANCODE_1: return KEY_1;
    case SDL_SCANCODE_P: return KEY_P;
    case SDL_SCANCODE_X: return KEY_X;
    case SDL_SCANCODE_S: return KEY_S;
    case SDL_SCANCODE_SPACE: return KEY_SPACE;
    case SDL_SCANCODE_KP_4: return KEY_PAD4;
    case SDL_SCANCODE_KP_6: return KEY_PAD6;
    case SDL_SCANCODE_LEFT: return KEY_LEFT;
    case SDL_SCANCODE_RIGHT: return KEY_RIGHT;
    default: return 0;
  }
}

const VideoBackend sdlVideoBackend = {"sdl",   sdlStart, sdlStop,  sdlListModes, sdlOpen,
                                      sdlLock, sdlShow,  sdlClose, sdlNextEvent, sdlCursor};

// The message box of the fatal path and of the dialog: SDL's own box while a display is
// there, else the text on standard error.
void showMessageBox(const char* title, const char* text, int warning) {
  bool shown = false;
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetNumVideoDisplays() > 0) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "dummy") != 0)
      shown = SDL_ShowSimpleMessageBox(warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION, title, text,
                                       nullptr) == 0;
  }
  if (!shown) {
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
  }
}

void fatalMessageBox(const char* title, const char* text) { showMessageBox(title, text, 0); }

// Whether a display is there to open windows on.
int displayAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wl || !*wl)) return 0;
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
  return 1;
}
