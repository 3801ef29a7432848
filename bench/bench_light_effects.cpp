// Cost of the projector beam (its rings of rays through the Gouraud-add filler) and a full set
// of eleven lens-flare elements at 640 x 480, with half of the beam rays ending on projector
// depth stamps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/engine_tables.h"
#include "render/light_effects.h"
#include "render/render_context.h"
#include "scene/matrix.h"
#include "scene/scene.h"

namespace {

void BM_BeamAndFlares(benchmark::State& state) {
  const int w = 640, h = 480;
  initEngineTables();
  rendererStart(w, h);
  std::vector<uint32_t> colour(size_t(w) * h), depth(size_t(w) * h, 0);
  setViewConstants(w, h);
  setRenderTarget(colour.data(), depth.data(), w, h, 0);
  for (int i = 0; i < kMapPixels; i++) renderContext.projectorDepth[i] = (i & 1) ? (1u << 19) : 0u;
  std::vector<uint32_t> spot(kMapPixels, 0x806040), tables(3 * 256, 0x00101820);
  Light lights[2] = {};
  Camera camera{};
  const float view[12] = {0.75f, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0};
  for (int i = 0; i < 12; i++) camera.viewMatrix[i] = view[i];
  // The projector 2 units left of the camera, looking along +z; the flare light ahead.
  lights[0].type = 2;
  lights[0].lightOptionB = 1;
  lights[0].spotTable = spot.data();
  lights[1].hasFlare = 1;
  lights[1].flareIntensity = 0.5f;
  lights[1].intensityValue = 1.0f;
  lights[1].flareElements = 11;
  lights[1].flareGradient = tables.data();
  lights[1].streakTables = tables.data() + 256;
  lights[1].worldPosition[0] = 0.5f;
  lights[1].worldPosition[2] = 10.0f;
  Scene scene{};
  scene.cameraCount = 1;
  scene.cameras = &camera;
  scene.lightCount = 2;
  scene.lights = lights;
  const float projector[12] = {1.5f, 0, 0, 2.0f * 1.5f, 0, -1.5f, 0, 0, 0, 0, 1, 0};
  flareLimit = 11;
  for (auto _ : state) {
    drawLightEffects(&scene, 0, projector);
    benchmark::DoNotOptimize(colour.data());
    benchmark::ClobberMemory();
  }
  state.counters["triangles"] = double(renderContext.counters.trianglesFilled) / double(state.iterations());
  resetLightEffects();
  rendererStop();
}

BENCHMARK(BM_BeamAndFlares)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
