// The render mode of each surface, chosen once when its meta-scene has loaded: the filler of
// each of the four drawing situations, the clip tables, the luminosity term and the bump table.
#pragma once
#include "scene/scene.h"

// Chooses the fillers of every surface of the meta-scene. Runs after all objects and textures
// are loaded and before the palettes are widened to 16-bit words. Returns 1.
int selectFillers(MetaSlot* meta);

// The same for one surface.
void selectSurfaceFillers(Surface* surface);

// Builds the 256 x 256 highlight offsets of a bump texture (palette still in 4-byte form) for
// the given bump strength into table.
void buildBumpTable(const Texture* bump, float strength, uint32_t* table);
