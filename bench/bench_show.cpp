// The whole sample show, frame by frame, headless, with --threads N drawing threads (the
// machine's core count by default; 1 is the one-thread renderer): the script's events run
// through the main loop's own event code (scenes, meta-scenes, picture feeds, transitions), the
// scene frames come from the main loop's frame step and every playing, visible scene is drawn
// with renderScene into the frame at the benchmark's size, followed by the black screen and the
// transition. Tunes are not played: a virtual clock steps 1/fps of show time per frame. Lyrics,
// labels and presenting are left out.
//
// Reported per size: the median frame time (wall and thread CPU) over the frames that draw at
// least one scene, the frame rate of that median, and the scene with the slowest median render.
// The CPU time is the whole process's (every drawing thread).
// The show is build/show beside the program, or the folder in ZYN_SHOW; when neither holds a
// demo.paq, makeshow builds one into a temporary folder. ZYN_SHOW_FPS sets the frames per second
// of show time (10 by default).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/engine_tables.h"
#include "core/log.h"
#include "core/paq.h"
#include "demo/mainloop.h"
#include "demo/script.h"
#include "demo/startup.h"
#include "render/fill_queue.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "core/thread_pool.h"

namespace {

double nowSeconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string binDir() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = 0;
  std::string path(self);
  return path.substr(0, path.rfind('/'));
}

// The show's folder: ZYN_SHOW, build/show, or a fresh build in a temporary folder.
std::string showDir() {
  static std::string dir;
  if (!dir.empty()) return dir;
  if (const char* env = std::getenv("ZYN_SHOW")) return dir = env;
  std::string beside = binDir() + "/../show";
  if (exists(beside + "/demo.paq")) return dir = beside;
  char folder[] = "/tmp/bench-show-XXXXXX";
  if (!mkdtemp(folder)) return "";
  std::string command = binDir() + "/makeshow " + folder + " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  return dir = folder;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct ShowRun {
  std::vector<double> frameWall, frameCpu;         // ms, frames that draw a scene
  std::map<std::string, std::vector<double>> scene;  // ms per render, by scene name
  int frames = 0;
  bool ok = false;
};

bool readScript() {
  if (demoArchive.openMember("final.scr") != 0) return false;
  std::string text(size_t(std::max(demoArchive.size(), 0)), '\0');
  int got = demoArchive.read(text.data(), int(text.size()));
  demoArchive.close();
  if (got != int(text.size()) || parseScriptText(text.data(), int(text.size())) != 1) return false;
  convertEventTimes();
  return true;
}

// Runs the events that are due; the tune events only move the virtual clock. Returns false at
// the end of the script or on a failed event.
bool runDueEvents(LoopState& s) {
  while (s.nextEvent < eventCount) {
    const ScriptEvent& e = eventTable[s.nextEvent];
    bool due = (s.previousTime < e.time && e.time <= s.currentTime) || currentTune == 0;
    if (!due) return true;
    s.nextEvent++;
    if (e.kind == EV_PLAYTUNE) {
      currentTune = e.tune() + 1;
      s.clockOffset = s.currentTime = 0;
      s.previousTime = -1;
    } else if (e.kind == EV_STOPTUNE) {
      currentTune = 0;
      s.clockOffset = s.currentTime = 0;
    } else if (e.kind != EV_LOADTUNE && e.kind != EV_FREETUNE) {
      if (!runEvent(&s, e)) return false;
      if (s.stopRequested) return false;
    }
  }
  return false;
}

// One frame: every playing, visible scene in table order, then the black screen and the
// transition (the main loop's drawing step).
void drawFrame(LoopState& s, ShowRun& run) {
  double wall0 = nowSeconds(CLOCK_MONOTONIC), cpu0 = nowSeconds(CLOCK_PROCESS_CPUTIME_ID);
  int drawn = 0;
  for (int i = 0; i < sceneCount; i++) {
    SceneSlot& slot = sceneTable[i];
    if ((!slot.playing && !slot.fading) || slot.hidden) continue;
    Scene& scene = slot.scene;
    scene.renderTarget = slot.fading ? s.transitionBuffer : s.frame;
    scene.depthBuffer = renderContext.mainDepth;
    scene.depthParity = &renderContext.mainDepthParity;
    scene.targetWidth = s.width;
    scene.targetHeight = s.height;
    double t0 = nowSeconds(CLOCK_MONOTONIC);
    renderScene(&scene, RM_SCENE_CAMERA);
    run.scene[slot.name].push_back((nowSeconds(CLOCK_MONOTONIC) - t0) * 1e3);
    drawn++;
    if (!slot.playing) slot.fading = 0;
  }
  if (s.blackScreen) std::memset(s.frame, 0, size_t(s.pixelCount) * 4);
  applyTransition(&s);
  if (drawn) {
    run.frameWall.push_back((nowSeconds(CLOCK_MONOTONIC) - wall0) * 1e3);
    run.frameCpu.push_back((nowSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) * 1e3);
  }
  run.frames++;
}

