// Frame-rate smoothing, the headless backend's mode list, presenting into a capture sink.
#include <SDL.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/thread_pool.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "sound/player.h"
#include "test_util.h"

TEST(FrameRate, SmoothingFigures) {
  resetFrameRate();
  EXPECT_EQ(frameRate(), 0);
  // Two presents in the same timer tick count 999 frames per second.
  frameRateTick(0);
  EXPECT_EQ(frameRate(), static_cast<int>(static_cast<float>(999.0 * 0.05) * 100.0));
  // n frames at a steady 50 per second: close to 100 * 50 * (1 - 0.95^n).
  resetFrameRate();
  int32_t t = 0;
  double exact = 0;
  for (int n = 1; n <= 20; n++) {
    t += 1311;  // 65536 / 50, rounded
    frameRateTick(t);
    exact = exact * 0.95 + 65536.0 / 1311 * 0.05;
  }
  EXPECT_NEAR(frameRate(), 100 * 50 * (1 - std::pow(0.95, 20)), 2.0);
  EXPECT_EQ(frameRate(), static_cast<int>(exact * 100));
  // The difference is taken as an unsigned number across the clock's wrap.
  resetFrameRate();
  frameRateTick(2147483582);
  frameRateTick(static_cast<int32_t>(2147483582u + 65536u));
}

// The headless display is the frame of an HD video: its native picture ends the list.
TEST(HeadlessVideo, ModeListIsTheStandardListPlus4KAndTheNativePicture) {
  setVideoBackend(&headlessVideoBackend);
  VideoMode* modes = nullptr;
  int count = 0;
  ASSERT_EQ(detectVideoModes(&modes, &count), 1);
  ASSERT_EQ(count, 11);
  EXPECT_EQ(modes[0].width, 320);
  EXPECT_EQ(modes[1].width, 512);
  EXPECT_EQ(modes[1].height, 384);
  EXPECT_EQ(modes[9].width, 3840);
  EXPECT_EQ(modes[9].height, 2160);
  EXPECT_EQ(modes[10].width, 1440);
  EXPECT_EQ(modes[10].height, 1080);
  int width = 0, height = 0;
  ASSERT_EQ(displayNativePictureSize(&width, &height), 1);
  EXPECT_EQ(width, 1440);
  EXPECT_EQ(height, 1080);
  for (int i = 0; i < count; i++) {
    EXPECT_EQ(modes[i].index, i);
    EXPECT_EQ(modes[i].bitsPerPixel, 32);
    EXPECT_EQ(modes[i].flags, VM_DIRECT_FORMAT);
  }
  std::free(modes);
  releaseDirectDraw();
}

