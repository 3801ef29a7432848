// A sound device that stops delivering in the middle of a show: the player plays headless on
// SDL's disk output (--sound), whose audio thread writes every byte it plays to a file. The
// file is a FIFO that stops being read for three seconds (the thread blocks in its write: the
// callback no longer runs), or a file that reaches the size limit (the write fails and SDL
// removes the device). Either way the show's clock must go on with the system clock, so the
// event at 3.5 s runs within a five-second run, and the log says so once.
#include <string>

#include "player_run.h"
#include "programs.h"
#include "test_util.h"
#include "writers/mp3_writer.h"

namespace {

const char* stallLine = "sound: the device stopped playing; play time follows the system clock\r\n";
const char* removedLine = "sound: the device was removed; play time follows the system clock\r\n";

// A tune that starts at once, and events at 1 s and at 3.5 s (script units: 24 a second).
void writeTimedShow(const TempDir& dir) {
  writeText(dir.file("final.scr"),
            "defscene 0 scene.ngs\r\n"
            "playtune 0 0 tune.mp3\r\n"
            "blackscreen 24\r\n"
            "blackscreen 84\r\n"
            "stopdemo 240\r\n");
  writeText(dir.file("lyrics.txt"), "; no lyrics in this show\r\n");
  ASSERT_TRUE(writeMp3File(dir.file("tune.mp3"), synthTone(44100, 2, 44100 * 3, 440, 660, 8000), 128));
}

// Runs the player in dir through /bin/sh: setup runs first, in the same shell.
PlayerRun runWithDevice(const TempDir& dir, const std::string& setup, const std::string& device) {
  std::string command = "cd '" + dir.path() + "' && " + setup + " env ZYNOUT=log.txt SDL_AUDIODRIVER=disk " +
                        "SDL_DISKAUDIOFILE=" + device + " timeout -s KILL 60 " + builtProgram("lumivora") + " --data . --headless --sound --seconds 5 > out.txt 2> err.txt";
  int raw = std::system(command.c_str());
  return PlayerRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(dir.file("out.txt")), readText(dir.file("err.txt"))};
}

size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
  return n;
}

void expectShowWentOn(const PlayerRun& run, const std::string& log, const char* line) {
  EXPECT_EQ(run.status, 0) << run.err << log;
  EXPECT_NE(log.find("zynInit: initialising SDL Audio Player player device."), std::string::npos) << log;
  EXPECT_EQ(count(log, line), 1u) << log;
  EXPECT_EQ(count(log, "play time follows the system clock"), 1u) << log;
  EXPECT_NE(log.find("memory after event 1 (blackscreen)"), std::string::npos) << log;
  EXPECT_NE(log.find("memory after event 2 (blackscreen)"), std::string::npos) << "the show stood still\n" << log;
  EXPECT_NE(log.find("zynClose: Closing sound and video devices\r\n"), std::string::npos) << log;
}

TEST(SoundDeviceE2E, DeviceThatStopsPlayingLeavesTheShowOnTheSystemClock) {
  TempDir dir;
  writeTimedShow(dir);
  // The shell keeps the FIFO open for reading and writing (nothing it holds is read), so the
  // device's opens never block; a reader takes what the device plays for one second, then
  // nobody reads for three seconds, then everything is read until the shell ends (the reader
  // holds neither the FIFO's other end nor the test's output, so it ends with the shell).
  std::string setup =
      "mkfifo device.fifo; exec 3<>device.fifo; "
      "(exec 3>&- > /dev/null 2>&1; timeout 1 cat device.fifo; sleep 3; exec timeout 60 cat device.fifo) & ";
  PlayerRun run = runWithDevice(dir, setup, "device.fifo");
  std::string log = readText(dir.file("log.txt"));
  expectShowWentOn(run, log, stallLine);
}

TEST(SoundDeviceE2E, DeviceRemovedBySdlLeavesTheShowOnTheSystemClock) {
  TempDir dir;
  writeTimedShow(dir);
  // A file size limit of 600 blocks of 512 bytes (about 1.7 s of sound): the write beyond it
  // fails (SIGXFSZ ignored) and SDL's disk output reports its device removed.
  PlayerRun run = runWithDevice(dir, "trap '' XFSZ && ulimit -f 600 && ", "device.raw");
  std::string log = readText(dir.file("log.txt"));
  expectShowWentOn(run, log, removedLine);
}

}  // namespace
