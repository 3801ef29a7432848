// The screen: mode list, selection, open, present, close and the frame rate, over the backend
// chosen at start (sdl or headless). Runs on the main thread only.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/clock.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/thread_pool.h"
#include "platform/cpu.h"
#include "platform/keyboard.h"
#include "platform/settings.h"
#include "platform/video.h"
#include "platform/web.h"

// Keeps the program's screen state. Modes come from the chosen backend and pass through
// classifyMode. selectVideoMode copies one mode into screenWidth, screenHeight and screenDepth.
// vidOpenScreen opens the backend surface, picks a row converter and allocates the 32-bit
// FrameBuffer that the show draws into. Each presentFrame converts that buffer into the locked
// surface in bands, shows it, feeds the frame sink, handles one window message and updates the
// smoothed frame rate. The backend starts lazily on first need and stops in releaseDirectDraw;
// selectVideoMode needs videoModes and videoModeCount filled first.
int screenWidth = 0, screenHeight = 0, screenDepth = 0;
uint32_t* screenFrame = nullptr;
VideoMode* videoModes = nullptr;
int videoModeCount = 0;
VideoOptions videoOptions;

namespace {
const VideoBackend* backend = nullptr;
void* screenBlock = nullptr;
int rowBytes = 0;
int surfacePitch = 0;
ConvertRow convertRow = nullptr;
int screenOpen = 0;
int backendStarted = 0;
int64_t frameCounter = 0;
int32_t previousFrameTime = 0;
float smoothedRate = 0;
int quitPosted = 0;
FrameSink frameSink = nullptr;
void* frameSinkUser = nullptr;
void (*presentHook)() = nullptr;

// A failed start leaves backendStarted at 0, so the next call tries start again; with no backend
// set it always returns 0.
int ensureBackend() {
  if (!backend) return 0;
  if (!backendStarted) backendStarted = backend->start();
  return backendStarted;
}
}  // namespace

void setVideoBackend(const VideoBackend* b) { backend = b; }
const VideoBackend* videoBackend() { return backend; }

int detectVideoModes(VideoMode** modes, int* count) {
  *modes = nullptr;
  *count = 0;
  if (!ensureBackend()) return 0;
  // Room for 512 offered modes; at most MAX_VIDEO_MODES that pass classifyMode are kept,
  // renumbered from 0 in offered order.
  OfferedMode* offered = static_cast<OfferedMode*>(std::malloc(sizeof(OfferedMode) * 512));
  int n = backend->listModes(offered, 512);
  VideoMode* list = static_cast<VideoMode*>(std::malloc(sizeof(VideoMode) * MAX_VIDEO_MODES));
  int recorded = 0;
  for (int i = 0; i < n && recorded < MAX_VIDEO_MODES; i++) {
    if (!classifyMode(offered[i], processorHasMmx(), &list[recorded])) continue;
    list[recorded].index = recorded;
    recorded++;
  }
  std::free(offered);
  // An empty result is freed and reported as 0, so a caller never gets a non-null list with a
  // count of 0.
  if (recorded == 0) {
    std::free(list);
    return 0;
  }
  *modes = list;
  *count = recorded;
  return 1;
}

void releaseVideoModes() {
  std::free(videoModes);
  videoModes = nullptr;
  videoModeCount = 0;
}

int selectVideoMode(int index) {
  if (!ensureBackend() || index < 0 || index >= videoModeCount) return 0;
  screenWidth = videoModes[index].width;
  screenHeight = videoModes[index].height;
  screenDepth = videoModes[index].bitsPerPixel;
  return 1;
}

