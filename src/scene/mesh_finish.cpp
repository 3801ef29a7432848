// Completes a mesh once after its object file was read: bounding box, diffuse baked into the
// shades, texture coordinates from each surface's projection, face and point normals, and
// the drawing-order tree for meshes with transparent or additive surfaces.
#include "scene/mesh_finish.h"

#include <cmath>
#include <cstdio>

#include "core/log.h"

namespace {

const double TWO_PI = 6.283185307179586;
const double PI = 3.141592653589793;

const float* pointOf(const Mesh* mesh, const PolygonVertex& v) { return mesh->points[v.pointIndex].position; }

// An empty mesh keeps a zero box; otherwise the first point seeds both bounds (the i == 0 test)
// and later points widen them.
void computeBox(Mesh* mesh) {
  for (int a = 0; a < 3; a++) mesh->boxMin[a] = mesh->boxMax[a] = 0.0f;
  for (int i = 0; i < mesh->pointCount; i++) {
    const float* p = mesh->points[i].position;
    for (int a = 0; a < 3; a++) {
      if (i == 0 || p[a] < mesh->boxMin[a]) mesh->boxMin[a] = p[a];
      if (i == 0 || p[a] > mesh->boxMax[a]) mesh->boxMax[a] = p[a];
    }
  }
  // The bits of the corner index choose max or min per axis: bit 2 for x, bit 1 for y and bit 0
  // for z, so corner 5 (binary 101) is (maxX, minY, maxZ).
  for (int c = 0; c < 8; c++) {
    mesh->boxCorners[c][0] = (c & 4) ? mesh->boxMax[0] : mesh->boxMin[0];
    mesh->boxCorners[c][1] = (c & 2) ? mesh->boxMax[1] : mesh->boxMin[1];
    mesh->boxCorners[c][2] = (c & 1) ? mesh->boxMax[2] : mesh->boxMin[2];
  }
}

void bakeDiffuse(Mesh* mesh) {
  for (int i = 0; i < mesh->polygonCount; i++) {
    Polygon& poly = mesh->polygons[i];
    // Polygons without a surface keep their shades unscaled.
    if (!poly.surface) continue;
    float diffuse = poly.surface->diffuse;
    for (int k = 0; k < poly.vertexCount; k++)
      for (int c = 0; c < 3; c++) poly.vertices[k].shade[c] *= diffuse;
  }
}

// Planar mapping along one axis; d is point - centre, s the size per texel.
void planarUV(int axis, const float* d, const float* s, float& u, float& v) {
  // The surface centre lands at 128 and a point half a size along an axis lands at 256; the axis
  // given is the one dropped, so axis 2 maps x to u and y to v.
  if (axis == 0) {
    u = d[2] / s[2] + 128.0f;
    v = d[1] / s[1] + 128.0f;
  } else if (axis == 1) {
    u = d[0] / s[0] + 128.0f;
    v = d[2] / s[2] + 128.0f;
  } else {
    u = d[0] / s[0] + 128.0f;
    v = d[1] / s[1] + 128.0f;
  }
}

// The angle around the texture axis, as atan2 of the two other coordinates (in double
// precision, as the C library computes it for float arguments).
double aroundAngle(int axis, const float* f) {
  const double d[3] = {f[0], f[1], f[2]};
  if (axis == 0) return -std::atan2(d[2], d[1]);
  if (axis == 1) return std::atan2(d[0], d[2]);
  return std::atan2(d[0], d[1]);
}

double elevation(int axis, const float* f) {
  const double d[3] = {f[0], f[1], f[2]};
  if (axis == 0) return std::atan2(d[0], std::sqrt(d[1] * d[1] + d[2] * d[2]));
  if (axis == 1) return std::atan2(-d[1], std::sqrt(d[0] * d[0] + d[2] * d[2]));
  return std::atan2(d[2], std::sqrt(d[0] * d[0] + d[1] * d[1]));
}

// Over the first three vertices (fewer when the polygon has fewer), takes the largest spread on
// each axis and returns the axis of least spread, the one the face is most nearly flat across;
// extents (4, 0, 3) give axis 1.
int cubicAxis(const Mesh* mesh, const Polygon& poly) {
  float extent[3] = {0, 0, 0};
  int n = poly.vertexCount < 3 ? poly.vertexCount : 3;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      const float* a = pointOf(mesh, poly.vertices[i]);
      const float* b = pointOf(mesh, poly.vertices[j]);
      for (int c = 0; c < 3; c++) extent[c] = std::fmax(extent[c], std::fabs(a[c] - b[c]));
    }
  if (extent[0] > extent[1]) return extent[1] > extent[2] ? 2 : 1;
  return extent[0] > extent[2] ? 2 : 0;
}

