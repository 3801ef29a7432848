// Starting later in the show (--start): a capture started at T holds, byte for byte, the frames
// and the audio track of a full capture from T's frame on, whatever lies at T (a tune not yet
// started, the frame of a "stoptune", a resampled tune, a transition, a lyric, particles); a
// run on the sound device's clock runs the same events once each; the keys work after a start;
// a start past the end plays nothing.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/capture_files.h"
#include "e2e/player_run.h"

namespace {
// A show time that --start reads as frame k of a run at fps: k / fps, rounded down to the
// microsecond (the start is the first frame at or after it).
std::string timeOfFrame(int64_t k, int fps) {
  int64_t micros = k * 1000000 / fps;
  char text[40];
  std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                static_cast<long long>(micros % 1000000));
  return text;
}

// Compares a capture started at frame k0 with the full capture: every frame file, and the
// track from k0's time on (both end at the same frame).
void expectSameFromFrame(const std::string& full, const std::string& started, int64_t k0, int fps) {
  int all = countFrames(full), shown = countFrames(started);
  ASSERT_EQ(shown, all - k0) << "frames of the started capture";
  for (int k = 0; k < shown; k++)
    ASSERT_EQ(fileBytes(started + "/" + frameName(k)), fileBytes(full + "/" + frameName(k0 + k))) << "frame " << k0 + k;
  std::vector<int16_t> a = trackOf(full), b = trackOf(started);
  const size_t skip = static_cast<size_t>(2 * trackFramesOf(k0, fps));
  ASSERT_EQ(a.size(), 2 * static_cast<size_t>(trackFramesOf(all, fps)));
  ASSERT_EQ(b.size(), a.size() - skip);
  for (size_t i = 0; i < b.size(); i++) ASSERT_EQ(b[i], a[skip + i]) << "track frame " << i / 2;
}

// The events of a run in the order they ran: "index (keyword)" of each log line.
std::vector<std::string> eventsRun(const std::string& log) {
  std::vector<std::string> out;
  std::regex line("memory after event ([0-9]+ \\([a-z]+\\))");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

}  // namespace

// At 10 and 7 frames per second: a start before the first tune (its clock 0 in the started
// capture's first frame), at the frame of the first "stoptune" and just after it (the second
// tune, 22050 Hz mono, starts inside the started capture), and inside the second tune (its
// resampled track joined mid-way).
TEST(StartE2E, AStartedCaptureEqualsTheFullCaptureFromItsFrame) {
  for (int fps : {10, 7}) {
    SCOPED_TRACE("--fps " + std::to_string(fps));
    TempDir dir;
    writeTwoTuneShow(dir);
    const std::string options = "--data . --headless --fps " + std::to_string(fps);
    PlayerRun full = runPlayer(dir, options + " --capture full");
    ASSERT_EQ(full.status, 0) << full.err;
    // Tune a's clock 0 is frame 1; its "stoptune" (at 1 s) presents a black frame, and tune
    // b's clock 0 is the frame after it.
    const int64_t stopFrame = 1 + fps;
    for (int64_t k0 : {int64_t(1), stopFrame, stopFrame + 1, stopFrame + 1 + fps / 2}) {
      SCOPED_TRACE("start at frame " + std::to_string(k0));
      std::string cap = "start" + std::to_string(k0);
      PlayerRun run = runPlayer(dir, options + " --start " + timeOfFrame(k0, fps) + " --capture " + cap);
      ASSERT_EQ(run.status, 0) << run.err;
      expectSameFromFrame(dir.file("full"), dir.file(cap), k0, fps);
      EXPECT_NE(readText(dir.file("log.txt")).find("exemain: the show starts at frame " + std::to_string(k0)),
                std::string::npos);
    }
  }
}

