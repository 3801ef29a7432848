// Video output: the display-mode list, the screen's 32-bit FrameBuffer, the pixel converters
// from it to a surface's format, presenting with the frame-rate measurement, and the small
// backend interface behind which SDL2 and the headless output live.
#pragma once
#include <cstdint>

// One detected display mode; the list holds at most 100.
struct VideoMode {
  int index;
  int width, height;  // multiples of 4
  int bitsPerPixel;   // 16, 24 or 32
  int flags;          // VM_DIRECT_FORMAT, VM_SLOW_FORMAT
};
enum VideoModeFlag : int { VM_SLOW_FORMAT = 1, VM_DIRECT_FORMAT = 2 };
constexpr int MAX_VIDEO_MODES = 100;

// A surface's pixel format as a display offers it.
struct PixelFormat {
  int bitsPerPixel;
  uint32_t redMask, greenMask, blueMask;
  int rgb;             // the format is RGB (not YUV or similar)
  int paletteIndexed;  // 1, 2, 4, 8 bits or "to 8" palettes
};

// One mode as the display reports it, before the filters.
struct OfferedMode {
  int hasSize, hasFormat;
  int width, height;
  PixelFormat format;
  int pitch;  // bytes between rows; 0 when not reported
};

// Applies the listing filters and flags to one offered mode. Returns 1 and fills mode
// (index left to the caller) when the mode is listed, 0 when it is skipped.
int classifyMode(const OfferedMode& offered, bool hasMMX, VideoMode* mode);

// --- pixel converters: (destination, source pixels, destination byte count) ---
using ConvertRow = void (*)(void* destination, const uint32_t* source, int byteCount);

// The three 256-entry channel tables of the generic converters: entry i = (i >> loss) << shift.
struct ChannelTables {
  uint32_t red[256], green[256], blue[256];
};
extern ChannelTables channelTables;
void buildChannelTable(uint32_t mask, uint32_t* table);
void buildChannelTables(const PixelFormat& format);

void convert16Direct(void* destination, const uint32_t* source, int byteCount);
void convert16DirectScalar(void* destination, const uint32_t* source, int byteCount);
void convert16Table(void* destination, const uint32_t* source, int byteCount);
void convert24Direct(void* destination, const uint32_t* source, int byteCount);
void convert24Table(void* destination, const uint32_t* source, int byteCount);
void convert32Copy(void* destination, const uint32_t* source, int byteCount);
void convert32Table(void* destination, const uint32_t* source, int byteCount);

// The converter for a surface format (null for an unsupported depth); the channel tables
// must be filled for the table converters.
ConvertRow chooseConverter(const PixelFormat& format, int processorFamily, bool hasMMX);

// --- backends ---
enum VideoEventType : int { VE_NONE = 0, VE_KEY_DOWN, VE_KEY_UP, VE_QUIT };
struct VideoEvent {
  int type;
  int scanCode;  // DirectInput scan code of a key event
};

// What a backend's open reports about the surface frames are converted into.
struct SurfaceDesc {
  PixelFormat format;
  int pitch;  // 0 when not reported
};

struct VideoBackend {
  const char* name;
  int (*start)();  // 1 when the backend can be used
  void (*stop)();
  int (*listModes)(OfferedMode* modes, int capacity);  // returns the count
  int (*openScreen)(int width, int height, int depth, SurfaceDesc* desc);
  void* (*lockSurface)(int* pitch);  // null when the surface cannot be locked
  // Unlocks and shows the surface; the finished FrameBuffer comes along for the capture.
  void (*unlockAndShow)(const uint32_t* frame, int width, int height);
  void (*closeScreen)();
  int (*nextEvent)(VideoEvent* event);  // 1 when a message was taken
  void (*showCursor)(int shown);
  // The size of the display the picture is shown on (the desktop; headless: the 1920 x 1080
  // frame of an HD video). Returns 0 when it is not known.
  int (*displaySize)(int* width, int* height);
};
extern const VideoBackend sdlVideoBackend;
extern const VideoBackend headlessVideoBackend;
void setVideoBackend(const VideoBackend* backend);
const VideoBackend* videoBackend();

// Options of the sdl backend (from the command line).
struct VideoOptions {
  int windowed = 0;
  int vsync = 1;
  int sharp = 0;  // whole-number nearest scaling instead of linear filtering (--scale sharp)
};
extern VideoOptions videoOptions;

// Where a picture of pictureWidth x pictureHeight goes on an output of outputWidth x
// outputHeight: scaled to fit with its shape kept, centred (black bars beside or above it).
// With sharp, a picture that fits at least once is scaled by the largest whole number that
// fits; a larger picture is scaled down to fit as without it.
struct PictureRect {
  int x, y, width, height;
};
PictureRect fitPicture(int outputWidth, int outputHeight, int pictureWidth, int pictureHeight, int sharp);

// The largest 4:3 picture inside a display (both sides multiples of 4): 1440 x 1080 on a
// 1920 x 1080 display, 2880 x 2160 on 3840 x 2160. 0 x 0 for a display too small for 4 x 3.
void nativePictureSize(int displayWidth, int displayHeight, int* width, int* height);
// The native picture size of the chosen backend's display; returns 0 when the display's size
// is not known.
int displayNativePictureSize(int* width, int* height);

// Maps an SDL scancode to the DirectInput scan code the show asks for (0 when none).
int directInputScanCode(int sdlScancode);

// Receives every presented frame (capture, tests), whatever the backend.
using FrameSink = void (*)(const uint32_t* frame, int width, int height, void* user);
void setFrameSink(FrameSink sink, void* user);

// --- screen state and operations ---
extern int screenWidth, screenHeight, screenDepth;
extern uint32_t* screenFrame;  // the FrameBuffer; null while the screen is closed

int detectVideoModes(VideoMode** modes, int* count);
int selectVideoMode(int index);
int vidOpenScreen();
int vidCloseScreen();
void presentFrame();
// Shows the FrameBuffer on the screen and reads the window's messages, and nothing else: no
// frame of the show (no frame sink, frame rate, key script or present hook), as a progress
// picture while the show catches up unseen.
void showPictureOnly();
int frameRate();
void releaseDirectDraw();

// The frame-rate step of presentFrame with an explicit timer value (1/65536 s).
void frameRateTick(int32_t now);
void resetFrameRate();
// Frames presented since the screen was opened.
int64_t presentedFrames();

// The detected list (owned by the video layer until releaseDirectDraw / releaseVideoModes).
extern VideoMode* videoModes;
extern int videoModeCount;
void releaseVideoModes();

// Handles at most one pending window message: keys go to the keyboard, the quit message ends
// the show through fatalExit with code 0.
void pumpMessage();

// Message boxes (SDL's own while a display is there, else the text on standard error).
void showMessageBox(const char* title, const char* text, int warning);
void fatalMessageBox(const char* title, const char* text);
// 1 when DISPLAY or WAYLAND_DISPLAY is set and SDL's video starts.
int displayAvailable();

// Posts the quit message: the next pumpMessage ends the show as a closed window does.
void postQuitMessage();
// Run at the end of every presentFrame (frame limits, the virtual device's time).
void setPresentHook(void (*hook)());
