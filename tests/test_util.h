// Helpers shared by the test executables.
#pragma once
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/log.h"
#include "writers/file_util.h"

// A fresh, empty folder below the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/zyntest-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Captures the engine's log into a file for the lifetime of the object.
class LogCapture {
 public:
  LogCapture() : file_(dir_.file("log.txt")) {
    setenv("ZYNOUT", file_.c_str(), 1);
    logOpen();
  }
  ~LogCapture() {
    logClose();
    unsetenv("ZYNOUT");
  }
  // Everything logged so far.
  std::string text() const {
    std::vector<unsigned char> bytes;
    readWholeFile(file_, bytes);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  TempDir dir_;
  std::string file_;
};

// Runs body and reports the exit status when it takes the fatal path, -1 when it returns.
template <class F>
int fatalStatusOf(F body) {
  static std::jmp_buf jump;
  static int status;
  TerminationRoutine previous = setTerminationRoutine([](int s) {
    status = s;
    std::longjmp(jump, 1);
  });
  int result = -1;
  if (setjmp(jump) == 0) {
    body();
  } else {
    result = status;
  }
  setTerminationRoutine(previous);
  return result;
}

// The folder of real-world sample files, or "" when this machine does not have it.
inline std::string testdataDir(const std::string& sub = "") {
  std::string dir = std::string(ZYN_TESTDATA_DIR) + (sub.empty() ? "" : "/" + sub);
  if (const char* env = std::getenv("ZYN_TESTDATA")) dir = std::string(env) + (sub.empty() ? "" : "/" + sub);
  return std::filesystem::is_directory(dir) ? dir : std::string();
}