// Past the end of the show: it runs to its end unseen, nothing is played or written, the run
// says so and ends as a show that ended (status 0).
TEST(StartE2E, AStartPastTheEndPlaysNothing) {
  TempDir dir;
  writeTwoTuneShow(dir);
  PlayerRun run = runPlayer(dir, "--data . --headless --fps 10 --start 0:09 --capture cap");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("before --start 0:09: nothing was played"), std::string::npos) << run.err;
  EXPECT_EQ(countFrames(dir.file("cap")), 0);
  EXPECT_TRUE(trackOf(dir.file("cap")).empty());
  std::string log = readText(dir.file("log.txt"));
  EXPECT_NE(log.find("(stopdemo)"), std::string::npos) << "the show ran to its end";
  EXPECT_NE(log.find("zynClose: Closing sound and video devices"), std::string::npos);
}

// On the sound device's clock (here the null device's), the show catches up without the
// device: the events run once each in the order of a full run, and only the tune that plays at
// the start is opened on the device.
TEST(StartE2E, ARunOnTheDeviceClockStartsOnlyTheTuneThatPlaysThere) {
  TempDir dir;
  writeTwoTuneShow(dir);
  PlayerRun full = runPlayer(dir, "--data . --headless --fps 60");
  ASSERT_EQ(full.status, 0) << full.err;
  std::vector<std::string> expected = eventsRun(readText(dir.file("log.txt")));
  ASSERT_EQ(expected.size(), 7u);
  // 1.5 s: frame 90 of the 60 per second axis, half a second into tune b.
  PlayerRun run = runPlayer(dir, "--data . --headless --start 1.5");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string log = readText(dir.file("log.txt"));
  EXPECT_EQ(eventsRun(log), expected);
  EXPECT_NE(log.find("exemain: the show starts at frame 90"), std::string::npos) << log;
  EXPECT_EQ(occurrences(log, "plrOpenPlayer: opening"), 1u) << log;
  EXPECT_LT(log.find("exemain: the show starts"), log.find("plrOpenPlayer: opening")) << log;
}

// The keys after a start, counted from its first presented frame: space jumps to the next
// event (the "stoptune" comes at once), right winds forward, left winds back to the last event
// that ran (the second part's start) and plays it again.
TEST(StartE2E, KeysWindAfterAStart) {
  TempDir dir;
  writeTwoTuneShow(dir, 48);  // the second part lasts two seconds
  const std::string options = "--data . --headless --fps 10 --start 1.9 --capture ";
  PlayerRun plain = runPlayer(dir, options + "plain");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const int frames = countFrames(dir.file("plain"));
  ASSERT_GT(frames, 10);
  struct Case {
    const char* key;
    int low, high;  // the frames of the run lie in [low, high]
  } cases[] = {{"Space", 1, 2}, {"Right", 3, frames - 8}, {"Left", frames + 5, frames + 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    writeText(dir.file("keys.txt"), std::string("1 ") + c.key + "\n");
    std::string cap = std::string("keys") + c.key;
    PlayerRun run = runPlayer(dir, "--keys keys.txt " + options + cap);
    ASSERT_EQ(run.status, 0) << run.err;
    int n = countFrames(dir.file(cap));
    EXPECT_GE(n, c.low);
    EXPECT_LE(n, c.high);
    EXPECT_EQ(trackOf(dir.file(cap)).size(), 2 * static_cast<size_t>(trackFramesOf(n, 10)));
  }
}

// A start rounds ahead in a show that goes round is taken at its place in the round after the
// second (the run says which show time): `--loop --start 1439:59` (a day) catches up three rounds
// (killed after two minutes, where a day of show took the better part of an hour), and its
// capture is the one of a start at the show time named.
TEST(StartE2E, AStartRoundsAheadInALoopingShowIsTakenInTheThirdRound) {
  TempDir dir;
  writeTwoTuneShow(dir);
  const std::string options = "--data . --headless --fps 10 --loop --frames 12 ";
  PlayerRun far = runPlayer(dir, options + "--start 1439:59 --capture far", "timeout -s KILL 120");
  ASSERT_EQ(far.status, 0) << far.err;
  std::smatch taken;
  ASSERT_TRUE(std::regex_search(far.err, taken, std::regex("--start 1439:59 is taken at .* show time ([0-9.]+)")))
      << far.err;
  std::string farLog = readText(dir.file("log.txt"));
  std::smatch startLine;
  ASSERT_TRUE(std::regex_search(farLog, startLine, std::regex("the show starts at frame ([0-9]+)"))) << farLog;
  PlayerRun near = runPlayer(dir, options + "--start " + taken[1].str() + " --capture near");
  ASSERT_EQ(near.status, 0) << near.err;
  EXPECT_NE(readText(dir.file("log.txt")).find(startLine[0].str() + "\r\n"), std::string::npos);
  ASSERT_EQ(countFrames(dir.file("far")), 12);
  ASSERT_EQ(countFrames(dir.file("near")), 12);
  for (int k = 0; k < 12; k++)
    EXPECT_EQ(fileBytes(dir.file("far/" + frameName(k))), fileBytes(dir.file("near/" + frameName(k)))) << "frame " << k;
  EXPECT_EQ(trackOf(dir.file("far")), trackOf(dir.file("near")));
}

// A start that is not a show time is a usage error.
TEST(StartE2E, ABadStartIsAUsageError) {
  TempDir dir;
  writeTwoTuneShow(dir);
  for (const char* bad : {"soon", "-3", "1:5", "1:60", "2.", "''"}) {
    SCOPED_TRACE(bad);
    PlayerRun run = runPlayer(dir, std::string("--data . --headless --start ") + bad);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--start expects seconds or m:ss"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: lumivora"), std::string::npos);
  }
}