int vidOpenScreen() {
  logLine("vidOpenScreen: opening");
  screenFrame = nullptr;
  // screenFrame was cleared just above, so any failed open leaves it null.
  if (!ensureBackend() || screenWidth <= 0 || screenHeight <= 0) return 0;
  SurfaceDesc desc{};
  if (!backend->openScreen(screenWidth, screenHeight, screenDepth, &desc)) {
    logLine("vid: unable to open surface");
    return 0;
  }
  if (!desc.format.rgb) {
    logLine("vid: no RGB flags in surface");
    backend->closeScreen();
    return 0;
  }
  // The family is bits 4 to 7 of familyModel: 0x65 gives 6.
  convertRow = chooseConverter(desc.format, ((processorInfo.familyModel >> 4) & 15), processorHasMmx());
  if (!convertRow) {
    backend->closeScreen();
    return 0;
  }
  buildChannelTables(desc.format);
  // A 640-pixel row at 16 bits is 1280 bytes. A reported pitch of 0 falls back to that, and a
  // pitch shorter than one row makes the open fail.
  rowBytes = screenWidth * (desc.format.bitsPerPixel / 8);
  surfacePitch = desc.pitch ? desc.pitch : rowBytes;
  if (surfacePitch < rowBytes) {
    backend->closeScreen();
    return 0;
  }
  size_t pixelBytes = static_cast<size_t>(screenWidth) * screenHeight * 4;
  screenBlock = std::malloc(pixelBytes + 8);
  // The 8 spare bytes let the frame start on the next 8-byte boundary: a block at 0x1003 gives a
  // frame at 0x1008.
  screenFrame = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(screenBlock) + 7) & ~uintptr_t(7));
  std::memset(screenFrame, 0, pixelBytes);
  screenOpen = 1;
  // After the reset, this present shows the black frame and counts as frame 1.
  resetFrameRate();
  presentFrame();
  backend->showCursor(1);  // the wait cursor while the show loads; hidden by every present
  return 1;
}

int vidCloseScreen() {
  if (!screenOpen) return 0;
  logLine("vidCloseScreen: Closing");
  backend->closeScreen();
  std::free(screenBlock);
  screenBlock = nullptr;
  screenFrame = nullptr;
  screenOpen = 0;
  return 1;
}

void releaseDirectDraw() {
  if (screenOpen) vidCloseScreen();  // the fatal path closes the devices with the screen open
  // Stops only a started backend; clearing the flag lets a later ensureBackend start it again.
  if (backend && backendStarted) backend->stop();
  backendStarted = 0;
}

void resetFrameRate() {
  frameCounter = 0;
  previousFrameTime = 0;
  smoothedRate = 0;
}

void frameRateTick(int32_t now) {
  frameCounter++;
  // Ticks are 1/65536 s, and the unsigned difference survives wraparound: a gap of 2184 ticks
  // gives about 30 frames per second. Equal times count as 999.
  double instant = now == previousFrameTime
                       ? 999.0
                       : 65536.0 / static_cast<double>(static_cast<uint32_t>(now) - static_cast<uint32_t>(previousFrameTime));
  // Each frame moves the average 5% toward the instant rate.
  smoothedRate = static_cast<float>(smoothedRate * 0.95 + instant * 0.05);
  previousFrameTime = now;
}

// Hundredths of frames per second: a smoothed 25.5 returns 2550.
int frameRate() { return static_cast<int>(smoothedRate * 100.0); }

int64_t presentedFrames() { return frameCounter; }

namespace {
// The locked surface and the pitch to use, shared read-only by every band.
struct ConvertJob {
  unsigned char* surface;
  int pitch;
};

// Rows [first, last) of the frame into the locked surface: contiguous rows in one call, others
// row by row.
void convertBand(void* arg, int first, int last) {
  const ConvertJob& j = *static_cast<const ConvertJob*>(arg);
  unsigned char* row = j.surface + static_cast<size_t>(first) * j.pitch;
  const uint32_t* source = screenFrame + static_cast<size_t>(first) * screenWidth;
  // With unpadded rows a band is one run: rows 0 to 240 at 640 pixels and 32 bits make 614400
  // bytes in one call.
  if (j.pitch == rowBytes) {
    convertRow(row, source, rowBytes * (last - first));
    return;
  }
  for (int y = first; y < last; y++, row += j.pitch, source += screenWidth) convertRow(row, source, rowBytes);
}
}  // namespace

// The conversion is shared between the renderer's threads by rows.
namespace {
// The FrameBuffer converted into the screen's surface and shown.
void showOnScreen() {
  int pitch = 0;
  void* surface = backend->lockSurface(&pitch);
  if (surface) {
    // A lock that reports pitch 0, as the headless one does, uses the pitch fixed at open.
    ConvertJob job{static_cast<unsigned char*>(surface), pitch == 0 ? surfacePitch : pitch};
    poolBands(screenHeight, int64_t(screenWidth) * screenHeight, convertBand, &job);
  }
  // A failed lock still shows the picture, but passes a null frame so the backend skips its
  // unlock.
  backend->unlockAndShow(surface ? screenFrame : nullptr, screenWidth, screenHeight);
}
}  // namespace

