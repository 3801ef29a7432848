// inspect storyboard DIR --png OUT [--every S] [--columns N] [--size WxH] [--fps N]
// The show in DIR played headless on the deterministic clock of captures (each presented frame
// advances the show by 1/fps s, no sound output); the frame every S seconds goes into a grid,
// each tile labelled under it with its show time (m:ss), the tune when a new one started since
// the tile before (also marked by a bar left of the tile), and the scenes drawn in it. Prints
// the layout and the labels as JSON; the PNG is the only file written.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/binfile.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/paq.h"
#include "demo/font.h"
#include "demo/mainloop.h"
#include "demo/script.h"
#include "inspect/inspect.h"
#include "platform/settings.h"
#include "platform/png_writer.h"
#include "platform/video.h"
#include "platform/zyn.h"
#include "player/options.h"
#include "player/show_run.h"

namespace {

constexpr int kDefaultTiles = 30;
constexpr int kMaxTiles = 1000;
constexpr uint32_t kBackground = 0x202020, kTimeColour = 0xffffff, kSceneColour = 0xc0c0c0, kTuneColour = 0xffa000;

struct Tile {
  int64_t frame;
  std::vector<uint32_t> pixels;
  std::vector<std::string> scenes;
  std::string tune;  // the tune's name when a new one started since the tile before
};

struct Storyboard {
  double every = 0;  // seconds; 0 until chosen
  int fps = 10;
  int width = 0, height = 0;
  int64_t presented = 0;
  int lastTune = 0;          // the tune playing at the frame before
  std::string startedTune;  // a tune that started since the last tile
  bool truncated = false;
  std::vector<Tile> tiles;
};
Storyboard board;

int64_t tileFrame(size_t index) { return std::llround(static_cast<double>(index) * board.every * board.fps); }

// The show's length from its script: each tune's part lasts until its last event (the clock
// starts again at every tune), and the show ends at "stopdemo". Events without a tune take no
// time.
double scriptSeconds() {
  int64_t total = 0, partEnd = 0;
  bool tune = false;
  for (int i = 0; i < eventCount; i++) {
    const ScriptEvent& e = eventTable[i];
    if (tune && e.time > partEnd) partEnd = e.time;
    if (e.kind == EV_PLAYTUNE || e.kind == EV_STOPTUNE || e.kind == EV_STOPDEMO) {
      if (tune) total += partEnd;
      tune = e.kind == EV_PLAYTUNE;
      partEnd = 0;
      if (e.kind == EV_STOPDEMO) break;
    }
  }
  if (tune) total += partEnd;
  return static_cast<double>(total) / 65536;
}

// About kDefaultTiles tiles: whole seconds apart, or whole frames for a show under that.
void chooseInterval() {
  if (board.every > 0) return;
  double step = scriptSeconds() / kDefaultTiles;
  if (step >= 1)
    board.every = std::round(step);
  else
    board.every = std::max(1.0, std::round(step * board.fps)) / board.fps;
}

std::string baseName(const char* name) {
  std::string text = name;
  size_t dot = text.rfind('.');
  return dot != std::string::npos && dot > 0 ? text.substr(0, dot) : text;
}

// Keeps the frames at the tiles' times with what plays in them.
void keepFrame(const uint32_t* frame, int width, int height, void*) {
  int64_t index = board.presented++;
  if (currentTune != board.lastTune && currentTune > 0 && currentTune <= TUNE_SLOT_COUNT)
    board.startedTune = baseName(tuneTable[currentTune - 1].name);
  board.lastTune = currentTune;
  if (board.every <= 0 || index != tileFrame(board.tiles.size())) return;
  if (board.tiles.size() >= kMaxTiles) {
    board.truncated = true;
    return;
  }
  Tile tile;
  tile.frame = index;
  tile.pixels.assign(frame, frame + static_cast<size_t>(width) * height);
  for (int i = 0; i < sceneCount; i++) {
    const SceneSlot& slot = sceneTable[i];
    if ((slot.playing || slot.fading) && !slot.hidden) tile.scenes.push_back(baseName(slot.name));
  }
  tile.tune = board.startedTune;
  board.startedTune.clear();
  board.width = width;
  board.height = height;
  board.tiles.push_back(std::move(tile));
}

void afterPresent() { advanceVirtualClock(); }

std::string clockText(int64_t frame) {
  int64_t seconds = frame / board.fps;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
  return text;
}

constexpr int kLabelLines = 3;

// The grid's geometry: text is drawn at scale times the font's size (bigger for wide tiles).
struct Layout {
  int scale, gap, lineHeight, labelHeight, charsPerLine;
  int columns, rows;
  int width, height;
  int tileX(size_t i) const { return gap + static_cast<int>(i % columns) * (board.width + gap); }
  int tileY(size_t i) const { return gap + static_cast<int>(i / columns) * (board.height + labelHeight + gap); }
};

Layout makeLayout(const BitmapFont& font, int columns) {
  Layout l{};
  l.scale = std::max(1, board.width / 160);
  l.gap = 2 + 2 * l.scale;
  l.lineHeight = (font.glyphHeight + 2) * l.scale;
  l.labelHeight = kLabelLines * l.lineHeight + 2 * l.scale;
  l.charsPerLine = std::max(1, board.width / ((font.glyphWidth + 1) * l.scale) - 1);
  int count = static_cast<int>(board.tiles.size());
  if (columns <= 0) {
    // About square: as many columns as rows of the tiles' aspect allow.
    double aspect = static_cast<double>(board.height + l.labelHeight) / board.width;
    columns = static_cast<int>(std::ceil(std::sqrt(count * aspect)));
  }
  l.columns = std::max(1, std::min(columns, std::max(count, 1)));
  l.rows = (count + l.columns - 1) / l.columns;
  l.width = l.gap + l.columns * (board.width + l.gap);
  l.height = l.gap + std::max(l.rows, 1) * (board.height + l.labelHeight + l.gap);
  return l;
}

// The label's lines: the time (and the tune that started), then the scenes, wrapped at word
// boundaries; what does not fit ends with "..".
std::vector<std::string> labelLines(const Tile& tile, int charsPerLine) {
  std::vector<std::string> lines{clockText(tile.frame) + (tile.tune.empty() ? "" : "  > " + tile.tune)};
  std::string line;
  for (size_t i = 0; i < tile.scenes.size(); i++) {
    std::string word = tile.scenes[i] + (i + 1 < tile.scenes.size() ? "," : "");
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > charsPerLine) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  for (std::string& l : lines)
    if (static_cast<int>(l.size()) > charsPerLine) l = l.substr(0, std::max(0, charsPerLine - 2)) + "..";
  if (lines.size() > kLabelLines) {
    lines.resize(kLabelLines);
    std::string& last = lines.back();
    last = last.substr(0, std::max(0, std::min(static_cast<int>(last.size()), charsPerLine - 2))) + "..";
  }
  return lines;
}

void fillRect(std::vector<uint32_t>& canvas, int canvasWidth, int x, int y, int w, int h, uint32_t colour) {
  for (int row = y; row < y + h; row++)
    std::fill(canvas.begin() + static_cast<ptrdiff_t>(row) * canvasWidth + x,
              canvas.begin() + static_cast<ptrdiff_t>(row) * canvasWidth + x + w, colour);
}

// Draws one line of text at the font's size and copies it enlarged into the canvas.
void drawLabelLine(std::vector<uint32_t>& canvas, const Layout& l, int x, int y, const std::string& text,
                   uint32_t colour, const BitmapFont& font) {
  int w = board.width / l.scale, h = l.lineHeight / l.scale;
  std::vector<uint32_t> strip(static_cast<size_t>(w) * h, kBackground);
  drawText(FrameBuffer{strip.data(), w, h}, 1, 1, text.c_str(), colour, &font);
  for (int row = 0; row < h * l.scale; row++)
    for (int col = 0; col < w * l.scale; col++)
      canvas[static_cast<size_t>(y + row) * l.width + x + col] = strip[static_cast<size_t>(row / l.scale) * w + col / l.scale];
}

std::vector<uint32_t> composeGrid(const Layout& l, const BitmapFont& font, std::vector<std::vector<std::string>>& labels) {
  std::vector<uint32_t> canvas(static_cast<size_t>(l.width) * l.height, kBackground);
  for (size_t i = 0; i < board.tiles.size(); i++) {
    const Tile& tile = board.tiles[i];
    int x = l.tileX(i), y = l.tileY(i);
    for (int row = 0; row < board.height; row++)
      std::copy_n(tile.pixels.data() + static_cast<size_t>(row) * board.width, board.width,
                  canvas.data() + static_cast<size_t>(y + row) * l.width + x);
    // A new tune: a bar in the gap left of the tile, as tall as the tile and its label.
    if (!tile.tune.empty()) fillRect(canvas, l.width, x - l.gap + l.scale, y, l.gap - 2 * l.scale, board.height + l.labelHeight, kTuneColour);
    labels.push_back(labelLines(tile, l.charsPerLine));
    for (size_t k = 0; k < labels.back().size(); k++) {
      uint32_t colour = k == 0 ? kTimeColour : kSceneColour;
      drawLabelLine(canvas, l, x, y + board.height + l.scale + static_cast<int>(k) * l.lineHeight, labels.back()[k], colour, font);
    }
  }
  return canvas;
}

std::string tilesJson(const Layout& l, const std::vector<std::vector<std::string>>& labels) {
  char head[256];
  std::snprintf(head, sizeof head,
                "{\"width\": %d, \"height\": %d, \"columns\": %d, \"rows\": %d, \"tileWidth\": %d, \"tileHeight\": %d, "
                "\"fps\": %d, \"every\": %.6g, \"frames\": %lld, \"tiles\": [",
                l.width, l.height, l.columns, l.rows, board.width, board.height, board.fps, board.every,
                static_cast<long long>(board.presented));
  std::string out = head;
  for (size_t i = 0; i < board.tiles.size(); i++) {
    const Tile& t = board.tiles[i];
    out += (i ? ",\n  {" : "\n  {") + std::string("\"frame\": ") + std::to_string(t.frame) +
           ", \"x\": " + std::to_string(l.tileX(i)) + ", \"y\": " + std::to_string(l.tileY(i)) +
           ", \"time\": " + jsonString(clockText(t.frame)) + ", \"tune\": " + jsonString(t.tune) + ", \"scenes\": [";
    for (size_t k = 0; k < t.scenes.size(); k++) out += (k ? ", " : "") + jsonString(t.scenes[k]);
    out += "], \"label\": [";
    for (size_t k = 0; k < labels[i].size(); k++) out += (k ? ", " : "") + jsonString(labels[i][k]);
    out += "]}";
  }
  return out + "\n]}\n";
}

const char* const kUsage = "storyboard DIR --png OUT [--every S] [--columns N] [--size WxH] [--fps N]";

int usage(const char* reason, const char* value) {
  std::fprintf(stderr, "inspect storyboard: %s%s\nusage: inspect %s\n", reason, value ? value : "", kUsage);
  return 2;
}

bool parseSide(const char* text, char stop, int* value, const char** rest) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != stop || v < 16 || v > 4096 || v % 4) return false;
  *value = static_cast<int>(v);
  *rest = end + (stop ? 1 : 0);
  return true;
}

