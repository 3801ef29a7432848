// Runs of the player as a separate process, for the whole-program tests.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Runs the player in dir with the given options and environment, its log in dir/log.txt.
inline PlayerRun runPlayer(const TempDir& dir, const std::string& options, const std::string& environment = "") {
  std::string command = "cd '" + dir.path() + "' && env ZYNOUT='" + dir.file("log.txt") + "' " + environment + " " +
                        std::string(ZYN_BIN_DIR) + "/lumivora " + options + " > '" + dir.file("out.txt") + "' 2> '" +
                        dir.file("err.txt") + "'";
  int raw = std::system(command.c_str());
  PlayerRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(dir.file("out.txt")), readText(dir.file("err.txt"))};
  return run;
}
