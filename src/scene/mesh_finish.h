// Load-time completion of a mesh read from an object file.
#pragma once
#include "scene/scene.h"

// Bounding box and corners, diffuse baked into the vertex shades, texture coordinates of the
// planar, cylindrical, spherical, cubic and map projections, face and point normals (with
// their warnings), and the drawing-order tree when a surface is transparent or additive.
// Every point index of the mesh must lie below its point count, and every polygon have at
// least three vertices.
void finishMesh(Mesh* mesh);