bool parseNumber(const char* text, double low, double high, double* value) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || *end || !(v >= low && v <= high)) return false;
  *value = v;
  return true;
}

// Plays the show with the frames kept at the tiles' times; the show's console text goes to
// standard error so that standard output holds the JSON alone. Returns the exit status.
int playShow() {
  std::fflush(stdout);
  int savedOut = dup(1);
  dup2(2, 1);
  setVideoBackend(&headlessVideoBackend);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  installFatalHooks(0);
  setFrameSink(keepFrame, nullptr);
  setPresentHook(afterPresent);
  int code = runShow(chooseInterval);
  std::fflush(stdout);
  dup2(savedOut, 1);
  close(savedOut);
  if (code == SHOW_REFUSED) return 255;
  if (code != 0 && code != TC_EXIT_CHOSEN) {
    const char* failed = "";  // what failed, when the main loop ended early
    showFailure(&failed);
    char text[1024];
    terminationText(code, failed, text, sizeof text);
    std::fprintf(stderr, "%s\n", text);
    return (-code) & 0xFF;
  }
  if (board.tiles.empty()) {
    std::fprintf(stderr, "inspect storyboard: the show presented no frame\n");
    return 1;
  }
  return 0;
}

int inspectStoryboard(int argc, char** argv) {
  const char* dir = nullptr;
  const char* png = nullptr;
  int columns = 0, width = 512, height = 384;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool option = a[0] == '-';
    if (option && !value) return usage("missing value of ", a);
    double number = 0;
    const char* rest = nullptr;
    if (!std::strcmp(a, "--png")) {
      png = value;
    } else if (!std::strcmp(a, "--every")) {
      if (!parseNumber(value, 1e-6, 86400, &number)) return usage("--every expects seconds above 0, not ", value);
      board.every = number;
    } else if (!std::strcmp(a, "--columns")) {
      if (!parseNumber(value, 1, kMaxTiles, &number) || number != std::floor(number))
        return usage("--columns expects 1 to 1000, not ", value);
      columns = static_cast<int>(number);
    } else if (!std::strcmp(a, "--fps")) {
      if (!parseNumber(value, 1, 1000, &number) || number != std::floor(number)) return usage("--fps expects 1 to 1000, not ", value);
      board.fps = static_cast<int>(number);
    } else if (!std::strcmp(a, "--size")) {
      if (!parseSide(value, 'x', &width, &rest) || !parseSide(rest, 0, &height, &rest))
        return usage("--size expects WxH, multiples of 4 from 16 to 4096, not ", value);
    } else if (option) {
      return usage("unknown option ", a);
    } else if (!dir) {
      dir = a;
      continue;
    } else {
      return usage("unexpected argument ", a);
    }
    i++;
  }
  if (!dir || !png) return usage(dir ? "--png OUT is required" : "DIR is required", nullptr);
  if (board.every > 0 && board.every * board.fps < 1 - 1e-9) return usage("--every is shorter than one frame", nullptr);

  setPlainFileFolder(dir);
  playerOptions.dataFolder = dir;
  playerOptions.headless = playerOptions.noSetup = 1;
  playerOptions.fps = board.fps;
  playerOptions.modeWidth = width;
  playerOptions.modeHeight = height;
  int status = playShow();
  if (status != 0) return status;
  // The screen takes the listed mode the player's scoring chooses, as for the player's --mode.
  if (board.width != width || board.height != height)
    std::fprintf(stderr, "inspect storyboard: the show ran at %dx%d\n", board.width, board.height);
  if (board.truncated) std::fprintf(stderr, "inspect storyboard: only the first %d tiles are drawn\n", kMaxTiles);

  BitmapFont font{};
  mbinfile stream;
  stream.openBlock(const_cast<uint8_t*>(builtinFontImage()), FONT_IMAGE_SIZE, 0);
  int fontLoaded = loadFont(&stream, &font);
  stream.close();
  if (!fontLoaded) {
    std::fprintf(stderr, "inspect storyboard: the font could not be read\n");
    return 1;
  }
  Layout layout = makeLayout(font, columns);
  std::vector<std::vector<std::string>> labels;
  std::vector<uint32_t> canvas = composeGrid(layout, font, labels);
  releaseFont(&font);
  if (!writePngFile(png, {canvas.data(), layout.width, layout.height, PngPixels::kBgrx})) {
    std::fprintf(stderr, "inspect storyboard: %s: cannot write the PNG file\n", png);
    return 1;
  }
  std::fputs(tilesJson(layout, labels).c_str(), stdout);
  return 0;
}

InspectCommand command("storyboard", kUsage, inspectStoryboard);
}  // namespace