// Keeps neighbouring u values of a wrapped projection within half a texture of each other.
void applySeam(Polygon& poly) {
  for (int k = 1; k < poly.vertexCount; k++) {
    // Each step is measured against the previous vertex's already adjusted u, so a run of 250 then
    // 6 becomes 250 then 262.
    float step = poly.vertices[k].u - poly.vertices[k - 1].u;
    if (step < -128.0f)
      poly.vertices[k].u += 256.0f;
    else if (step > 128.0f)
      poly.vertices[k].u -= 256.0f;
  }
}

void mapPolygon(const Mesh* mesh, Polygon& poly) {
  const Surface* s = poly.surface;
  int projection = s->projection;
  float size[3], d[3];
  // Dividing the surface size by 256 makes one full size span 256 texture units; cubic mapping
  // then reuses the planar path with an axis chosen per polygon.
  for (int c = 0; c < 3; c++) size[c] = s->size[c] / 256.0f;
  int axis = s->axis;
  if (projection == PROJ_CUBIC) axis = cubicAxis(mesh, poly);
  for (int k = 0; k < poly.vertexCount; k++) {
    PolygonVertex& pv = poly.vertices[k];
    const float* p = pointOf(mesh, pv);
    for (int c = 0; c < 3; c++) d[c] = p[c] - s->centre[c];
    if (projection == PROJ_PLANAR || projection == PROJ_CUBIC) {
      planarUV(axis, d, size, pv.u, pv.v);
    } else if (projection == PROJ_CYLINDRICAL || projection == PROJ_SPHERICAL) {
      // atan2 lies in (-pi, pi], so u lies in [128, 384): an angle of 0 gives 256 and pi / 2 gives
      // 192.
      pv.u = static_cast<float>((1.0 - aroundAngle(axis, d) / TWO_PI) * 256.0);
      // Cylindrical v is planar along the axis; spherical v maps an elevation of pi / 2 to 0, 0 to
      // 128 and -pi / 2 to 256.
      if (projection == PROJ_CYLINDRICAL)
        pv.v = d[axis] / size[axis] + 128.0f;
      else
        pv.v = static_cast<float>((0.5 - elevation(axis, d) / PI) * 256.0);
    } else if (projection == PROJ_MAP) {
      // The map projection spreads the mesh's x and y box over u from 1 to 256 and v from 0 to
      // 255, so computeBox must run first; a box that is flat on an axis falls back to the raw
      // offset from the minimum.
      float ex = mesh->boxMax[0] - mesh->boxMin[0], ey = mesh->boxMax[1] - mesh->boxMin[1];
      float dx = p[0] - mesh->boxMin[0], dy = p[1] - mesh->boxMin[1];
      pv.u = 1.0f + (ex != 0.0f ? dx * 255.0f / ex : dx);
      pv.v = ey != 0.0f ? dy * 255.0f / ey : dy;
    }
  }
  // Tiling is applied after the seam, so the seam works in plain 256-unit terms; only the
  // spherical projection tiles v.
  if (projection == PROJ_CYLINDRICAL || projection == PROJ_SPHERICAL) {
    applySeam(poly);
    for (int k = 0; k < poly.vertexCount; k++) {
      poly.vertices[k].u *= s->tileU;
      if (projection == PROJ_SPHERICAL) poly.vertices[k].v *= s->tileV;
    }
  }
}

void mapTextures(Mesh* mesh) {
  for (int i = 0; i < mesh->polygonCount; i++) {
    Polygon& poly = mesh->polygons[i];
    if (!poly.surface) continue;
    int projection = poly.surface->projection;
    // Projections below PROJ_PLANAR, above PROJ_MAP, and PROJ_FRONT get no coordinates here.
    if (projection < PROJ_PLANAR || projection == PROJ_FRONT || projection > PROJ_MAP) continue;
    mapPolygon(mesh, poly);
  }
}

void logNullFace(const Mesh* mesh, const Polygon& poly) {
  logLine("loadLWO: WARNING - null face normal");
  char buffer[200];
  for (int k = 0; k < poly.vertexCount; k++) {
    const float* p = pointOf(mesh, poly.vertices[k]);
    std::snprintf(buffer, sizeof buffer, "         point %d is: %d, x= %.2f, y= %.2f, z= %.2f", k,
                  poly.vertices[k].pointIndex, p[0], p[1], p[2]);
    logLine(buffer);
  }
}

