#include "platform/capture.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/clock.h"
#include "platform/capture_audio.h"
#include "platform/png_writer.h"
#include "platform/video.h"
#include "sound/driver_virtual.h"

extern char** environ;

namespace {
struct Capture {
  std::string path;
  bool videoFile = false;
  bool soundOnly = false;  // a .wav file: the track alone, no pictures
  bool open = false;
  int fps = 60;
  int64_t frames = 0;      // frames of the show since its beginning, written or left out
  int64_t first = 0;       // the first frame written (--start)
  pid_t encoder = -1;    // ffmpeg encoding the frames, or -1
  int encoderInput = -1;  // the pipe to its standard input
  std::string videoTemp, audioPath;
  CaptureAudioTrack* audio = nullptr;
  bool audioConnected = false;
  bool inTune = false;  // between a tune's time 0 and the end of its ring
  int tuneRate = 0, tuneFormat = 0;
  bool held = false;  // the show catches up after a jump: what the device plays is not taken
  bool failed = false;
  bool progressShown = false;  // a progress line stands unfinished on standard error
  int32_t started = 0;
  int frameWidth = 0, frameHeight = 0;  // the video's frame (0: the picture's size)
  int64_t expectedFrames = -1;          // the frames the run will write, -1 when not known
};
Capture capture;
// The first SIGINT or SIGTERM that ended the capture (0: none).
volatile sig_atomic_t interruptedBy = 0;
const char* const kEncoderPreset = "veryfast";
// How long ffmpeg may go without taking a frame or, once its input is closed, without its
// output growing, before it is taken as stuck (a target that blocks it, a hung encoder).
constexpr int kEncoderStallSeconds = 60;
// The status waitFor gives for a child it ended because it was stuck.
constexpr int kStuck = -2;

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

// The one message of a failed capture: the file and the reason. Later failures (the ones
// that follow from the first) are not reported again.
void fail(const std::string& file, const std::string& reason) {
  if (!capture.failed) {
    std::fprintf(stderr, "%slumivora: cannot write the capture \"%s\": %s\n", capture.progressShown ? "\n" : "",
                 file.c_str(), reason.c_str());
    capture.progressShown = false;
    std::fflush(stderr);
  }
  capture.failed = true;
}

// Ends the show after a failed write: the quit message closes the devices in order.
void failAndQuit(const std::string& file, const std::string& reason) {
  bool first = !capture.failed;
  fail(file, reason);
  if (first) postQuitMessage();
}

std::string describeStatus(int status) {
  if (status == kStuck)
    return "ffmpeg made no progress for " + std::to_string(kEncoderStallSeconds) + " s and was stopped";
  if (WIFEXITED(status)) return "ffmpeg ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
  return "ffmpeg ended abnormally";
}


off_t fileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Waits for a child, through interruptions by signals, while it makes progress: a child whose
// output file (may be empty) has not grown for kEncoderStallSeconds is killed. Returns its
// status, kStuck when it was killed so, or -1.
int waitFor(pid_t pid, const std::string& output = "") {
  int status = 0;
  int32_t lastProgress = systemClock();
  off_t lastSize = output.empty() ? -1 : fileSize(output);
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    off_t size = output.empty() ? -1 : fileSize(output);
    if (size != lastSize) {
      lastSize = size;
      lastProgress = systemClock();
    } else if (clockElapsed(systemClock(), lastProgress) > kEncoderStallSeconds * 65536) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return kStuck;
    }
    usleep(10000);
  }
}

// Starts ffmpeg with the given arguments in a process group of its own (so that an interrupt
// from the terminal reaches the player only, which then finishes the video), with the default
// signal dispositions, and with stdinFd (or /dev/null when -1) as its standard input.
// Returns its pid, or -1 with errno set.
pid_t spawnFfmpeg(const std::vector<std::string>& arguments, int stdinFd) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (stdinFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, "ffmpeg", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return pid;
}

