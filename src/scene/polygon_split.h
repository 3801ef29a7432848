// Polygons of more corners than the renderer draws are split at load into convex pieces of
// at most MAX_POLYGON_VERTICES corners that cover exactly the polygon's area.
#pragma once
#include <cstdint>
#include <vector>

#include "scene/scene.h"

// Run-wide counts of the split (a tool that loads one object reads that object's counts).
struct SplitStatistics {
  int32_t splitPolygons;  // polygons of more than MAX_POLYGON_VERTICES corners that became pieces
  int32_t pieces;         // pieces made of them
  int32_t dropped;        // such polygons without area: no piece
};
extern SplitStatistics splitStatistics;

// The pieces of one polygon, each a list of corner positions (indices into its vertex array)
// in the polygon's own winding, so that every piece faces the same way. The polygon is
// triangulated by ear clipping in the plane of its Newell normal (so concave polygons and
// polygons with a bridge to a hole keep their outline), then neighbouring triangles are joined
// while the joint piece stays convex and within MAX_POLYGON_VERTICES corners. Each
// piece starts one corner before its sharpest convex corner, so that its first three points
// give its face normal. A corner on the straight line between its neighbours stays, in the
// piece whose edge it lies on (unless that piece would get too many corners); a spike back along
// an edge adds no area and is left out. Empty when the polygon has no area. O(n^2) in the
// corner count.
std::vector<std::vector<int32_t>> splitPolygonCorners(const Mesh* mesh, const Polygon& polygon);

// The polygons that splitLargePolygons made of each split polygon: pieces firstPiece[g] ..
// firstPiece[g] + pieceCount[g] - 1 of the mesh, and the polygon's unit Newell normal.
struct SplitGroups {
  std::vector<int32_t> firstPiece, pieceCount;
  std::vector<float> normals;  // three per group
};

// Replaces every polygon of the mesh with more than MAX_POLYGON_VERTICES corners by its
// pieces, in place and in order; each piece copies the corners' records (point, texture
// coordinates, shade), the surface and the surface index. A polygon without area becomes no
// piece and one load note naming the object. Updates the polygon statistics and
// splitStatistics and fills groups. Point indices must lie below the point count. Returns the
// number of polygons split or dropped.
int32_t splitLargePolygons(Mesh* mesh, const char* objectName, SplitGroups* groups);

// Point normals of a finished mesh whose polygons were split, smoothed as if each split
// polygon were one face: its normal counts once at each of its points, not once per piece.
void smoothSplitMesh(Mesh* mesh, const SplitGroups& groups);
