// inspect storyboard on a short show written over the sample show's archives: the grid has the
// size its layout gives, every tile is the frame a headless capture of the same run writes at
// that time, the labels name the time, the tune that started and the scenes drawn, the label
// strip carries their pixels, the PNG is the only file written, and bad arguments exit with 2.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/player_run.h"

namespace {

// Two tunes: the logo from the start, the tunnel joining at 1 s, the logo stopped at 2 s, the
// second tune at 3 s and the end one second into it (times in 1/24 s).
const char* const kScript =
    "defscene 0 tunnel.lws\r\n"
    "defscene 1 logo.lws\r\n"
    "defmeta 0 intro.met\r\n"
    "loadtune\r\n"
    "playtune 0 0 lumen.mp3\r\n"
    "loadmeta 0 0 { 0 1 }\r\n"
    "playscene 0 1\r\n"
    "playscene 24 0\r\n"
    "loopscene 24 0 on\r\n"
    "stopscene 48 1\r\n"
    "stoptune 72 0\r\n"
    "playtune 0 1 drift.mp3\r\n"
    "stopdemo 24\r\n";

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Picture readPng(const std::string& path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.pixels.resize(static_cast<size_t>(p.width) * p.height);
  for (size_t i = 0; i < p.pixels.size(); i++) p.pixels[i] = uint32_t(rgb[3 * i]) << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
  return p;
}

int field(const std::string& json, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + name + "\": (-?[0-9]+)"))) return -1;
  return std::stoi(m[1]);
}

struct TileInfo {
  int frame, x, y;
  std::string tune;
  std::vector<std::string> scenes, label;
};

std::vector<std::string> strings(const std::string& list) {
  std::vector<std::string> out;
  std::regex item("\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

std::vector<TileInfo> tilesOf(const std::string& json) {
  std::vector<TileInfo> tiles;
  std::regex tile(
      "\\{\"frame\": ([0-9]+), \"x\": ([0-9]+), \"y\": ([0-9]+), \"time\": \"[^\"]*\", \"tune\": \"([^\"]*)\", "
      "\"scenes\": \\[([^\\]]*)\\], \"label\": \\[([^\\]]*)\\]\\}");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), tile); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    tiles.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), m[4], strings(m[5]), strings(m[6])});
  }
  return tiles;
}

std::set<std::string> filesUnder(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) names.insert(entry.path().string());
  return names;
}

std::string frameName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06d.png", index);
  return name;
}

std::string inspect(const TempDir& dir, const std::string& args) {
  return builtProgram("inspect") + " storyboard " + args + " > '" + dir.file("out.json") + "' 2> '" +
         dir.file("err.txt") + "'";
}

int exitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }
}  // namespace

