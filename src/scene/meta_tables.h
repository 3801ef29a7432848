// The shared tables of a meta-scene: allocation and release of the mesh, surface and
// texture tables with everything entered in them.
#pragma once
#include "scene/scene.h"

// Clears the counts and render maps and allocates the three tables.
void allocateMetaTables(MetaSlot* meta);
// Frees every mesh, surface and texture of the tables (and render maps kept outside the
// texture table), then the tables themselves.
void freeMetaTables(MetaSlot* meta);