ShowRun replayShow(const std::string& dir, int width, int height, int fps) {
  ShowRun run;
  setPlainFileFolder(dir.c_str());
  if (demoArchiveFile.openFile((dir + "/demo.paq").c_str(), FO_READ_SEEKABLE) != 0 ||
      demoArchive.setArchive(&demoArchiveFile) != 1)
    return run;
  if (readScript()) {
    initEngineTables();
    rendererStart(width, height);
    std::vector<uint32_t> frame(size_t(width) * height), transition(size_t(width) * height + 1);
    LoopState s;
    initLoopState(&s, frame.data(), transition.data(), width, height);
    currentTune = 0;
    int64_t shown = 0;
    run.ok = true;
    while (runDueEvents(s)) {
      computeSceneFrames(&s);
      drawFrame(s, run);
      // The virtual clock: exactly 65536 / fps per frame, remainders carried.
      int32_t step = int32_t((shown + 1) * 65536 / fps - shown * 65536 / fps);
      shown++;
      s.previousTime = s.currentTime;
      if (currentTune) s.currentTime += step;
    }
    run.ok = s.nextEvent >= eventCount || s.stopRequested;
    for (int m = 0; m < metaLimit && m < META_SLOT_COUNT; m++)
      if (metaTable[m].loaded) {
        showParts.freeMeta(&metaTable[m]);
        metaTable[m].loaded = 0;
      }
    rendererStop();
    releaseEngineTables();
  }
  releaseScriptTables();
  demoArchive.closeArchive();
  demoArchiveFile.close();
  setPlainFileFolder(".");
  return run;
}

void wholeShow(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const char* fpsText = std::getenv("ZYN_SHOW_FPS");
  const int fps = fpsText && std::atoi(fpsText) > 0 ? std::atoi(fpsText) : 10;
  std::string dir = showDir();
  if (dir.empty()) {
    state.SkipWithError("no show: build it with makeshow or set ZYN_SHOW");
    return;
  }
  ShowRun run;
  for (auto _ : state) run = replayShow(dir, width, height, fps);
  if (!run.ok || run.frameWall.empty()) {
    state.SkipWithError("the show did not run to its end");
    return;
  }
  double wall = median(run.frameWall), cpu = median(run.frameCpu);
  std::string slowest;
  double slowestMs = -1;
  for (const auto& [name, times] : run.scene) {
    double m = median(times);
    std::fprintf(stderr, "  %dx%d %-12s %5zu renders, median %.3f ms, max %.3f ms\n", width, height, name.c_str(),
                 times.size(), m, *std::max_element(times.begin(), times.end()));
    if (m > slowestMs) {
      slowestMs = m;
      slowest = name;
    }
  }
  state.counters["frames"] = double(run.frameWall.size());
  state.counters["median_ms"] = wall;
  state.counters["median_cpu_ms"] = cpu;
  state.counters["fps"] = wall > 0 ? 1000.0 / wall : 0.0;
  state.counters["fps_cpu"] = cpu > 0 ? 1000.0 / cpu : 0.0;
  state.counters["slowest_scene_ms"] = slowestMs;
  state.counters["threads"] = requestedRenderThreads();
  char label[96];
  std::snprintf(label, sizeof label, "slowest scene %s", slowest.c_str());
  state.SetLabel(label);
}

}  // namespace

BENCHMARK(wholeShow)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// --threads N and --chunk-rows R (rows per chunk of shared triangles) are taken out of the
// arguments before the benchmark library reads them.
int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
      int n = std::atoi(argv[++i]);
      if (n < 1 || n > kMaxRenderThreads) {
        std::fprintf(stderr, "bench-show: --threads expects 1 to %d\n", kMaxRenderThreads);
        return 2;
      }
      setRenderThreads(n);
    } else if (!std::strcmp(argv[i], "--chunk-rows") && i + 1 < argc) {
      int rows = std::atoi(argv[++i]);
      if (rows < 0) {
        std::fprintf(stderr, "bench-show: --chunk-rows expects 0 (automatic) or more\n");
        return 2;
      }
      setFillChunkRows(rows);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