// The sample show at 4 frames per second: a start inside the title's lyric (tune clock 9.75 s),
// inside the cross fade into the tunnel (16.3 s; the scenes leaving it are drawn into the
// transition buffer), just after the first tune's "stoptune" (the second tune begins in the
// capture) and in the club, whose particles were emitted over the frames before the start.
TEST(StartSlowE2E, TheSampleShowStartedAnywhereEqualsItsFullCapture) {
  TempDir dir;
  const int fps = 4;
  const std::string options = "--data '" + sampleShowDir() + "' --headless --fps 4 --mode 320x240 ";
  struct Part {
    const char* full;
    int frames;  // of the full capture
    std::vector<const char*> starts;
  } parts[] = {{"fullA", 80, {"10", "16.3"}}, {"fullB", 424, {"1:40.5", "103"}}};
  for (const Part& part : parts) {
    PlayerRun full = runPlayer(dir, options + "--frames " + std::to_string(part.frames) + " --capture " + part.full);
    ASSERT_EQ(full.status, 0) << full.err;
    for (const char* start : part.starts) {
      SCOPED_TRACE(std::string("--start ") + start);
      int64_t micros = std::llround(std::stod(std::string(start).find(':') != std::string::npos ? "100.5" : start) * 1e6);
      int64_t k0 = (micros * fps + 999999) / 1000000;
      std::string cap = std::string("start_") + start;
      PlayerRun run = runPlayer(dir, options + "--start " + start + " --frames " + std::to_string(part.frames - k0) +
                                         " --capture '" + cap + "'");
      ASSERT_EQ(run.status, 0) << run.err;
      expectSameFromFrame(dir.file(part.full), dir.file(cap), k0, fps);
    }
  }
}

namespace {
// The first frame the catch-up of the last run drew ("drawn from frame N" in its log), or -1.
int64_t firstFrameDrawn(const std::string& log) {
  std::smatch m;
  if (!std::regex_search(log, m, std::regex("catching up with frame [0-9]+, drawn from frame ([0-9]+)"))) return -1;
  return std::stoll(m[1].str());
}
}  // namespace