bool startEncoder(int width, int height) {
  std::string filter = captureFrameFilter(width, height, capture.frameWidth, capture.frameHeight);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    fail(capture.path, std::string("no pipe to ffmpeg: ") + std::strerror(errno));
    return false;
  }
  // x264's "veryfast" keeps the encoder in step with the renderer on a small machine (an HD
  // frame of the sample show encodes at about the speed it is drawn); CRF 20 keeps the
  // picture's hard edges and flat colours clean.
  std::vector<std::string> arguments = {"ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr0",
                                        "-s", std::to_string(width) + "x" + std::to_string(height), "-r",
                                        std::to_string(capture.fps), "-i", "-"};
  if (!filter.empty()) arguments.insert(arguments.end(), {"-vf", filter});
  arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", kEncoderPreset, "-crf", "20", "-pix_fmt", "yuv420p",
                                     capture.videoTemp});
  pid_t pid = spawnFfmpeg(arguments, ends[0]);
  int spawnError = errno;
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    fail(capture.path, std::string("ffmpeg could not be started: ") + std::strerror(spawnError));
    return false;
  }
  capture.encoder = pid;
  capture.encoderInput = ends[1];
  return true;
}

// Closes the encoder's input and waits for it. Returns its status, or -1 when it was not
// running.
int stopEncoder() {
  if (capture.encoder < 0) return -1;
  close(capture.encoderInput);
  capture.encoderInput = -1;
  int status = waitFor(capture.encoder, capture.videoTemp);
  capture.encoder = -1;
  return status;
}

bool writeToEncoder(const void* data, size_t bytes) {
  const char* at = static_cast<const char*>(data);
  while (bytes > 0) {
    // A pipe that stays full that long belongs to an ffmpeg that no longer reads.
    pollfd ready{capture.encoderInput, POLLOUT, 0};
    int polled = poll(&ready, 1, kEncoderStallSeconds * 1000);
    if (polled < 0 && errno == EINTR) continue;
    ssize_t n = polled > 0 ? write(capture.encoderInput, at, bytes) : -1;
    if (n < 0 && errno == EINTR) continue;
    if (polled == 0) {
      kill(capture.encoder, SIGKILL);
      stopEncoder();
      fail(capture.path, "ffmpeg took no frame for " + std::to_string(kEncoderStallSeconds) + " s and was stopped");
      return false;
    }
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      std::string reason = std::string("ffmpeg stopped reading the frames (") + std::strerror(error) + ")";
      int status = stopEncoder();
      if (status >= 0) reason += ": " + describeStatus(status);
      fail(capture.path, reason);
      return false;
    }
    at += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

// Opens a file of the capture for writing without waiting: a FIFO nobody reads fails at once
// (ENXIO) instead of holding the show for ever.
FILE* openForWriting(const std::string& name) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    int error = errno;
    close(fd);
    errno = error;
  }
  return f;
}

bool writePng(const std::string& name, const uint32_t* frame, int width, int height) {
  FILE* f = openForWriting(name);
  if (!f) {
    fail(name, std::strerror(errno));
    return false;
  }
  // Level 1: a capture writes every frame of the show, so speed comes before size.
  int pngFailure = writePngStream(f, {frame, width, height, PngPixels::kBgrx}, 1);
  if (pngFailure != 0) {
    std::fclose(f);
    std::remove(name.c_str());  // a partly written frame is no frame
    fail(name, std::strerror(pngFailure));
    return false;
  }
  errno = 0;
  if (std::fflush(f) != 0 || std::ferror(f)) {
    int error = errno != 0 ? errno : EIO;
    std::fclose(f);
    std::remove(name.c_str());
    fail(name, std::strerror(error));
    return false;
  }
  if (std::fclose(f) != 0) {
    int error = errno;
    std::remove(name.c_str());
    fail(name, std::strerror(error));
    return false;
  }
  return true;
}

