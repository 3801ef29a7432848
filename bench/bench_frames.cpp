// Every frame of the whole sample show timed, as the player plays it headless and
// deterministically (--fps): the time from one presented frame to the next, which holds all
// the frame's work (events, scene frames, drawing, transitions, lyrics, labels, the
// conversion for the display). The web player's page measures the same span in the browser
// (scripts/bench_web.sh puts the two side by side).
//
//   bench-frames [--data DIR] [--mode WxH] [--threads N] [--fps F] [--times FILE]
// Prints the frame count, the median and the slowest frame in milliseconds; --times writes every
// frame's time, one a line. The show is build/show beside the program unless --data names one.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/paq.h"
#include "platform/video.h"
#include "platform/zyn.h"
#include "player/options.h"
#include "player/show_run.h"

namespace {
std::vector<double> frameTimes;
std::chrono::steady_clock::time_point lastPresent;
bool presented = false;

void afterPresent() {
  auto now = std::chrono::steady_clock::now();
  if (presented) frameTimes.push_back(std::chrono::duration<double, std::milli>(now - lastPresent).count());
  presented = true;
  advanceVirtualClock();
  lastPresent = std::chrono::steady_clock::now();
}

std::string besideProgram(const char* argv0, const char* relative) {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string exe = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(argv0);
  return exe.substr(0, exe.rfind('/') + 1) + relative;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args{argv[0], const_cast<char*>("--headless")};
  const char* timesFile = nullptr;
  bool hasData = false, hasFps = false;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--times") && i + 1 < argc) {
      timesFile = argv[++i];
      continue;
    }
    hasData = hasData || !std::strcmp(argv[i], "--data");
    hasFps = hasFps || !std::strcmp(argv[i], "--fps");
    args.push_back(argv[i]);
  }
  std::string show = besideProgram(argv[0], "../show");
  if (!hasData) {
    args.push_back(const_cast<char*>("--data"));
    args.push_back(show.data());
  }
  if (!hasFps) {
    args.push_back(const_cast<char*>("--fps"));
    args.push_back(const_cast<char*>("30"));
  }
  char reason[256];
  if (!parsePlayerOptions(static_cast<int>(args.size()), args.data(), &playerOptions, reason, sizeof reason)) {
    std::fprintf(stderr, "bench-frames: %s\n", reason);
    return 2;
  }
  if (playerOptions.dataFolder) setPlainFileFolder(playerOptions.dataFolder);
  setVideoBackend(&headlessVideoBackend);
  installFatalHooks(0);
  setPresentHook(afterPresent);
  int code = runShow(nullptr);
  if (code != 0 || frameTimes.empty()) {
    std::fprintf(stderr, "bench-frames: the show ended with code %d after %zu frames\n", code, frameTimes.size());
    return 1;
  }
  if (timesFile) {
    FILE* out = std::fopen(timesFile, "w");
    if (!out) {
      std::perror(timesFile);
      return 1;
    }
    for (double t : frameTimes) std::fprintf(out, "%.4f\n", t);
    std::fclose(out);
  }
  std::vector<double> sorted = frameTimes;
  std::sort(sorted.begin(), sorted.end());
  std::printf("frames %zu median %.3f ms slowest %.3f ms\n", sorted.size(), sorted[sorted.size() / 2], sorted.back());
  return 0;
}