TEST(PictureFit, PlacesThePictureOnTheOutput) {
  struct Case {
    int outputWidth, outputHeight, pictureWidth, pictureHeight, sharp;
    PictureRect expected;
  } cases[] = {
      {1920, 1080, 512, 384, 0, {240, 0, 1440, 1080}},    // pillarbox, scaled by 2.8125
      {1920, 1080, 512, 384, 1, {448, 156, 1024, 768}},   // whole numbers: twice
      {1920, 1080, 1440, 1080, 0, {240, 0, 1440, 1080}},  // the native picture as it is
      {1920, 1080, 1440, 1080, 1, {240, 0, 1440, 1080}},
      {3840, 2160, 512, 384, 1, {640, 120, 2560, 1920}},  // five times
      {1920, 1080, 2880, 2160, 1, {240, 0, 1440, 1080}},  // larger than the output: scaled down to fit
      {512, 384, 512, 384, 0, {0, 0, 512, 384}},          // the window of the picture's size
      {768, 1024, 512, 384, 0, {0, 224, 768, 576}},       // letterbox on a tall output
      {1000, 1000, 512, 384, 1, {244, 308, 512, 384}},    // fits once only
      {1000, 1000, 320, 240, 1, {20, 140, 960, 720}},
      {1366, 768, 512, 384, 0, {171, 0, 1024, 768}},      // an odd margin: one pixel more on the right
      {0, 1080, 512, 384, 0, {0, 0, 0, 0}},
      {1920, 1080, 0, 384, 1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outputWidth << "x" << c.outputHeight << " " << c.pictureWidth << "x"
                                    << c.pictureHeight << " sharp " << c.sharp);
    PictureRect r = fitPicture(c.outputWidth, c.outputHeight, c.pictureWidth, c.pictureHeight, c.sharp);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

TEST(PictureFit, NativePictureIsTheLargest4To3Inside) {
  struct Case {
    int displayWidth, displayHeight, width, height;
  } cases[] = {
      {1920, 1080, 1440, 1080}, {3840, 2160, 2880, 2160}, {2560, 1440, 1920, 1440}, {1024, 768, 1024, 768},
      {1280, 800, 1056, 792},   {1366, 768, 1024, 768},   {768, 1024, 768, 576},    {1600, 1200, 1600, 1200},
      {11, 11, 0, 0},           {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int width = -1, height = -1;
    nativePictureSize(c.displayWidth, c.displayHeight, &width, &height);
    EXPECT_EQ(width, c.width) << c.displayWidth << "x" << c.displayHeight;
    EXPECT_EQ(height, c.height) << c.displayWidth << "x" << c.displayHeight;
    EXPECT_EQ(width % 4, 0);
    EXPECT_EQ(height % 4, 0);
    EXPECT_EQ(width * 3, height * 4);
  }
}

namespace {
struct Captured {
  int frames = 0;
  std::vector<uint32_t> last;
  int width = 0, height = 0;
};
void sink(const uint32_t* frame, int w, int h, void* user) {
  Captured* c = static_cast<Captured*>(user);
  c->frames++;
  c->width = w;
  c->height = h;
  c->last.assign(frame, frame + static_cast<size_t>(w) * h);
}
}  // namespace

TEST(HeadlessVideo, OpenPresentClose) {
  LogCapture log;
  setVideoBackend(&headlessVideoBackend);
  ASSERT_EQ(detectVideoModes(&videoModes, &videoModeCount), 1);
  Captured captured;
  setFrameSink(sink, &captured);
  EXPECT_EQ(vidCloseScreen(), 0) << "not open yet";
  ASSERT_EQ(selectVideoMode(1), 1);
  EXPECT_EQ(screenWidth, 512);
  EXPECT_EQ(screenHeight, 384);
  ASSERT_EQ(vidOpenScreen(), 1);
  ASSERT_NE(screenFrame, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(screenFrame) % 8, 0u);
  EXPECT_EQ(captured.frames, 1) << "the black frame is presented once at open";
  EXPECT_EQ(captured.last, std::vector<uint32_t>(512 * 384, 0));
  screenFrame[5] = 0x00123456;
  presentFrame();
  EXPECT_EQ(captured.frames, 2);
  EXPECT_EQ(captured.last[5], 0x00123456u);
  EXPECT_EQ(presentedFrames(), 2);
  EXPECT_EQ(vidCloseScreen(), 1);
  EXPECT_EQ(screenFrame, nullptr);
  EXPECT_EQ(selectVideoMode(99), 0);
  setFrameSink(nullptr, nullptr);
  releaseDirectDraw();
  releaseVideoModes();
  std::string text = log.text();
  EXPECT_NE(text.find("vidOpenScreen: opening\r\n"), std::string::npos);
  EXPECT_NE(text.find("vidCloseScreen: Closing\r\n"), std::string::npos);
}

TEST(SdlVideo, ScanCodeMap) {
  // SDL scancodes (USB usage ids) of the keys the show asks for.
  struct {
    int sdl, code;
  } keys[] = {{41, 1}, {30, 2}, {19, 25}, {27, 45}, {22, 31}, {44, 57}, {92, 75}, {94, 77}, {80, 203}, {79, 205}, {4, 0}};
  for (auto& k : keys) EXPECT_EQ(directInputScanCode(k.sdl), k.code) << k.sdl;
}

namespace {
// A backend whose surface rows are longer than the picture's (pitch 4096 for 640 x 480 x 32),
// or 16-bit 555 with contiguous rows: presentFrame must convert into exactly those bytes.
struct FakeSurface {
  int depth = 32;
  int pitch = 4096;
  uint32_t red = 0xFF0000, green = 0xFF00, blue = 0xFF;
  std::vector<unsigned char> bytes;
} fake;

int fakeStart() { return 1; }
void fakeStop() {}
int fakeList(OfferedMode* m, int) {
  m[0] = OfferedMode{1, 1, 640, 480, PixelFormat{fake.depth, fake.red, fake.green, fake.blue, 1, 0}, fake.pitch};
  return 1;
}
int fakeOpen(int, int height, int depth, SurfaceDesc* desc) {
  desc->format = PixelFormat{depth, fake.red, fake.green, fake.blue, 1, 0};
  desc->pitch = fake.pitch;
  fake.bytes.assign(static_cast<size_t>(fake.pitch) * height + 64, 0xEE);
  return 1;
}
void* fakeLock(int* pitch) {
  *pitch = fake.pitch;
  return fake.bytes.data();
}
void fakeShow(const uint32_t*, int, int) {}
void fakeClose() {}
int fakeEvent(VideoEvent*) { return 0; }
void fakeCursor(int) {}
const VideoBackend fakeBackend = {"fake", fakeStart, fakeStop, fakeList, fakeOpen, fakeLock, fakeShow, fakeClose, fakeEvent, fakeCursor, nullptr};

void openFake() {
  setVideoBackend(&fakeBackend);
  ASSERT_EQ(detectVideoModes(&videoModes, &videoModeCount), 1);
  ASSERT_EQ(selectVideoMode(0), 1);
  ASSERT_EQ(vidOpenScreen(), 1);
}
void closeFake() {
  vidCloseScreen();
  releaseDirectDraw();
  releaseVideoModes();
}
}  // namespace

TEST(PresentFrame, LongSurfaceRowsAreWrittenRowByRow) {
  fake = FakeSurface{};
  openFake();
  EXPECT_EQ(videoModes[0].flags, VM_DIRECT_FORMAT | VM_SLOW_FORMAT);
  for (int i = 0; i < 640 * 480; i++) screenFrame[i] = static_cast<uint32_t>(i) * 2654435761u;
  presentFrame();
  for (int y : {0, 1, 239, 479}) {
    EXPECT_EQ(std::memcmp(fake.bytes.data() + static_cast<size_t>(y) * 4096, screenFrame + y * 640, 2560), 0) << y;
    if (y < 479) {
      EXPECT_EQ(fake.bytes[static_cast<size_t>(y) * 4096 + 2560], 0xEE) << "row padding untouched";
    }
  }
  closeFake();
}

// The conversion is shared between the drawing threads by rows: padded rows (one call per
// row) and a 16-bit surface (one call per band) get the bytes of one thread, and nothing
// past a row's end or the frame is written.
TEST(PresentFrame, ThreadsConvertTheOneThreadBytes) {
  for (int pitch : {4096, 1280}) {
    std::vector<unsigned char> bytes[2];
    for (int run = 0; run < 2; run++) {
      fake = FakeSurface{};
      if (pitch == 1280) {
        fake.depth = 16;
        fake.pitch = 1280;
        fake.red = 0xF800;
        fake.green = 0x07E0;
        fake.blue = 0x001F;
      }
      openFake();
      for (int i = 0; i < 640 * 480; i++) screenFrame[i] = static_cast<uint32_t>(i) * 2654435761u;
      poolStart(run == 0 ? 1 : 3);
      presentFrame();
      poolStop();
      bytes[run] = fake.bytes;
      closeFake();
    }
    EXPECT_TRUE(bytes[0] == bytes[1]) << pitch;
    EXPECT_EQ(bytes[1][2560], pitch == 4096 ? 0xEE : bytes[0][2560]);
    EXPECT_EQ(bytes[1][size_t(640) * 480 * 2], pitch == 1280 ? 0xEE : bytes[0][size_t(640) * 480 * 2]);
  }
}

TEST(PresentFrame, Surface555ThroughTheTables) {
  fake = FakeSurface{};
  fake.depth = 16;
  fake.pitch = 1280;
  fake.red = 0x7C00;
  fake.green = 0x03E0;
  fake.blue = 0x001F;
  openFake();
  EXPECT_EQ(videoModes[0].flags, 0);
  screenFrame[0] = 0x00FF0000;
  screenFrame[1] = 0x0000FF00;
  screenFrame[640 * 480 - 1] = 0x000000FF;
  presentFrame();
  auto word = [](size_t at) { return fake.bytes[at] | fake.bytes[at + 1] << 8; };
  EXPECT_EQ(word(0), 0x7C00);
  EXPECT_EQ(word(2), 0x03E0);
  EXPECT_EQ(word(static_cast<size_t>(640 * 480 - 1) * 2), 0x001F);
  EXPECT_EQ(fake.bytes[640 * 480 * 2], 0xEE) << "nothing past the frame";
  closeFake();
}

// Through the sdl backend's event queue: a key pressed and released within one frame is one
// press, although its release is still queued when the show asks; a key still held is seen at
// every query until its release arrives.
TEST(SdlVideo, TapShorterThanAFrameCountsOnce) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(sdlVideoBackend.start(), 1);
  ASSERT_EQ(startKeyboard(), 1);
  auto push = [](Uint32 type) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = SDL_SCANCODE_P;
    SDL_PushEvent(&e);
  };
  // One key message, as the next frames would take it (SDL's poll answers "none" once after
  // the queue has been drained).
  auto handleOne = [] {
    VideoEvent event{};
    for (int frame = 0; frame < 3; frame++) {
      if (!sdlVideoBackend.nextEvent(&event) || event.type == VE_QUIT) continue;
      keyEvent(event.scanCode, event.type == VE_KEY_DOWN);
      return;
    }
  };
  push(SDL_KEYDOWN);
  push(SDL_KEYUP);
  handleOne();  // one message per frame: the release stays queued
  EXPECT_TRUE(keyPressed(KEY_P));
  handleOne();
  EXPECT_FALSE(keyPressed(KEY_P));
  push(SDL_KEYDOWN);
  handleOne();
  EXPECT_TRUE(keyPressed(KEY_P));
  EXPECT_TRUE(keyPressed(KEY_P));  // held
  push(SDL_KEYUP);
  EXPECT_TRUE(keyPressed(KEY_P));  // latched at the reading after the previous query
  handleOne();
  EXPECT_FALSE(keyPressed(KEY_P));
  stopKeyboard();
  sdlVideoBackend.stop();
}

// SDL's report of a removed output device reaches the sound driver through the event loop:
// the removal of another device changes nothing; the removal of the ring's device puts the play
// time on the system clock, from where it stood, with one log line.
TEST(SdlVideo, RemovedSoundDeviceHandsThePlayTimeToTheSystemClock) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(sdlVideoBackend.start(), 1);
  LogCapture log;
  PlayerDevice device = playerDevices[1];
  ASSERT_EQ(sdlPlayerDriver.probeDevice(&device), 1);
  ASSERT_EQ(sdlPlayerDriver.initDevice(&device), 1);
  player.setFormat(44100, SAMPLE_STEREO | SAMPLE_16BIT | SAMPLE_SIGNED);
  void* ring = nullptr;
  int frames = 0;
  ASSERT_EQ(plrOpenPlayer(&ring, &frames, 4096), 1);
  auto removal = [](Uint32 which) {
    SDL_Event e{};
    e.type = SDL_AUDIODEVICEREMOVED;
    e.adevice.which = which;
    e.adevice.iscapture = 0;
    SDL_PushEvent(&e);
    VideoEvent event{};
    while (sdlVideoBackend.nextEvent(&event)) {
    }
  };
  const char* line = "sound: the device was removed; play time follows the system clock";
  removal(1000);
  int32_t before = player.getPlayTime();
  EXPECT_EQ(log.text().find("play time follows"), std::string::npos) << log.text();
  // The ring's device has one of the first numbers SDL hands out.
  for (Uint32 which = 1; which <= 16; which++) removal(which);
  int32_t at = player.getPlayTime();
  EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
  EXPECT_GE(at, before);
  EXPECT_LE(at - before, 65536 / 10);
  SDL_Delay(300);
  int32_t later = player.getPlayTime();
  EXPECT_GE(later - at, 65536 * 25 / 100);
  EXPECT_LE(later - at, 65536 * 2);
  std::string text = log.text();
  EXPECT_EQ(text.find("play time follows"), text.rfind("play time follows")) << text;
  plrClosePlayer();
  sdlPlayerDriver.closeDevice();
  player = PlayerState{};
  sdlVideoBackend.stop();
}