void presentFrame() {
  // The steps after this block run even with the screen closed, so messages, frame rate, key
  // script and hook keep going.
  if (screenOpen) {
    showOnScreen();
    if (frameSink) frameSink(screenFrame, screenWidth, screenHeight, frameSinkUser);
  }
#ifdef __EMSCRIPTEN__
  webFrameYield();
#endif
  pumpMessage();
  // Hiding the cursor here ends the wait cursor that vidOpenScreen turned on.
  if (backend && backendStarted) backend->showCursor(0);
  frameRateTick(systemClock());
  keyScriptFrame(frameCounter);
  if (presentHook) presentHook();
}

void showPictureOnly() {
  if (!screenOpen) return;
  showOnScreen();
  pumpMessage();
}

void postQuitMessage() { quitPosted = 1; }

void setFrameSink(FrameSink sink, void* user) {
  frameSink = sink;
  frameSinkUser = user;
}
void setPresentHook(void (*hook)()) { presentHook = hook; }

void pumpMessage() {
  // The posted quit is checked before the backend test, so it also works with no backend started.
  if (quitPosted) {
    quitPosted = 0;
    fatalExit(0, "");
  }
  if (!backend || !backendStarted) return;
#ifdef __EMSCRIPTEN__
  webWaitYield();
#endif
  VideoEvent event{};
  // At most one message is handled per call.
  if (!backend->nextEvent(&event)) return;
  switch (event.type) {
    case VE_QUIT: fatalExit(0, ""); break;
    case VE_KEY_DOWN: keyEvent(event.scanCode, 1); break;
    case VE_KEY_UP: keyEvent(event.scanCode, 0); break;
    default: break;
  }
}

PictureRect fitPicture(int outputWidth, int outputHeight, int pictureWidth, int pictureHeight, int sharp) {
  if (outputWidth <= 0 || outputHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return PictureRect{0, 0, 0, 0};
  int64_t width, height;
  // 1920 x 1080 over 640 x 480 gives min(3, 2) = 2, so the sharp picture is 1280 x 960 at (320,
  // 60).
  int whole = std::min(outputWidth / pictureWidth, outputHeight / pictureHeight);
  if (sharp && whole >= 1) {
    width = static_cast<int64_t>(pictureWidth) * whole;
    height = static_cast<int64_t>(pictureHeight) * whole;
  } else if (static_cast<int64_t>(outputWidth) * pictureHeight >= static_cast<int64_t>(outputHeight) * pictureWidth) {
    // The output is wider than the picture: full height, bars left and right.
    height = outputHeight;
    // Adding half the divisor rounds to the nearest pixel. For 640 x 480 on 1080 rows: (1382400 +
    // 480) / 960 = 1440.
    width = (static_cast<int64_t>(pictureWidth) * outputHeight * 2 + pictureHeight) / (2 * pictureHeight);
  } else {
    width = outputWidth;
    height = (static_cast<int64_t>(pictureHeight) * outputWidth * 2 + pictureWidth) / (2 * pictureWidth);
  }
  return PictureRect{static_cast<int>((outputWidth - width) / 2), static_cast<int>((outputHeight - height) / 2),
                     static_cast<int>(width), static_cast<int>(height)};
}

void nativePictureSize(int displayWidth, int displayHeight, int* width, int* height) {
  // A height of 12k gives the width 16k: exactly 4:3, both sides multiples of 4.
  int64_t h = std::min<int64_t>(displayHeight, static_cast<int64_t>(displayWidth) * 3 / 4);
  // Below 12 nothing fits. Otherwise the height rounds down to a multiple of 12: a 1000 x 700
  // display gives 696 x 928.
  if (h < 12) h = 0;
  h -= h % 12;
  *height = static_cast<int>(h);
  *width = static_cast<int>(h / 3 * 4);
}

int displayNativePictureSize(int* width, int* height) {
  int displayWidth = 0, displayHeight = 0;
  // A backend table may leave displaySize null, which counts as an unknown size.
  if (!ensureBackend() || !backend->displaySize || !backend->displaySize(&displayWidth, &displayHeight)) return 0;
  nativePictureSize(displayWidth, displayHeight, width, height);
  // A display too small for 4 x 3 gives width 0, so the result is 0.
  return *width > 0;
}
