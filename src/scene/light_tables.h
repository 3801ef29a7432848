// Per-light lookup tables built once a scene is loaded: the colour-weighted highlight table of
// distant lights, the cone image of spot lights, lens-flare gradients and streak tables.
#pragma once
#include <cstdint>

#include "scene/scene.h"

// The engine tables the light tables are built from (made at start-up).
struct LightTableSources {
  const uint8_t* highlightMaps[3];  // 256 x 256 each: exponents up to 16, up to 256, above
  const uint8_t* radialMap;         // 512 x 512
  const uint8_t* rayMap;            // 512 x 512
  const uint8_t* falloffTable;      // 256: the streak profile
};
// Set by the start-up once the engine tables exist. Without them the tables that read the
// maps stay cleared.
void setLightTableSources(const LightTableSources& sources);

// Hands the scene the two flare maps and builds every light's tables.
void prepareLights(Scene* scene);
