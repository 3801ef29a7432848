// The SDL2 video backend: one window, desktop full screen by default (or a window), the frame
// uploaded to a streaming texture and scaled with black bars keeping its 4:3 picture.
// Alt+Enter toggles between full screen and window. Also the message boxes.
//
// The picture always fits the window's real drawable. An X server without a window manager
// leaves a window at the size it was created with when SDL asks for full screen, while SDL
// goes on believing the desktop size; there the window is moved and sized to cover the
// display itself, and where the drawable still differs from SDL's idea SDL is told the real
// size, so the picture fills the window as it is.
#include "platform/keyboard.h"
#include "platform/video.h"
#include "sound/driver_sdl.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>

namespace {
const int standardSizes[][2] = {{320, 240},  {512, 384},   {640, 480},  {800, 600},  {1024, 768},
                                {1280, 960}, {1600, 1200}, {1280, 720}, {1920, 1080}};
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
int started = 0;
int windowedWidth = 0, windowedHeight = 0;  // the window's size out of full screen
int textureSharp = -1;                       // the texture's scale mode: 1 nearest, 0 linear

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

int sdlDisplaySize(int* width, int* height) {
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) return 0;
  *width = desktop.w;
  *height = desktop.h;
  return 1;
}

void offer(OfferedMode* m, int width, int height) {
  *m = OfferedMode{};
  m->hasSize = m->hasFormat = 1;
  m->width = width;
  m->height = height;
  m->format = formatOf(SDL_PIXELFORMAT_ARGB8888);
}

// The standard sizes, the display's native 4:3 picture, then the display's own modes.
int sdlListModes(OfferedMode* modes, int capacity) {
  int n = 0;
  for (const auto& size : standardSizes) {
    if (n == capacity) return n;
    offer(&modes[n++], size[0], size[1]);
  }
  int nativeWidth = 0, nativeHeight = 0, displayWidth, displayHeight;
  if (sdlDisplaySize(&displayWidth, &displayHeight)) nativePictureSize(displayWidth, displayHeight, &nativeWidth, &nativeHeight);
  bool listed = false;
  for (int k = 0; k < n; k++)
    if (modes[k].width == nativeWidth && modes[k].height == nativeHeight) listed = true;
  if (nativeWidth > 0 && !listed && n < capacity) offer(&modes[n++], nativeWidth, nativeHeight);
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

// The X11 connection and window behind the SDL window; false on other video drivers.
bool x11Window(Display** display, Window* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return *display != nullptr;
}

// A window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK).
bool windowManagerRunning(Display* display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                  &items, &after, &data);
  bool running = status == Success && type == XA_WINDOW && items == 1;
  if (data) XFree(data);
  return running;
}

bool x11Size(Display* display, Window xwindow, int* width, int* height) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, xwindow, &attributes)) return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

bool fullScreen() {
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

// Brings the drawable and SDL's idea of it into agreement (see the top of the file). With a
// window manager, the manager's answers reach SDL as events and SDL's size is the real one.
void fitWindowToDrawable() {
  Display* display;
  Window xwindow;
  if (!x11Window(&display, &xwindow) || windowManagerRunning(display)) return;
  XSync(display, False);
  int realWidth, realHeight;
  if (!x11Size(display, xwindow, &realWidth, &realHeight)) return;
  SDL_Rect bounds;
  if (fullScreen() && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) == 0 &&
      (realWidth != bounds.w || realHeight != bounds.h)) {
    XMoveResizeWindow(display, xwindow, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                      static_cast<unsigned>(bounds.h));
    XRaiseWindow(display, xwindow);
    XSync(display, False);
    if (!x11Size(display, xwindow, &realWidth, &realHeight)) return;
  }
  int sdlWidth, sdlHeight;
  SDL_GetWindowSize(window, &sdlWidth, &sdlHeight);
  if (realWidth == sdlWidth && realHeight == sdlHeight) return;
  // Full screen did not take effect: the picture fits the window as it is.
  if (fullScreen()) SDL_SetWindowFullscreen(window, 0);
  SDL_SetWindowSize(window, realWidth, realHeight);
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
  texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!texture) {
    sdlClose();
    return 0;
  }
  textureSharp = -1;
  windowedWidth = width;
  windowedHeight = height;
  fitWindowToDrawable();
  desc->format = formatOf(format);
  desc->pitch = 0;  // reported by every lock
  return 1;
}

void* sdlLock(int* pitch) {
  void* pixels = nullptr;
  if (!texture || SDL_LockTexture(texture, nullptr, &pixels, pitch) != 0) return nullptr;
  return pixels;
}

void sdlShow(const uint32_t* frame, int width, int height) {
  if (!renderer) return;
  if (frame) SDL_UnlockTexture(texture);
  // The output's size is asked every frame, so that the picture follows every resize.
  int outputWidth = 0, outputHeight = 0;
  SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
  PictureRect place = fitPicture(outputWidth, outputHeight, width, height, videoOptions.sharp);
  int sharp = videoOptions.sharp && place.width >= width ? 1 : 0;
  if (sharp != textureSharp) {
    SDL_SetTextureScaleMode(texture, sharp ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    textureSharp = sharp;
  }
  SDL_Rect target{place.x, place.y, place.width, place.height};
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, &target);
  SDL_RenderPresent(renderer);
}

void toggleFullScreen() {
  if (!window) return;
  if (fullScreen()) {
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowSize(window, windowedWidth, windowedHeight);
  } else {
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  fitWindowToDrawable();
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
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_SHOWN)) {
      fitWindowToDrawable();
      continue;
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
    case SDL_SCANCODE_PAGEUP: return KEY_PAGE_UP;
    case SDL_SCANCODE_PAGEDOWN: return KEY_PAGE_DOWN;
    case SDL_SCANCODE_HOME: return KEY_HOME;
    default: return 0;
  }
}

const VideoBackend sdlVideoBackend = {"sdl",    sdlStart, sdlStop,  sdlListModes, sdlOpen,       sdlLock,
                                      sdlShow,  sdlClose, sdlNextEvent, sdlCursor, sdlDisplaySize};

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