// The sample show with its tunnel drawn without clearing (frame and depth buffer keep every
// frame since the tunnel began, at 15.25 s): a start inside it draws from the tunnel's first
// frames and equals the full capture, while a start in the title, which clears, draws only the
// last frames before it; and a run whose keys jump back and forth (Page Down, Page Up, Home)
// shows, after each jump, the frames of the full capture at the show time it jumped to.
TEST(StartSlowE2E, StartsAndJumpsInAShowWhoseSceneNeverClearsEqualTheFullCapture) {
  TempDir dir;
  std::string script = readText(std::string(ZYN_SOURCE_DIR) + "/content/final.scr");
  const std::string clears = "clearscreen 366 0 on";
  ASSERT_NE(script.find(clears), std::string::npos);
  script.replace(script.find(clears), clears.size(), "clearscreen 366 0 off");
  std::filesystem::create_directory(dir.file("content"));
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ZYN_SOURCE_DIR) + "/content"))
    std::filesystem::copy(entry.path(), dir.file("content/" + entry.path().filename().string()),
                          std::filesystem::copy_options::recursive);
  writeText(dir.file("content/final.scr"), script);
  std::string build = builtProgram("makeshow") + " '" + dir.file("show") + "' --content '" + dir.file("content") +
                      "' > '" + dir.file("makeshow.txt") + "' 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << readText(dir.file("makeshow.txt"));
  const int fps = 4;
  const std::string options = "--data show --headless --fps 4 --mode 320x240 ";
  const int all = 104;
  PlayerRun full = runPlayer(dir, options + "--frames " + std::to_string(all) + " --capture full");
  ASSERT_EQ(full.status, 0) << full.err;

  // Frame 61 is the tunnel's first (366 / 24 s); 84 lies in it, 30 in the title.
  for (int64_t k0 : {int64_t(84), int64_t(30)}) {
    SCOPED_TRACE("start at frame " + std::to_string(k0));
    std::string cap = "start" + std::to_string(k0);
    PlayerRun run = runPlayer(dir, options + "--start " + timeOfFrame(k0, fps) + " --frames " + std::to_string(all - k0) +
                                       " --capture " + cap);
    ASSERT_EQ(run.status, 0) << run.err;
    expectSameFromFrame(dir.file("full"), dir.file(cap), k0, fps);
    int64_t drawn = firstFrameDrawn(readText(dir.file("log.txt")));
    if (k0 == 84) {
      EXPECT_GE(drawn, 1);
      EXPECT_LE(drawn, 61) << "the tunnel's frames since it began are drawn";
    } else {
      EXPECT_GE(drawn, k0 - 5) << "a picture that clears needs only the last frames";
    }
  }

  // Each jump replaces the frame after the one shown with the arrival frame: 10 s is 40 frames.
  writeText(dir.file("keys.txt"), "5 PageDown\n12 PageDown\n20 PageUp\n26 Home\n33 PageDown\n");
  PlayerRun keys = runPlayer(dir, options + "--keys keys.txt --frames 40 --capture keys");
  ASSERT_EQ(keys.status, 0) << keys.err;
  ASSERT_EQ(countFrames(dir.file("keys")), 40);
  struct Jump {
    int after;
    int to;  // the full capture's frame shown next (-1: the frame shown plus 40, -2: less 40)
  } jumps[] = {{5, -1}, {12, -1}, {20, -2}, {26, 1}, {33, -1}};
  int64_t shows = 0;
  for (int k = 0; k < 40; k++) {
    for (const Jump& j : jumps)
      if (k == j.after + 1) shows = j.to == -1 ? shows + 39 : j.to == -2 ? shows - 41 : j.to;
    ASSERT_LT(shows, all);
    EXPECT_EQ(fileBytes(dir.file("keys/" + frameName(k))), fileBytes(dir.file("full/" + frameName(shows))))
        << "frame " << k << " of the run with keys, " << shows << " of the full capture";
    shows++;
  }
}