TEST(StoryboardE2E, TilesAreTheCapturesFramesLabelledWithWhatPlays) {
  TempDir show, work;
  // The sample show's archives under a script of the test's own, read from a file beside them.
  for (const char* archive : {"demo.paq", "sound.paq"})
    std::filesystem::copy_file(sampleShowDir() + "/" + archive, show.file(archive));
  writeText(show.file("final.scr"), kScript);
  std::set<std::string> before = filesUnder(show.path());

  const std::string png = work.file("board.png");
  int status = exitStatus(std::system(
      inspect(work, show.path() + " --png " + png + " --every 0.5 --columns 3 --size 320x240 --fps 10").c_str()));
  ASSERT_EQ(status, 0) << readText(work.file("err.txt"));
  EXPECT_EQ(filesUnder(show.path()), before) << "the storyboard writes nothing beside its PNG";
  const std::string json = readText(work.file("out.json"));
  const Picture board = readPng(png);
  ASSERT_GT(board.width, 0);

  // The same run captured frame by frame.
  PlayerRun run = runPlayer(work, "--data " + show.path() + " --headless --fps 10 --mode 320x240 --capture cap");
  ASSERT_EQ(run.status, 0) << run.err;
  int frames = 0;
  while (std::filesystem::exists(work.file("cap/" + frameName(frames)))) frames++;
  ASSERT_GT(frames, 30);
  EXPECT_EQ(field(json, "frames"), frames);

  // One tile every five frames, three columns; 320x240 tiles with text at twice the font's size:
  // a 6-pixel gap, three label lines of 14 pixels and 4 below them.
  const int gap = 6, label = 46;
  std::vector<TileInfo> tiles = tilesOf(json);
  const int count = (frames - 1) / 5 + 1, rows = (count + 2) / 3;
  ASSERT_EQ(static_cast<int>(tiles.size()), count);
  EXPECT_EQ(field(json, "columns"), 3);
  EXPECT_EQ(field(json, "rows"), rows);
  EXPECT_EQ(board.width, gap + 3 * (320 + gap));
  EXPECT_EQ(board.height, gap + rows * (240 + label + gap));

  for (size_t i = 0; i < tiles.size(); i++) {
    const TileInfo& t = tiles[i];
    SCOPED_TRACE("tile " + std::to_string(i));
    EXPECT_EQ(t.frame, static_cast<int>(5 * i));
    EXPECT_EQ(t.x, gap + static_cast<int>(i % 3) * (320 + gap));
    EXPECT_EQ(t.y, gap + static_cast<int>(i / 3) * (240 + label + gap));
    Picture frame = readPng(work.file("cap/" + frameName(t.frame)));
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    int differing = 0;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++) differing += board.at(t.x + x, t.y + y) != frame.at(x, y);
    EXPECT_EQ(differing, 0);
    // The label: its time first, its pixels in the strip under the tile.
    char time[16];
    std::snprintf(time, sizeof time, "0:%02d", t.frame / 10);
    ASSERT_FALSE(t.label.empty());
    EXPECT_EQ(t.label[0].substr(0, 4), time);
    int white = 0, grey = 0;
    for (int y = t.y + 240; y < t.y + 240 + label; y++)
      for (int x = t.x; x < t.x + 320; x++) {
        white += board.at(x, y) == 0xffffff;
        grey += board.at(x, y) == 0xc0c0c0;
      }
    EXPECT_GT(white, 10);
    EXPECT_EQ(grey > 0, !t.scenes.empty());
  }

  // What plays: the logo, both, the tunnel; each tune named on the first tile after its start.
  const std::vector<std::vector<std::string>> expected = {
      {}, {"logo"}, {"logo"}, {"tunnel", "logo"}, {"tunnel", "logo"}, {"tunnel"}, {"tunnel"}};
  for (size_t i = 1; i < expected.size() && i < tiles.size(); i++) EXPECT_EQ(tiles[i].scenes, expected[i]) << i;
  EXPECT_EQ(tiles[3].label[1], "tunnel, logo");
  std::vector<std::string> started;
  for (const TileInfo& t : tiles)
    if (!t.tune.empty()) {
      started.push_back(t.tune);
      EXPECT_NE(t.label[0].find("> " + t.tune), std::string::npos);
      EXPECT_EQ(board.at(t.x - 3, t.y + 100), 0xffa000u) << "the bar of a new tune";
    } else if (t.x > gap) {
      EXPECT_EQ(board.at(t.x - 3, t.y + 100), 0x202020u);
    }
  EXPECT_EQ(started, (std::vector<std::string>{"lumen", "drift"}));
}

TEST(StoryboardE2E, BadArgumentsExitWith2AndUsage) {
  TempDir work;
  const std::string out = " --png " + work.file("x.png");
  for (const std::string& args :
       {std::string(""), std::string(work.path()), "--png " + work.file("x.png"), work.path() + out + " --every 0",
        work.path() + out + " --every x", work.path() + out + " --every 0.01 --fps 10", work.path() + out + " --columns 0",
        work.path() + out + " --size 320", work.path() + out + " --size 321x240", work.path() + out + " --fps 0",
        work.path() + out + " --bogus 1", work.path() + out + " extra", work.path() + " --png"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(exitStatus(std::system(inspect(work, args).c_str())), 2);
    EXPECT_NE(readText(work.file("err.txt")).find("usage: inspect storyboard"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(work.file("x.png")));
  }
}