// The progress line, written over itself; with a known length it shows the time left at the
// rate so far.
void progress() {
  double showTime = static_cast<double>(capture.frames) / capture.fps;
  double wall = clockElapsed(systemClock(), capture.started) / 65536.0;
  int64_t written = capture.frames - capture.first;
  double rate = wall > 0 ? written / wall : 0;
  std::string line = "\rcapture: " + std::to_string(written);
  char text[96];
  if (capture.expectedFrames > capture.first) {
    std::snprintf(text, sizeof text, " frames of %lld, %.2f of %.2f s show time",
                  static_cast<long long>(capture.expectedFrames - capture.first), showTime,
                  static_cast<double>(capture.expectedFrames) / capture.fps);
  } else {
    std::snprintf(text, sizeof text, " frames, %.2f s show time", showTime);
  }
  line += text;
  std::snprintf(text, sizeof text, ", %.1f frames/s", rate);
  line += text;
  if (capture.expectedFrames > capture.first && rate > 0) {
    int64_t left = capture.expectedFrames > capture.frames ? capture.expectedFrames - capture.frames : 0;
    line += ", " + formatTimeLeft(static_cast<double>(left) / rate) + " left";
  }
  line += "   ";  // covers the end of a longer line before it
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  capture.progressShown = true;
}

// Sample frames of the audio track that come before video frame `frames`.
int64_t audioFramesOf(int64_t frames) { return frames * CaptureAudioTrack::kRate / capture.fps; }

void checkAudio() {
  if (capture.audio && capture.audio->error() != 0) failAndQuit(capture.audioPath, std::strerror(capture.audio->error()));
}

// The virtual device's hooks. Before a tune's time 0 the device plays the silence its ring
// starts with; that time has no frame and stays out of the track.
void onTimeZero(void* user, int rate, int format) {
  auto* track = static_cast<CaptureAudioTrack*>(user);
  if (capture.held) {
    capture.inTune = true;
    capture.tuneRate = rate;
    capture.tuneFormat = format;
    return;
  }
  track->padTo(audioFramesOf(capture.frames));
  track->startTune();
  capture.inTune = true;
  capture.tuneRate = rate;
  capture.tuneFormat = format;
  checkAudio();
}

void onPlay(void* user, const void* bytes, int count) {
  if (!capture.inTune || capture.held) return;
  static_cast<CaptureAudioTrack*>(user)->write(bytes, count, capture.tuneRate, capture.tuneFormat);
  checkAudio();
}

void onRingClosed(void*) { capture.inTune = false; }
}  // namespace

std::string formatTimeLeft(double seconds) {
  if (!(seconds >= 0)) seconds = 0;
  if (seconds > 359999) seconds = 359999;
  long long whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

std::string captureFrameFilter(int pictureWidth, int pictureHeight, int frameWidth, int frameHeight) {
  if (frameWidth <= 0 || frameHeight <= 0 || (frameWidth == pictureWidth && frameHeight == pictureHeight)) return "";
  // yuv420p halves the colour planes: the picture's sides and place are even numbers.
  PictureRect place = fitPicture(frameWidth, frameHeight, pictureWidth, pictureHeight, 0);
  int width = place.width & ~1, height = place.height & ~1;
  int x = (frameWidth - width) / 2 & ~1, y = (frameHeight - height) / 2 & ~1;
  std::string filter;
  if (width != pictureWidth || height != pictureHeight)
    filter = "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bicubic,";
  return filter + "pad=" + std::to_string(frameWidth) + ":" + std::to_string(frameHeight) + ":" + std::to_string(x) + ":" +
         std::to_string(y) + ":black";
}

void captureSetFrameSize(int width, int height) {
  capture.frameWidth = width;
  capture.frameHeight = height;
}

void captureSetExpectedFrames(int64_t frames) { capture.expectedFrames = frames; }

bool captureIsVideoFile(const char* path) { return endsWith(path, ".mp4") || endsWith(path, ".mkv"); }
bool captureIsSoundFile(const char* path) { return endsWith(path, ".wav"); }

bool captureNameIsRefused(const char* path) {
  // Files of kinds the capture does not write: a folder of that name would only mislead.
  static const char* const kOther[] = {".avi", ".mov", ".webm", ".mp3", ".ogg", ".flac", ".aac", ".m4a",
                                       ".png", ".jpg", ".jpeg", ".gif", ".bmp"};
  for (const char* extension : kOther)
    if (endsWith(path, extension)) return true;
  return false;
}

namespace {
// A file the capture writes must be a regular file or not exist yet: a FIFO, a socket or a
// device would block the show or its encoder, or swallow the capture. Inside a capture folder
// (the frames, audio.wav) devices are allowed; FIFOs and sockets are not. Returns 0 after the
// message when it is refused.
int checkTarget(const std::string& name, bool devicesAllowed) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return 1;  // not there yet (or unreachable: the open says why)
  if (S_ISREG(st.st_mode)) return 1;
  if (devicesAllowed && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) return 1;
  fail(name, S_ISDIR(st.st_mode) ? "it exists and is a folder" : "it exists and is not a regular file");
  return 0;
}
}  // namespace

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
    if (!checkTarget(capture.path, false) || !checkTarget(capture.videoTemp, false) ||
        !checkTarget(capture.audioPath, false))
      return 0;
  } else if (captureIsSoundFile(path)) {
    capture.soundOnly = true;
    capture.audioPath = capture.path;
    if (!checkTarget(capture.path, false)) return 0;
  } else {
    if (mkdir(path, 0777) != 0) {
      int error = errno;
      struct stat st;
      if (error != EEXIST) {
        fail(path, std::string("the folder cannot be created: ") + std::strerror(error));
        return 0;
      }
      if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fail(path, "it exists and is not a folder");
        return 0;
      }
    }
    capture.audioPath = capture.path + "/audio.wav";
    if (!checkTarget(capture.audioPath, true)) return 0;
  }
  // The audio track is created now, so that a folder that cannot take files is known before
  // the show starts.
  capture.audio = new CaptureAudioTrack;
  if (capture.audio->open(capture.audioPath.c_str()) != 0 || capture.audio->error() != 0) {
    int error = capture.audio->error() != 0 ? capture.audio->error() : errno;
    fail(capture.audioPath, std::strerror(error));
    capture.audio->close();
    delete capture.audio;
    capture.audio = nullptr;
    if (capture.videoFile) std::remove(capture.audioPath.c_str());
    return 0;
  }
  capture.open = true;
  capture.started = systemClock();
  return 1;
}

