// Start-up costs of the show: parsing a long script, building the engine tables, and the
// per-frame status text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/binfile.h"
#include "core/engine_tables.h"
#include "demo/font.h"
#include "demo/script.h"

namespace {
// Builds one defscene line per scene, a playtune and a loadmeta line, then four commands per scene
// at time i*24, all with CRLF endings. For example, 2 scenes give 12 lines, with the commands at
// times 0 and 24.
std::string longScript(int scenes) {
  std::string text;
  for (int i = 0; i < scenes; ++i) text += "defscene " + std::to_string(i) + " \"scene " + std::to_string(i) + ".ngs\"\r\n";
  text += "playtune 0 0 tune.mp3 ; the music\r\nloadmeta 0 0 { 0 1 2 3 }\r\n";
  for (int i = 0; i < scenes; ++i) {
    std::string t = std::to_string(i * 24);
    text += "playscene " + t + " " + std::to_string(i) + "\r\nclearscreen " + t + " " + std::to_string(i) + " copper\r\n";
    text += "mirrorscene " + t + " " + std::to_string(i) + " into 0\r\nstopscene " + t + " " + std::to_string(i) + "\r\n";
  }
  return text;
}

void BM_ParseScript(benchmark::State& state) {
  std::string text = longScript(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Each iteration parses the whole text and releases the tables afterwards, so no iteration
    // parses on top of the previous one's tables.
    if (!parseScriptText(text.data(), static_cast<int>(text.size()))) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(eventTable);
    releaseScriptTables();
  }
  // Reports parse throughput; e.g. 1000 iterations of a 50,000-byte script count 50,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseScript)->Arg(100)->Arg(2000);

void BM_InitEngineTables(benchmark::State& state) {
  for (auto _ : state) {
    // Each iteration times a full build-and-release pair.
    initEngineTables();
    benchmark::DoNotOptimize(rayMap);
    releaseEngineTables();
  }
}
BENCHMARK(BM_InitEngineTables)->Unit(benchmark::kMillisecond);

void BM_DrawStatusText(benchmark::State& state) {
  mbinfile stream;
  // The font is loaded from the built-in image once, outside the timed loop, so only the text
  // drawing is measured.
  stream.openBlock(const_cast<uint8_t*>(builtinFontImage()), FONT_IMAGE_SIZE, 0);
  BitmapFont font{};
  loadFont(&stream, &font);
  std::vector<uint32_t> pixels(640 * 480);
  FrameBuffer frame{pixels.data(), 640, 480};
  for (auto _ : state) {
    drawText(frame, 1, 1, floatText(1234.56), 0xffffff, &font);
    drawText(frame, 1, 9, intText(123456789), 0xffffff, &font);
    drawText(frame, 610, 5, "PAUSE", 0xffffff, &font);
    // Keeps the pixel writes from being optimised away.
    benchmark::ClobberMemory();
  }
  releaseFont(&font);
}
BENCHMARK(BM_DrawStatusText);
}  // namespace

BENCHMARK_MAIN();
