// makeshow and the user's files: a folder in use is not written over, temporary files live in a
// temporary folder, both archives are replaced together or not at all, a killed build leaves no
// staging folder for good, and sources that are not ordinary bounded files are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/player_run.h"
#include "writers/mp3_writer.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int status;
  std::string output;
};

ToolRun makeshow(const std::string& arguments, const TempDir& logDir) {
  std::string log = logDir.file("makeshow.txt");
  std::string command = builtProgram("makeshow") + " " + arguments + " > '" + log + "' 2>&1";
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(log)};
}

// A small show a build takes quickly: a script that plays one short tune under a scene of
// nothing but a camera.
void writeToneShow(const TempDir& dir) {
  writeText(dir.file("final.scr"),
            "defscene 0 cam.lws\nplaytune 0 0 tone.mp3\nloadmeta 0 0 { 0 }\nplayscene 0 0\nstoptune 24 0\n"
            "stopdemo 0\n");
  writeText(dir.file("lyrics.txt"), "; no lyrics\n");
  writeText(dir.file("cam.lws"),
            "LWSC\n1\n\nFirstFrame 0\nLastFrame 10\nFramesPerSecond 25\n\nShowCamera 1 7\nCameraMotion (unnamed)\n"
            "  9\n  1\n  0 0 -400 0 0 0 1 1 1\n  0 0 0 0 0\nEndBehavior 1\nZoomFactor 3.2\n");
  ASSERT_TRUE(writeMp3File(dir.file("tone.mp3"), synthTone(22050, 1, 22050, 440, 660, 6000), 64));
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool contains(const std::string& text, const std::string& words) { return text.find(words) != std::string::npos; }

}  // namespace

// "makeshow sources" into a folder holding the user's files refuses it; with --force it writes
// the show's files and leaves every other file as it was.
TEST(MakeshowFiles, SourcesKeepAFolderInUse) {
  TempDir dir, logs;
  writeText(dir.file("final.scr"), "my own script\n");
  writeText(dir.file("notes.txt"), "my notes\n");
  ToolRun refused = makeshow("sources '" + dir.path() + "'", logs);
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_TRUE(contains(refused.output, "not empty")) << refused.output;
  EXPECT_TRUE(contains(refused.output, "--force")) << refused.output;
  EXPECT_EQ(readText(dir.file("final.scr")), "my own script\n");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"final.scr", "notes.txt"}));

  ToolRun forced = makeshow("sources '" + dir.path() + "' --force", logs);
  ASSERT_EQ(forced.status, 0) << forced.output;
  EXPECT_NE(readText(dir.file("final.scr")), "my own script\n");
  EXPECT_EQ(readText(dir.file("notes.txt")), "my notes\n");

  // A path that is a file, and a folder that cannot be written, are refused with the reason.
  ToolRun onFile = makeshow("sources '" + dir.file("notes.txt") + "'", logs);
  EXPECT_EQ(onFile.status, 1);
  EXPECT_TRUE(contains(onFile.output, "notes.txt: a file of that name exists")) << onFile.output;
  if (geteuid() != 0) {
    TempDir locked;
    chmod(locked.path().c_str(), 0555);
    ToolRun unwritable = makeshow("sources '" + locked.path() + "'", logs);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(contains(unwritable.output, "cannot write into the folder")) << unwritable.output;
    chmod(locked.path().c_str(), 0755);
  }
}

// The in-memory build encodes its tunes in a temporary folder: the user's MP3 files of the same
// names in OUTDIR stay.
TEST(MakeshowFiles, InMemoryBuildLeavesTheUsersTunes) {
  TempDir out, logs;
  writeText(out.file("lumen.mp3"), "my lumen");
  writeText(out.file("drift.mp3"), "my drift");
  ToolRun run = makeshow("'" + out.path() + "' --in-memory", logs);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(readText(out.file("lumen.mp3")), "my lumen");
  EXPECT_EQ(readText(out.file("drift.mp3")), "my drift");
  EXPECT_EQ(namesIn(out.path()), (std::vector<std::string>{"demo.paq", "drift.mp3", "lumen.mp3", "sound.paq"}));
}