namespace {
// SIGINT and SIGTERM end the show through the quit message, as the headless backend's own
// handler does, and are remembered for the exit status. Kept until the process ends, so that a
// second signal while the video is finished cannot end the player before it (ffmpeg, in a
// process group of its own, would then write on alone).
void onInterrupt(int signalNumber) {
  if (!interruptedBy) interruptedBy = signalNumber;
  postQuitMessage();
}

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
}  // namespace

int captureInterruptSignal() { return interruptedBy; }

int captureStartAudio() {
  if (!capture.open || !capture.audio) return 0;
  catchInterrupts();
  virtualSetCapture(CaptureHooks{onPlay, onTimeZero, onRingClosed, capture.audio});
  capture.audioConnected = true;
  return 1;
}

namespace {
bool writeVideoFrame(const uint32_t* frame, int width, int height) {
  if (capture.soundOnly) {
    // The frame is counted: the track follows the frames.
  } else if (capture.videoFile) {
    if (capture.encoder < 0 && !startEncoder(width, height)) return false;
    if (!writeToEncoder(frame, static_cast<size_t>(width) * height * 4)) return false;
  } else {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(capture.frames - capture.first));
    if (!writePng(capture.path + name, frame, width, height)) return false;
  }
  capture.frames++;
  return true;
}
}  // namespace

void captureSetStart(int64_t first) {
  if (!capture.open || first <= 0) return;
  capture.first = first;
  if (capture.audio) capture.audio->skipFirst(audioFramesOf(first));
}

void captureHoldAudio(int on) {
  if (capture.held == (on != 0)) return;
  capture.held = on != 0;
  if (capture.held || !capture.audio || capture.failed) return;
  // The track goes on at this frame's time with what plays from here on, converted afresh.
  capture.audio->padTo(audioFramesOf(capture.frames));
  if (capture.inTune) capture.audio->startTune();
  checkAudio();
}

void captureSkipFrame() {
  if (!capture.open || capture.failed) return;
  if (capture.audio && !capture.inTune) capture.audio->padTo(audioFramesOf(capture.frames));
  checkAudio();
  capture.frames++;
}

