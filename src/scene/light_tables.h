// Per-light lookup tables built once a scene is loaded: the colour-weighted highlight table of
// distant lights, the cone image of spot lights, lens-flare gradients and streak tables.
#pragma once
#include <cstdint>

#include "scene/scene.h"

// Hands the scene the two flare maps of the engine tables and builds every light's tables
// from the highlight maps and the streak profile. Before the engine tables exist, the tables
// that read them stay cleared.
void prepareLights(Scene* scene);