// A build that cannot place sound.paq (a folder of that name) replaces neither archive.
TEST(MakeshowFiles, ArchivesAreReplacedTogetherOrNotAtAll) {
  TempDir source, out, logs;
  writeToneShow(source);
  ASSERT_EQ(makeshow("build '" + source.path() + "' '" + out.path() + "'", logs).status, 0);
  std::string before = readText(out.file("demo.paq"));
  writeText(source.file("lyrics.txt"), "; other lyrics, another demo.paq\n");
  fs::remove(out.file("sound.paq"));
  fs::create_directory(out.file("sound.paq"));
  ToolRun run = makeshow("build '" + source.path() + "' '" + out.path() + "'", logs);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "sound.paq")) << run.output;
  EXPECT_EQ(readText(out.file("demo.paq")), before);
  EXPECT_TRUE(fs::is_directory(out.file("sound.paq")));
  EXPECT_EQ(namesIn(out.path()), (std::vector<std::string>{"demo.paq", "sound.paq"}));
}

// A build ended by SIGTERM, SIGINT or SIGHUP removes its staging folder; one left by a process
// that died without a word (SIGKILL) is removed by the next build, while a folder of a build
// still running is not.
TEST(MakeshowFiles, StagingFoldersDoNotOutliveTheirBuild) {
  TempDir source, logs;
  ASSERT_EQ(makeshow("sources '" + source.path() + "'", logs).status, 0);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir out;
    BackgroundRun build("exec '" + builtProgram("makeshow") + "' build '" + source.path() + "' '" + out.path() +
                        "' > /dev/null 2>&1");
    // Wait for the staging folder (the sample show's bake takes seconds), then signal.
    bool staged = false;
    for (int i = 0; i < 20000 && !staged; i++) {
      for (const auto& entry : fs::directory_iterator(out.path()))
        staged |= entry.path().filename().string().rfind(".makeshow-", 0) == 0;
      if (!staged) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(staged);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    build.signal(sig);
    build.wait();
    EXPECT_EQ(build.endSignal(), sig);
    EXPECT_EQ(namesIn(out.path()), std::vector<std::string>{});
  }

  TempDir tone, out;
  writeToneShow(tone);
  // A process id that runs no process: a child that has ended and been waited for.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  std::string stale = out.file(".makeshow-" + std::to_string(gone) + "-AbCdEf");
  std::string live = out.file(".makeshow-" + std::to_string(getpid()) + "-GhIjKl");
  fs::create_directories(stale);
  fs::create_directories(live);
  writeText(stale + "/demo.paq", "left by a killed build");
  ToolRun run = makeshow("build '" + tone.path() + "' '" + out.path() + "'", logs);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
}

// Sources that are not ordinary, bounded files: an order file that is a FIFO or a link to an
// endless device, and a member larger than an archive can hold, are refused by their kind and
// size before they are read; an output folder inside the source folder is not a source.
TEST(MakeshowFiles, SourcesAreOrdinaryBoundedFiles) {
  struct Case {
    const char* what;
    void (*change)(const TempDir&);
    std::vector<std::string> said;
  } cases[] = {
      {"order file is a FIFO", [](const TempDir& d) { mkfifo(d.file("members.order").c_str(), 0644); },
       {"members.order", "not an ordinary file"}},
      {"order file is a link to /dev/zero",
       [](const TempDir& d) { fs::create_symlink("/dev/zero", d.file("members.order")); },
       {"members.order", "not an ordinary file"}},
      {"member over the archive's limit",
       [](const TempDir& d) {
         int fd = open(d.file("huge.bmp").c_str(), O_CREAT | O_WRONLY, 0644);
         ASSERT_EQ(ftruncate(fd, off_t(1) << 31), 0);  // sparse: no disk space used
         close(fd);
       },
       {"huge.bmp", "2147483648 bytes", "more than"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir source, out, logs;
    writeToneShow(source);
    c.change(source);
    ToolRun run = makeshow("build '" + source.path() + "' '" + out.path() + "'", logs);
    EXPECT_EQ(run.status, 1) << run.output;
    for (const std::string& words : c.said) EXPECT_TRUE(contains(run.output, words)) << run.output;
    EXPECT_FALSE(fs::exists(out.file("demo.paq")));
  }

  TempDir source, logs;
  writeToneShow(source);
  for (int round = 0; round < 2; round++) {
    ToolRun run = makeshow("build '" + source.path() + "' '" + source.file("out") + "'", logs);
    EXPECT_EQ(run.status, 0) << "round " << round << ": " << run.output;
  }
}
