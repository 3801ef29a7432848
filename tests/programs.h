// The programs the tests run: ours, built beside the test programs, with the sample show they
// make; the system's, found on PATH (a machine may lack them, and tests that need one skip); and
// commands run to their end for their output, or in the background for a test to watch and end.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

// The path of one of our programs in the build's bin folder. Building a test program builds
// every program the tests run, so a missing one is a broken build: the test fails saying which
// program to build instead of running a command that is not there.
inline std::string builtProgram(const std::string& name) {
  std::string path = std::string(ZYN_BIN_DIR) + "/" + name;
  if (access(path.c_str(), X_OK) != 0)
    ADD_FAILURE() << name << " is not built: " << path << " is missing (cmake --build <build folder> --target " << name
                  << ")";
  return path;
}

// Whether a program of the system (ffmpeg, Xvfb, prlimit...) is on PATH.
inline bool haveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string file = (folder.empty() ? "." : folder) + "/" + name;
    struct stat info;
    if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A shell command run to its end: its exit status (-1 when a signal ended it, or when it could
// not be started) and its standard output.
struct CommandRun {
  int status = -1;
  std::string out;
};
inline CommandRun runCommand(const std::string& command) {
  CommandRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int raw = pclose(pipe);
  run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// A shell command run in the background. The test waits for what it expects, signals the run if
// it likes, and ends it; a run still going when the object goes is ended by SIGTERM.
class BackgroundRun {
 public:
  explicit BackgroundRun(const std::string& command) {
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ended_ = pid_ < 0;  // no process: the status stays "could not run"
  }
  ~BackgroundRun() { finish(); }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Whether the run goes on; once it has ended, its status is kept.
  bool running() {
    if (!ended_) {
      int raw = 0;
      pid_t got = waitpid(pid_, &raw, WNOHANG);
      if (got == pid_) raw_ = raw;
      ended_ = got != 0;
    }
    return !ended_;
  }
  // Waits (at most the limit) until the condition holds; when the run ends first, whether the
  // condition holds after its end.
  bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      if (!running()) return condition();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Sends the signal while the run goes on (never to an ended run, whose process id may belong
  // to another process by now).
  void signal(int number) {
    if (running()) kill(pid_, number);
  }
  // Ends the run with the signal when it still goes on, waits for its end and returns its exit
  // status: -1 when a signal ended it.
  int finish(int number = SIGTERM) {
    signal(number);
    return wait();
  }
  // Waits for the run to end by itself; its exit status as finish gives it.
  int wait() {
    if (!ended_) {
      int raw = 0;
      if (waitpid(pid_, &raw, 0) == pid_) raw_ = raw;
      ended_ = true;
    }
    return WIFEXITED(raw_) ? WEXITSTATUS(raw_) : -1;
  }
  // The signal that ended the run, 0 when it exited (or still goes on).
  int endSignal() const { return ended_ && WIFSIGNALED(raw_) ? WTERMSIG(raw_) : 0; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int raw_ = 127 << 8;  // exit status 127 (could not run) until a wait gives the real one
};

// The folder of the sample show the build makes (its show target). Building a test program
// builds the show too: a test that reads it fails when it is missing.
inline std::string sampleShowDir() {
  std::string dir = ZYN_SHOW_DIR;
  for (const char* name : {"demo.paq", "sound.paq"})
    if (access((dir + "/" + name).c_str(), R_OK) != 0)
      ADD_FAILURE() << "the sample show is not built: " << dir << "/" << name
                    << " is missing (cmake --build <build folder> --target show)";
  return dir;
}