void captureFrame(const uint32_t* frame, int width, int height, void*) {
  if (!capture.open || capture.failed) return;
  // The first frame of the screen, presented before the show begins, may lie before the start.
  if (capture.frames < capture.first) {
    captureSkipFrame();
    return;
  }
  // Outside the tunes the track is silent up to this frame's time.
  if (capture.audio && !capture.inTune) capture.audio->padTo(audioFramesOf(capture.frames));
  checkAudio();
  if (capture.failed) return;
  // The rate of the progress line counts from the first frame written: a start's catch-up
  // before it is no part of the capture's pace.
  if (capture.frames == capture.first) capture.started = systemClock();
  if (!writeVideoFrame(frame, width, height)) {
    postQuitMessage();  // reported by the writer
    return;
  }
  progress();
}

namespace {
// The frame number of a capture's frame file name ("frame_" and six or more digits, ".png"),
// or -1 for any other name.
int64_t frameNumberOf(const char* name) {
  if (std::strncmp(name, "frame_", 6) != 0) return -1;
  const char* at = name + 6;
  int64_t number = 0;
  int digits = 0;
  for (; *at >= '0' && *at <= '9' && digits < 18; at++, digits++) number = number * 10 + (*at - '0');
  return digits >= 6 && std::strcmp(at, ".png") == 0 ? number : -1;
}

// A folder holds one capture: the frame files of an earlier one from `written` on go (the
// capture's own are 0 .. written - 1, audio.wav was replaced). Other files are left alone.
void clearEarlierFrames(int64_t written) {
  DIR* folder = opendir(capture.path.c_str());
  if (!folder) return;
  std::vector<std::string> stale;
  while (dirent* entry = readdir(folder))
    if (frameNumberOf(entry->d_name) >= written) stale.push_back(capture.path + "/" + entry->d_name);
  closedir(folder);
  for (const std::string& name : stale) std::remove(name.c_str());
}
}  // namespace

int captureClose() {
  if (!capture.open) return 1;
  // The screen's backend gave the signals back to their default on closing.
  catchInterrupts();
  if (!capture.videoFile && !capture.soundOnly) clearEarlierFrames(capture.frames - capture.first);
  capture.open = false;
  if (capture.progressShown) std::fprintf(stderr, "\n");
  capture.progressShown = false;
  if (capture.audio) {
    if (capture.audioConnected) virtualSetCapture(nullptr, nullptr);
    capture.audioConnected = false;
    capture.inTune = false;
    if (!capture.failed) capture.audio->padTo(audioFramesOf(capture.frames));
    if (capture.audio->close() != 0) fail(capture.audioPath, std::strerror(capture.audio->error()));
    delete capture.audio;
    capture.audio = nullptr;
  }
  if (capture.videoFile) {
    int status = stopEncoder();
    if (status > 0) fail(capture.path, "encoding the frames failed: " + describeStatus(status));
    if (!capture.failed && capture.frames > capture.first) {
      std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y",  "-i", capture.videoTemp,
                                            "-i",     capture.audioPath, "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
                                            "-shortest"};
      // The index at the front: a browser starts playing before the whole file is loaded.
      if (endsWith(capture.path.c_str(), ".mp4")) arguments.insert(arguments.end(), {"-movflags", "+faststart"});
      arguments.push_back(capture.path);
      // An earlier file of the name would pass the check below for an ffmpeg that writes
      // nothing; ffmpeg replaces it anyway.
      std::remove(capture.path.c_str());
      pid_t muxer = spawnFfmpeg(arguments, -1);
      if (muxer < 0) {
        fail(capture.path, std::string("ffmpeg could not be started: ") + std::strerror(errno));
      } else {
        int muxed = waitFor(muxer, capture.path);
        struct stat st;
        if (muxed != 0)
          fail(capture.path, "adding the sound failed: " + describeStatus(muxed));
        else if (stat(capture.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
          fail(capture.path, "ffmpeg ended with status 0 but wrote no video");
      }
    }
    std::remove(capture.videoTemp.c_str());
    std::remove(capture.audioPath.c_str());
  }
  return capture.failed ? 0 : 1;
}
