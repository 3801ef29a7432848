// The picture on a real X server without a window manager (Xvfb as a bare 1920 x 1080 screen,
// read back from the root window): full screen fills the screen with the 4:3 picture between
// black bars, a window holds the whole picture, --scale sharp scales by whole numbers and
// --mode native renders at 1440 x 1080.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "e2e/player_run.h"
#include "writers/mp3_writer.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names of other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
// A bare X server of its own for one test: no window manager.
class BareXServer {
 public:
  BareXServer(int width, int height) {
    int ends[2];
    if (pipe(ends) != 0) return;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = std::make_unique<BackgroundRun>("exec Xvfb -displayfd " + std::to_string(ends[1]) + " -screen 0 " + screen +
                                              " -nolisten tcp -noreset > /dev/null 2>&1");
    close(ends[1]);
    // The server writes its display number once it accepts connections.
    char number[16] = {};
    size_t got = 0;
    while (got + 1 < sizeof number) {
      ssize_t n = read(ends[0], number + got, sizeof number - 1 - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (number[got - 1] == '\n') break;
    }
    close(ends[0]);
    if (got > 1) {
      number[got - 1] = 0;  // the newline
      name_ = std::string(":") + number;
    }
  }
  const std::string& name() const { return name_; }  // empty when the server did not start

 private:
  std::unique_ptr<BackgroundRun> server_;  // ended by SIGTERM with the object
  std::string name_;
};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << b.width << "x" << b.height << "+" << b.x << "+" << b.y;
}

// The bounds of the white pixels on the screen (a screenshot of the root window).
Box whiteBounds(Display* display) {
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return Box{};
  int left = attributes.width, top = attributes.height, right = -1, bottom = -1;
  for (int y = 0; y < attributes.height; y++)
    for (int x = 0; x < attributes.width; x++) {
      unsigned long pixel = XGetPixel(image, x, y);
      if ((pixel & 0xFF) > 0xC0 && (pixel >> 8 & 0xFF) > 0xC0 && (pixel >> 16 & 0xFF) > 0xC0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  XDestroyImage(image);
  if (right < 0) return Box{};
  return Box{left, top, right - left + 1, bottom - top + 1};
}

// A show whose whole picture turns white at once and stays so for twelve seconds.
void writeWhiteShow(const TempDir& dir) {
  writeText(dir.file("final.scr"),
            "defscene 0 scene.ngs\r\n"
            "playtune 0 0 tune.mp3\r\n"
            "fadeout 0 1 16777215\r\n"
            "stoptune 288 0\r\n"
            "stopdemo 0\r\n");
  writeText(dir.file("lyrics.txt"), "; no lyrics in this show\r\n");
  ASSERT_TRUE(writeMp3File(dir.file("tune.mp3"), synthTone(44100, 2, 44100 * 13, 440, 660, 8000), 64));
}

struct ScreenResult {
  Box picture;
  int status = -1;
  std::string log;
};

// Plays the show on the server until the white picture stands still on the screen, then ends
// the player as a closed window does (SIGTERM).
ScreenResult showOnScreen(const TempDir& dir, const std::string& server, const std::string& options) {
  ScreenResult result;
  std::remove(dir.file("log.txt").c_str());
  BackgroundPlayer player(dir, "--data . --no-setup " + options,
                          "DISPLAY=" + server + " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy");
  Display* display = XOpenDisplay(server.c_str());
  Box previous;
  for (int attempt = 0; display && attempt < 200; attempt++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Box now = whiteBounds(display);
    if (now.width > 0 && now == previous) {
      result.picture = now;
      break;
    }
    previous = now;
  }
  if (display) XCloseDisplay(display);
  result.status = player.finish(SIGTERM);
  result.log = readText(dir.file("log.txt"));
  return result;
}
}  // namespace

TEST(ScreenE2E, PictureFitsTheDrawableOnABareXServer) {
  if (!haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  TempDir dir;
  writeWhiteShow(dir);
  BareXServer server(1920, 1080);
  ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
  struct Case {
    const char* options;
    Box picture;
    const char* mode;
  } cases[] = {
      // Full screen took effect: the 4:3 picture across the screen's height.
      {"", {240, 0, 1440, 1080}, "choosing video mode:  512 x  384 pixels, 32 bpp"},
      {"--scale smooth", {240, 0, 1440, 1080}, "choosing video mode:  512 x  384 pixels, 32 bpp"},
      // Whole-number scaling: twice 512 x 384 is the largest that fits.
      {"--scale sharp", {448, 156, 1024, 768}, "choosing video mode:  512 x  384 pixels, 32 bpp"},
      // A window of the picture's size, in the middle of the screen, holds the whole picture.
      {"--window", {704, 348, 512, 384}, "choosing video mode:  512 x  384 pixels, 32 bpp"},
      // Rendered at the screen's largest 4:3 size and shown as it is.
      {"--mode native", {240, 0, 1440, 1080}, "choosing video mode: 1440 x 1080 pixels, 32 bpp"},
      {"--mode native --scale sharp", {240, 0, 1440, 1080}, "choosing video mode: 1440 x 1080 pixels, 32 bpp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ScreenResult shown = showOnScreen(dir, server.name(), c.options);
    EXPECT_EQ(shown.picture, c.picture);
    EXPECT_EQ(shown.status, 0) << readText(dir.file("err.txt"));
    EXPECT_NE(shown.log.find(c.mode), std::string::npos) << shown.log;
  }
}