void faceNormals(Mesh* mesh) {
  for (int i = 0; i < mesh->polygonCount; i++) {
    Polygon& poly = mesh->polygons[i];
    // Only the first three vertices define the plane; the normal is (p2 - p0) x (p0 - p1).
    const float* p0 = pointOf(mesh, poly.vertices[0]);
    const float* p1 = pointOf(mesh, poly.vertices[1]);
    const float* p2 = pointOf(mesh, poly.vertices[2]);
    float a[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float b[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A degenerate face is logged and keeps its zero normal, which also gives it a plane distance
    // of 0.
    if (length == 0.0f) {
      logNullFace(mesh, poly);
    } else {
      for (int c = 0; c < 3; c++) n[c] /= length;
    }
    for (int c = 0; c < 3; c++) poly.normal[c] = n[c];
    // planeDistance is the plane's offset along the normal, n . p0, which buildDrawingTree
    // compares against.
    poly.planeDistance = n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2];
  }
}

void pointNormals(Mesh* mesh) {
  // Face normals are summed, unweighted, into every point the polygon uses.
  for (int i = 0; i < mesh->polygonCount; i++) {
    const Polygon& poly = mesh->polygons[i];
    for (int k = 0; k < poly.vertexCount; k++) {
      float* n = mesh->points[poly.vertices[k].pointIndex].normal;
      for (int c = 0; c < 3; c++) n[c] += poly.normal[c];
    }
  }
  for (int i = 0; i < mesh->lineCount; i++) {
    const Line& line = mesh->lines[i];
    const float* p0 = pointOf(mesh, line.vertices[0]);
    const float* p1 = pointOf(mesh, line.vertices[1]);
    float d[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length == 0.0f) continue;
    float* n0 = mesh->points[line.vertices[0].pointIndex].normal;
    float* n1 = mesh->points[line.vertices[1].pointIndex].normal;
    // A line adds its unit direction to each end, pointing away from the other end; a zero-length
    // line adds nothing.
    for (int c = 0; c < 3; c++) {
      n0[c] += d[c] / length;
      n1[c] -= d[c] / length;
    }
  }
  // With no polygons and no lines, every point normal stays as it was and no warning is logged.
  if (mesh->polygonCount == 0 && mesh->lineCount == 0) return;
  for (int i = 0; i < mesh->pointCount; i++) {
    float* n = mesh->points[i].normal;
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A point whose summed normal cancels out is logged and left at zero.
    if (length == 0.0f) {
      logLine("loadLWO: WARNING - null vertex normal");
      continue;
    }
    for (int c = 0; c < 3; c++) n[c] /= length;
  }
}

// Inserts every polygon after the first below the root; no polygon is split.
void buildDrawingTree(Mesh* mesh) {
  // Polygon 0 is the root; each later polygon walks down from it until it reaches a -1 link, which
  // it takes over.
  for (int k = 1; k < mesh->polygonCount; k++) {
    const Polygon& poly = mesh->polygons[k];
    // c sums the first three vertices, so it is three times their centroid.
    float c[3] = {0, 0, 0};
    for (int j = 0; j < 3; j++) {
      const float* p = pointOf(mesh, poly.vertices[j]);
      for (int a = 0; a < 3; a++) c[a] += p[a];
    }
    int w = 0;
    for (;;) {
      Polygon& node = mesh->polygons[w];
      float side = node.normal[0] * c[0] + node.normal[1] * c[1] + node.normal[2] * c[2];
      // Comparing against 3 x planeDistance tests the centroid against the node's plane without
      // dividing; a centroid exactly on the plane goes to the front.
      int32_t& link = side >= 3.0f * node.planeDistance ? node.frontChild : node.backChild;
      if (link == -1) {
        link = k;
        break;
      }
      w = link;
    }
  }
}

}  // namespace

void finishMesh(Mesh* mesh) {
  // The order matters: the box feeds the map projection, and the face normals feed both the point
  // normals and the drawing tree.
  computeBox(mesh);
  bakeDiffuse(mesh);
  mapTextures(mesh);
  faceNormals(mesh);
  pointNormals(mesh);
  // The tree is built only for meshes whose surface flags include translucent or additive.
  if (mesh->surfaceFlags & (SF_TRANSLUCENT | SF_ADDITIVE)) buildDrawingTree(mesh);
}
