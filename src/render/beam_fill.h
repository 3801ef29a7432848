// The beam surface: a built-in additive surface (colour factors 25/256) drawn through the
// Gouraud-add filler.
#pragma once

#include "render/transform.h"

// Clips one beam triangle (camera-space corners with clip codes, projected when inside) with the
// colour clip table when any camera clip bit is set and fills what remains with the beam
// surface, counting every filled triangle.
void drawBeamTriangle(TransformedVertex corners[3]);
