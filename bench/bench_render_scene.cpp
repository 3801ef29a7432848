// Frame time of a whole scene through renderScene: 24 lit cubes (6 translucent) in front of the
// camera, written with our own writers and loaded as a one-scene meta-scene; every iteration
// animates, culls, sorts and draws one frame without clearing the depth buffer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_tables.h"
#include "core/paq.h"
#include "demo/script.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "render/select_fillers.h"
#include "scene/meta.h"
#include "writers/file_util.h"
#include "writers/lwo_writer.h"
#include "writers/scene_writer.h"

namespace {

LwobObject cube(const char* name, bool translucent) {
  LwobObject o;
  const float h = 0.8f;
  // Bit 0 of the index picks x, bit 1 y and bit 2 z, each +h or -h. Index 5 gives (h, -h, h), so
  // the cube has edge 1.6 about the origin.
  for (int i = 0; i < 8; i++) o.points.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
  o.polygons = {{{0, 2, 3, 1}, 1}, {{4, 5, 7, 6}, 1}, {{0, 1, 5, 4}, 1},
                {{2, 6, 7, 3}, 1}, {{0, 4, 6, 2}, 1}, {{1, 3, 7, 5}, 1}};
  Bytes s;
  lwoSubchunk(s, "COLR", Bytes{200, 150, 90, 0});
  lwoSubchunk(s, "DIFF", lwoU16(230));
  // Only the glass surface gets a TRAN subchunk; both get the same colour and diffuse values.
  if (translucent) lwoSubchunk(s, "TRAN", lwoU16(100));
  o.surfaceNames = {name};
  o.surfaces = {{name, s}};
  return o;
}

void renderSceneFrame(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  // mkdtemp replaces the XXXXXX in place; the folder is removed with rm -rf at the end, whether or
  // not the scene loads.
  char folder[] = "/tmp/bench-render-scene-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string dir = folder;
  writeWholeFile(dir + "/box.lwo", writeLwob(cube("Box", false)));
  writeWholeFile(dir + "/glass.lwo", writeLwob(cube("Glass", true)));
  const int count = 24;
  NgsWriter w(count, 0, 1, 1);
  for (int i = 0; i < count; i++) {
    NgsKeys spin;
    NgsKey a, b;
    // i % 6 picks x from -5.5 to 5.5 in steps of 2.2, i / 6 picks y from -3 to 3 in steps of 2,
    // and i % 3 picks z among 0, 2 and 4. Both keys share the position, so only values[3] and
    // values[4] change by frame 100.
    a.values[0] = b.values[0] = float(i % 6) * 2.2f - 5.5f;
    a.values[1] = b.values[1] = float(i / 6) * 2.0f - 3.0f;
    a.values[2] = b.values[2] = float(i % 3) * 2.0f;
    b.frame = 100;
    b.values[3] = 360;
    b.values[4] = 180;
    spin.keys = {a, b};
    spin.endBehaviour = 1;
    // Every fourth object (i % 4 == 3, six of the 24) loads the glass cube.
    w.chunk("OBJ ", 2).id("FILE").text(i % 4 == 3 ? "glass.lwo" : "box.lwo").id("KEYS").motion(spin);
  }
  w.chunk("CAM ", 2).id("KEYS").motion(ngsStill(0, 0, -12)).id("CFOV").envelope(ngsConstant(1.5f));
  NgsKeys lightKeys = ngsStill(0, 0, 0);
  lightKeys.keys[0].values[4] = 30;
  w.chunk("LITE", 2).id("KEYS").motion(lightKeys).id("LOPT").u8(0).u8(0).floats({255, 255, 255});
  w.envelope(ngsConstant(1.0f));
  w.options(0, 100, 25, 0.1f, 0.1f, 0.1f);
  writeWholeFile(dir + "/shot.ngs", w.bytes);

  initEngineTables();
  setPlainFileFolder(dir.c_str());
  paqbinfile archive;
  auto slots = std::make_unique<SceneSlot[]>(1);
  std::snprintf(slots[0].name, sizeof slots[0].name, "shot.lws");
  slots[0].inMeta = 1;
  MetaSlot meta{};
  meta.sceneCount = 1;
  rendererStart(width, height);
  // On failure the benchmark is skipped, but freeMeta, rendererStop and the table release still
  // run.
  if (loadMeta(&archive, slots.get(), 1, &meta, selectFillers)) {
    std::vector<uint32_t> picture(size_t(width) * height, 0);
    Scene& s = slots[0].scene;
    s.renderTarget = picture.data();
    s.depthBuffer = renderContext.mainDepth;
    s.depthParity = &renderContext.mainDepthParity;
    s.targetWidth = width;
    s.targetHeight = height;
    s.clearMode = CLEAR_BLACK;
    // The target's size and depth buffer come from the renderer context set up by rendererStart at
    // the same size.
    s.clearDepth = 0;
    double frame = 0;
    for (auto _ : state) {
      // Show time advances one frame per iteration, so each iteration draws a different pose.
      s.time = frame;
      renderScene(&s, RM_SCENE_CAMERA);
      frame += 1.0;
      benchmark::DoNotOptimize(picture.data());
    }
  } else {
    state.SkipWithError("the scene could not be loaded");
  }
  freeMeta(&archive, slots.get(), 1, &meta);
  rendererStop();
  releaseEngineTables();
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

BENCHMARK(renderSceneFrame)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

BENCHMARK_MAIN();
