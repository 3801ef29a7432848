// Runs of the player as a separate process, for the whole-program tests.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "programs.h"
#include "test_util.h"

struct PlayerRun {
  int status;  // the exit status, or -1 when the player was ended by a signal
  std::string out, err;
};

inline std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  writeWholeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// The shell command that runs the player in dir with the given options and environment, its log
// in dir/log.txt, its standard output and error in dir/out.txt and dir/err.txt. With exec, the
// shell becomes the player (a signal sent to the run reaches the player itself).
inline std::string playerCommand(const TempDir& dir, const std::string& options, const std::string& environment,
                                 bool exec) {
  return "cd '" + dir.path() + "' && " + (exec ? "exec " : "") + "env ZYNOUT='" + dir.file("log.txt") + "' " +
         environment + " " + builtProgram("lumivora") + " " + options + " > '" + dir.file("out.txt") + "' 2> '" +
         dir.file("err.txt") + "'";
}

// Runs the player in dir with the given options and environment, its log in dir/log.txt.
inline PlayerRun runPlayer(const TempDir& dir, const std::string& options, const std::string& environment = "") {
  int raw = std::system(playerCommand(dir, options, environment, false).c_str());
  PlayerRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(dir.file("out.txt")), readText(dir.file("err.txt"))};
  return run;
}

// The player run as runPlayer runs it, in the background.
class BackgroundPlayer : public BackgroundRun {
 public:
  BackgroundPlayer(const TempDir& dir, const std::string& options, const std::string& environment = "")
      : BackgroundRun(playerCommand(dir, options, environment, true)), dir_(dir) {}
  std::string log() const { return readText(dir_.file("log.txt")); }
  // Waits (at most a minute) until the log holds the text the given number of times.
  bool logHas(const std::string& text, size_t times = 1) {
    return waitFor([&] {
      std::string now = log();
      size_t n = 0;
      for (size_t at = now.find(text); at != std::string::npos && n < times; at = now.find(text, at + 1)) n++;
      return n >= times;
    });
  }

 private:
  const TempDir& dir_;
};
