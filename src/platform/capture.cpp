#include "platform/capture.h"

#include <png.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/clock.h"
#include "platform/capture_audio.h"
#include "sound/driver_virtual.h"
#include "sound/player.h"

namespace {
struct Capture {
  std::string path;
  bool videoFile = false;
  bool open = false;
  int fps = 60;
  int64_t frames = 0;
  FILE* encoder = nullptr;  // ffmpeg's standard input
  std::string videoTemp, audioPath;
  CaptureAudioTrack* audio = nullptr;  // null until the sound device is set up
  int failed = 0;
  int32_t started = 0;
};
Capture capture;

bool endsWith(const char* s, const char* tail) {
  size_t n = std::strlen(s), m = std::strlen(tail);
  if (n < m) return false;
  for (size_t i = 0; i < m; i++)
    if (std::tolower(static_cast<unsigned char>(s[n - m + i])) != tail[i]) return false;
  return true;
}

bool ffmpegAvailable() {
  const char* pathVariable = std::getenv("PATH");
  if (!pathVariable) return false;
  std::string paths = pathVariable;
  size_t at = 0;
  while (at <= paths.size()) {
    size_t end = paths.find(':', at);
    if (end == std::string::npos) end = paths.size();
    std::string candidate = paths.substr(at, end - at) + "/ffmpeg";
    if (access(candidate.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Single quotes around a path for the shell, with quotes inside escaped.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool writePng(const std::string& name, const uint32_t* frame, int width, int height) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The frame's bytes are blue, green, red and an unused fourth byte.
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < height; y++)
    png_write_row(png, reinterpret_cast<png_const_bytep>(frame + static_cast<size_t>(y) * width));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

void progress() {
  double showTime = static_cast<double>(capture.frames) / capture.fps;
  double wall = clockElapsed(systemClock(), capture.started) / 65536.0;
  double rate = wall > 0 ? capture.frames / wall : 0;
  std::fprintf(stderr, "\rcapture: %lld frames, %.2f s show time, %.1f frames/s", static_cast<long long>(capture.frames),
               showTime, rate);
  std::fflush(stderr);
}
}  // namespace

bool captureIsVideoFile(const char* path) { return endsWith(path, ".mp4") || endsWith(path, ".mkv"); }

int captureOpen(const char* path, int fps) {
  capture = Capture{};
  capture.path = path;
  capture.fps = fps > 0 ? fps : 60;
  capture.videoFile = captureIsVideoFile(path);
  if (capture.videoFile) {
    if (!ffmpegAvailable()) {
      std::fprintf(stderr, "lumivora: capturing to \"%s\" needs ffmpeg, which was not found on PATH\n", path);
      return 0;
    }
    capture.videoTemp = capture.path + ".video.mkv";
    capture.audioPath = capture.path + ".audio.wav";
  } else {
    if (mkdir(path, 0777) != 0) {
      struct stat st;
      if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "lumivora: cannot create the capture folder \"%s\"\n", path);
        return 0;
      }
    }
    capture.audioPath = capture.path + "/audio.wav";
  }
  capture.open = true;
  capture.started = systemClock();
  return 1;
}

int captureStartAudio(int, int) {
  if (!capture.open) return 0;
  capture.audio = new CaptureAudioTrack;
  if (capture.audio->open(capture.audioPath.c_str()) != 0) {
    std::fprintf(stderr, "lumivora: cannot create \"%s\"\n", capture.audioPath.c_str());
    delete capture.audio;
    capture.audio = nullptr;
    return 0;
  }
  // The device's format changes with each tune: the track converts what it plays.
  virtualSetCapture(
      [](void* user, const void* bytes, int count) {
        static_cast<CaptureAudioTrack*>(user)->write(bytes, count, player.rate, player.format);
      },
      capture.audio);
  return 1;
}

namespace {
// Sample frames of the audio track that belong to the first `frames` video frames.
int64_t audioFramesOf(int64_t frames) { return frames * CaptureAudioTrack::kRate / capture.fps; }

bool writeVideoFrame(const uint32_t* frame, int width, int height) {
  if (capture.videoFile) {
    if (!capture.encoder) {
      std::string command = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt bgr0 -s " + std::to_string(width) + "x" +
                            std::to_string(height) + " -r " + std::to_string(capture.fps) +
                            " -i - -c:v libx264 -pix_fmt yuv420p " + quoted(capture.videoTemp);
      capture.encoder = popen(command.c_str(), "w");
      if (!capture.encoder) {
        std::fprintf(stderr, "\nlumivora: could not start ffmpeg\n");
        return false;
      }
    }
    size_t bytes = static_cast<size_t>(width) * height * 4;
    if (std::fwrite(frame, 1, bytes, capture.encoder) != bytes) return false;
  } else {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(capture.frames));
    if (!writePng(capture.path + name, frame, width, height)) {
      std::fprintf(stderr, "\nlumivora: could not write %s%s\n", capture.path.c_str(), name);
      return false;
    }
  }
  capture.frames++;
  return true;
}
}  // namespace

void captureFrame(const uint32_t* frame, int width, int height, void*) {
  if (!capture.open || capture.failed) return;
  // The audio track and the frames keep the same length: time without a tune becomes silence,
  // and sound played while no frame was shown (a tune waiting for its start) holds this frame
  // on screen for as long, as the screen does when the show runs live.
  int64_t repeats = 1;
  if (capture.audio) {
    int64_t expected = audioFramesOf(capture.frames);
    if (capture.audio->frames() < expected) capture.audio->padTo(expected);
    else repeats += (capture.audio->frames() - expected) * capture.fps / CaptureAudioTrack::kRate;
  }
  for (int64_t i = 0; i < repeats; i++) {
    if (!writeVideoFrame(frame, width, height)) {
      capture.failed = 1;
      return;
    }
  }
  progress();
}

int captureClose() {
  if (!capture.open) return 1;
  capture.open = false;
  std::fprintf(stderr, "\n");
  int ok = !capture.failed;
  if (capture.audio) {
    virtualSetCapture(nullptr, nullptr);
    capture.audio->padTo(audioFramesOf(capture.frames));
    if (capture.audio->close() != 0) ok = 0;
    delete capture.audio;
    capture.audio = nullptr;
  }
  if (capture.videoFile) {
    if (capture.encoder && pclose(capture.encoder) != 0) ok = 0;
    capture.encoder = nullptr;
    if (ok) {
      std::string command = "ffmpeg -loglevel error -y -i " + quoted(capture.videoTemp) + " -i " +
                            quoted(capture.audioPath) + " -c:v copy -c:a aac -shortest " + quoted(capture.path);
      if (std::system(command.c_str()) != 0) ok = 0;
    }
    std::remove(capture.videoTemp.c_str());
    std::remove(capture.audioPath.c_str());
    if (!ok) std::fprintf(stderr, "lumivora: encoding \"%s\" failed\n", capture.path.c_str());
  }
  return ok;
}
