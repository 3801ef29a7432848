// The player's command-line options: parsing argv into PlayerOptions, the usage and version
// texts, and the show times of --start.
#include "player/options.h"

#include "platform/capture.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The options the rest of the player reads; the show run, for one, takes its clock from their fps.
// parsePlayerOptions writes only the struct it is handed, not this one.
PlayerOptions playerOptions;

namespace {
// Accepts a whole string in base 10 within [low, high], both ends included. Null or empty text is
// refused. strtoll's leading blanks and sign pass, so " +5" reads as 5. *out is written only on
// success.
bool parseInt(const char* text, long long low, long long high, long long* out) {
  if (!text || !*text) return false;
  // strtoll sets errno only on failure, so a stale value must be cleared first; an overflow then
  // shows up as ERANGE.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  // A nonzero *end means text follows the digits: "60fps" stops at 'f' and is refused.
  if (errno || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

// Splits "WxH" at the first lowercase 'x', or at the first 'X' when there is no lowercase one, and
// checks each side in 4..16384. For "1920x1080", n is 4, left holds "1920" and the height is read
// from "1080". Both outputs stay untouched on failure.
bool parseMode(const char* text, int* width, int* height) {
  if (!text) return false;
  const char* x = std::strchr(text, 'x');
  if (!x) x = std::strchr(text, 'X');
  if (!x) return false;
  char left[16];
  size_t n = static_cast<size_t>(x - text);
  // An empty width ("x480") is refused, and a width of 16 or more characters would not fit left
  // with its terminator.
  if (n == 0 || n >= sizeof left) return false;
  std::memcpy(left, text, n);
  left[n] = 0;
  long long w, h;
  // The height side goes whole to parseInt, so any text after it fails, as in "640x480x2".
  if (!parseInt(left, 4, 16384, &w) || !parseInt(x + 1, 4, 16384, &h)) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}
// Whole digits, at least one. Returns the position after them, or null.
const char* parseDigits(const char* at, long long limit, long long* out) {
  // No sign or blanks are taken. Checking the limit after each digit keeps v at most limit*10+9,
  // so it cannot overflow for the limits used here. For "95:" it returns the ':' with 95 stored.
  long long v = 0;
  const char* begin = at;
  while (*at >= '0' && *at <= '9') {
    v = v * 10 + (*at - '0');
    if (v > limit) return nullptr;
    at++;
  }
  // Text without a leading digit, such as "" or ":30", is refused.
  if (at == begin) return nullptr;
  *out = v;
  return at;
}
}  // namespace

// Trace of "1:35.5": the first field gives 1 and stops at ':', so minutes is 1 and seconds is 35.
// The fraction "5" becomes 500000, and the result is 95 * 1000000 + 500000 = 95500000. *micros is
// written only on success.
int parseShowTime(const char* text, int64_t* micros) {
  if (!text) return 0;
  // The first field is held to 86400 whether it turns out to be seconds or minutes. A large minute
  // count is caught by the total check below.
  constexpr long long kMaxSeconds = 24LL * 3600;
  long long minutes = 0, seconds = 0;
  const char* at = parseDigits(text, kMaxSeconds, &seconds);
  if (!at) return 0;
  if (*at == ':') {
    // m:ss: the seconds are two digits below 60.
    minutes = seconds;
    const char* secondsAt = at + 1;
    at = parseDigits(secondsAt, 59, &seconds);
    // The seconds after ':' must be exactly two digits: "1:05" passes, while "1:5" and "1:60"
    // fail.
    if (!at || at - secondsAt != 2) return 0;
  }
  long long fraction = 0;
  if (*at == '.') {
    // Up to six decimals are kept exactly; a seventh would not fit the microseconds.
    int digits = 0;
    for (at++; *at >= '0' && *at <= '9'; at++, digits++) {
      // A seventh decimal refuses the whole time rather than rounding it.
      if (digits == 6) return 0;
      fraction = fraction * 10 + (*at - '0');
    }
    if (digits == 0) return 0;
    // Pads to microseconds: ".5" becomes 500000 and ".000001" becomes 1.
    for (; digits < 6; digits++) fraction *= 10;
  }
  // Anything left over refuses the time, as in "95s" or "1:35:00".
  if (*at) return 0;
  long long total = minutes * 60 + seconds;
  // Exactly 24 hours ("86400" or "1440:00") passes; any fraction beyond it does not.
  if (total > kMaxSeconds || (total == kMaxSeconds && fraction > 0)) return 0;
  *micros = total * 1000000 + fraction;
  return 1;
}

// Ceiling division. At 60 fps, 1500000 us gives (90000000 + 999999) / 1000000 = 90, which is
// exactly 1.5 s. 1000001 us gives 61, since frame 60 at 1.0 s would come before the time.
int64_t startFrameOf(int64_t micros, int fps) {
  // The first frame at or after the time: frame k shows the time k / fps.
  return (micros * fps + 999999) / 1000000;
}

const char* playerVersion() { return "lumivora 0.1"; }

// Of the behaviour this text describes, this file enforces only the value ranges and the pairings
// checked after the option loop.
const char* playerUsage() {
  return "usage: lumivora [options]\n"
         "  --data DIR       read demo.paq, sound.paq and plain files from DIR\n"
         "  --headless       no window and no sound device (implies --no-setup)\n"
         "  --sound          with --headless: play the music on the sound device all the same\n"
         "                   (without --fps; SDL_AUDIODRIVER may name SDL's driver)\n"
         "  --window         a window instead of full screen (Alt+Enter toggles)\n"
         "  --no-setup       skip the setup dialog (ZYNSETUP still shows it)\n"
         "  --mode WxH       request this screen size instead of 512x384\n"
         "  --mode native    the largest 4:3 picture the display holds (1440x1080 on a\n"
         "                   1920x1080 screen; headless: the 1920x1080 frame of an HD video)\n"
         "  --scale smooth|sharp  a picture smaller than the screen is scaled with linear\n"
         "                   filtering (smooth, the default) or by whole numbers (sharp)\n"
         "  --loop           \"Loop Demo\" on\n"
         "  --fps N          deterministic clock: every frame advances the show by 1/N s\n"
         "  --frames N       end the show after N frames (1 or more; 0 is a usage error)\n"
         "  --seconds S      end the show after S seconds of show time (above 0; with --fps,\n"
         "                   S x fps frames rounded up; 0 is a usage error)\n"
         "  --start T        begin at show time T, seconds or m:ss (\"95\", \"1:35.5\"), the\n"
         "                   time a capture counts: what comes before runs unseen, the tune\n"
         "                   playing at T starts there; --frames, --seconds and --keys count\n"
         "                   from T; a T past the end of the show plays nothing\n"
         "  --capture PATH   write every frame: a folder gets PNG files and audio.wav,\n"
         "                   a .mp4 or .mkv file is encoded by ffmpeg, a .wav file gets the\n"
         "                   sound track alone (implies --fps 60); a capture that cannot be\n"
         "                   written ends the show, exit status 8\n"
         "  --capture-size WxH  the frame of a .mp4 or .mkv capture: the picture scaled to fit\n"
         "                   it, with black bars (1920x1080 holds a 1440x1080 picture as it is)\n"
         "  --keys FILE      scripted key presses, lines \"FRAME KEYNAME\"\n"
         "                   (Escape, 1, P, X, S, Space, Left, Right, KP4, KP6, PageUp,\n"
         "                   PageDown, Home)\n"
         "  --stats          status overlay on from the start\n"
         "  --watch          reload on save: a file of the data folder that the show reads\n"
         "                   (script, lyric list, scene, object, picture) is taken in when\n"
         "                   saved and the show goes on from the same show time; a file that\n"
         "                   does not load leaves the show as it was and shows the message\n"
         "                   (not with --capture)\n"
         "  --threads N      drawing threads, 1 to 64 (default: the machine's core count)\n"
         "  --no-vsync       present without waiting for the display\n"
         "  --help           this text\n"
         "  --version        the program's version\n"
         "keys while the show plays:\n"
         "  Escape           quit\n"
         "  X                pause (again: play on)\n"
         "  Right, Left      wind on, back at five times the speed (KP6, KP4 too)\n"
         "  S                slow motion\n"
         "  Space            jump to the next event\n"
         "  Page Down, Up    jump 10 s on, back\n"
         "  Home             back to the start\n"
         "  1                the status overlay (with the show time and the tune)\n"
         "  P                a screenshot, scrnshot.bmp\n";
}

// Resets *o first, so nothing from an earlier parse carries over. It then walks argv from index 1,
// and a repeated option overwrites the earlier one. The first bad argument returns 0. Checks
// between options run after the loop, so the order of options does not matter.
int parsePlayerOptions(int argc, char** argv, PlayerOptions* o, char* error, int errorSize) {
  *o = PlayerOptions{};
  // snprintf truncates the message to errorSize. fail("unknown option", "--foo") gives "unknown
  // option: --foo", and the lambda's 0 becomes the result.
  auto fail = [&](const char* what, const char* arg) {
    std::snprintf(error, static_cast<size_t>(errorSize), "%s: %s", what, arg ? arg : "");
    return 0;
  };
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    // The next argument is peeked at for every option but consumed only by the ones that take a
    // value.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto needsValue = [&](const char* name) { return std::strcmp(a, name) == 0; };
    long long n;
    // --headless also sets noSetup, and no option clears it again.
    if (!std::strcmp(a, "--headless")) o->headless = o->noSetup = 1;
    else if (!std::strcmp(a, "--sound")) o->sound = 1;
    else if (!std::strcmp(a, "--window")) o->windowed = 1;
    else if (!std::strcmp(a, "--no-setup")) o->noSetup = 1;
    else if (!std::strcmp(a, "--loop")) o->loop = 1;
    else if (!std::strcmp(a, "--stats")) o->stats = 1;
    else if (!std::strcmp(a, "--watch")) o->watch = 1;
    else if (!std::strcmp(a, "--no-vsync")) o->vsync = 0;
    else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) o->help = 1;
    else if (!std::strcmp(a, "--version")) o->version = 1;
    else if (needsValue("--data") || needsValue("--capture") || needsValue("--keys") || needsValue("--mode") ||
             needsValue("--fps") || needsValue("--frames") || needsValue("--seconds") || needsValue("--threads") ||
             needsValue("--start") || needsValue("--scale") || needsValue("--capture-size")) {
      // A value option as the last argument fails. A following option is taken as the value:
      // "--data --loop" names a folder "--loop".
      if (!value) return fail("missing value for", a);
      i++;
      if (!std::strcmp(a, "--data")) o->dataFolder = value;
      else if (!std::strcmp(a, "--capture")) o->capture = value;
      else if (!std::strcmp(a, "--keys")) o->keys = value;
      else if (!std::strcmp(a, "--mode")) {
        // Assigning here, rather than only setting, lets the last --mode win: "native" zeroes an
        // earlier WxH, and a later WxH clears modeNative.
        o->modeNative = !std::strcmp(value, "native");
        if (o->modeNative)
          o->modeWidth = o->modeHeight = 0;
        else if (!parseMode(value, &o->modeWidth, &o->modeHeight))
          return fail("--mode expects WxH or native, not", value);
      } else if (!std::strcmp(a, "--scale")) {
        if (std::strcmp(value, "smooth") != 0 && std::strcmp(value, "sharp") != 0)
          return fail("--scale expects smooth or sharp, not", value);
        o->sharp = !std::strcmp(value, "sharp");
      } else if (!std::strcmp(a, "--capture-size")) {
        // Odd sides are refused, for example "1921x1080".
        if (!parseMode(value, &o->captureWidth, &o->captureHeight) || o->captureWidth % 2 || o->captureHeight % 2)
          return fail("--capture-size expects WxH with even sides, not", value);
      } else if (!std::strcmp(a, "--fps")) {
        if (!parseInt(value, 1, 1000, &n)) return fail("--fps expects 1 to 1000, not", value);
        o->fps = static_cast<int>(n);
      } else if (!std::strcmp(a, "--threads")) {
        if (!parseInt(value, 1, 64, &n)) return fail("--threads expects 1 to 64, not", value);
        o->threads = static_cast<int>(n);
      } else if (!std::strcmp(a, "--frames")) {
        // No frames at all is no run: zero is refused rather than taken as one frame.
        if (!parseInt(value, 1, 1000000000LL, &n)) return fail("--frames expects a count of 1 or more, not", value);
        o->frames = n;
      } else if (!std::strcmp(a, "--start")) {
        if (!parseShowTime(value, &o->startMicros)) return fail("--start expects seconds or m:ss, not", value);
        // Points into argv; the text itself is not copied.
        o->startText = value;
      } else {
        // Reached only by --seconds. strtod leaves end at value for an empty string, which makes
        // *end zero, so an empty value needs the separate check. !(s > 0) also refuses NaN, and
        // isfinite refuses inf.
        char* end = nullptr;
        double s = std::strtod(value, &end);
        if (!*value || *end || !(s > 0) || !std::isfinite(s)) return fail("--seconds expects seconds above 0, not", value);
        o->seconds = s;
      }
    } else {
      return fail("unknown option", a);
    }
  }
  if (o->capture && captureNameIsRefused(o->capture))
    return fail("--capture writes a folder, a .mp4 or .mkv video or a .wav sound track, not", o->capture);
  // captureWidth is positive only after a successful --capture-size, since parseMode's smallest
  // side is 4.
  if (o->captureWidth > 0 && !(o->capture && captureIsVideoFile(o->capture)))
    return fail("--capture-size needs a .mp4 or .mkv capture, not", o->capture ? o->capture : "none");
  // A capture is one run of the show as it stands: content changing under it would make a
  // picture and a track that no run of any show gives.
  if (o->watch && o->capture) return fail("--watch cannot be used with", "--capture");
  // A capture without --fps runs the fixed clock at 60; an explicit --fps is kept.
  if (o->capture && o->fps == 0) o->fps = 60;
  return 1;
}
