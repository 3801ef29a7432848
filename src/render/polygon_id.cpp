#include "render/polygon_id.h"

#include <cmath>

#include "render/fill_iface.h"
#include "render/fill_raster.h"
#include "render/render_context.h"

PolygonIdState polygonIds;

namespace {

using namespace fill;

// A stamp passes the widened test when it is at least as near as the stored one.
inline bool reaches(uint32_t z, uint32_t stored, uint32_t bias) { return int32_t(z ^ bias) >= int32_t(stored ^ bias); }

// Pixel of a screen position: the sample at ceil, kept inside the target.
inline int pixelOf(float v, int limit) {
  int p = roundUp(v);
  return p < 0 ? 0 : p >= limit ? limit - 1 : p;
}

// The triangle's nearest stamp, parity bit included.
uint32_t nearestStamp(const TransformedVertex* const v[3], uint32_t parityBit) {
  float nearest = std::fmax(v[0]->invZ, std::fmax(v[1]->invZ, v[2]->invZ));
  return uint32_t(roundUp(nearest * kDepthScale)) + parityBit;
}

// Visits the pixels along the triangle's edges, at most one pixel apart, with their offsets in
// the target, until visit returns true. Returns whether it did.
template <class Visit>
bool forEdgePixels(const TransformedVertex* const v[3], Visit visit) {
  const RenderContext& rc = renderContext;
  for (int e = 0; e < 3; e++) {
    const TransformedVertex* p = v[e];
    const TransformedVertex* q = v[(e + 1) % 3];
    float dx = q->screenX - p->screenX, dy = q->screenY - p->screenY;
    float length = std::fmax(std::fabs(dx), std::fabs(dy));
    // Clipped corners lie inside the target; a longer edge is a broken vertex: skip it.
    if (!(length < 65536.0f)) continue;
    int steps = int(length) + 1;
    for (int i = 0; i <= steps; i++) {
      float f = float(i) / float(steps);
      int x = pixelOf(p->screenX + f * dx, rc.width), y = pixelOf(p->screenY + f * dy, rc.height);
      if (visit(size_t(y) * size_t(rc.width) + size_t(x))) return true;
    }
  }
  return false;
}

// Whether any point along the triangle's edges reaches the widened depth with the triangle's
// nearest stamp. This catches triangles too thin or too small to cover a pixel sample at the
// coarse size.
bool edgesReach(const TransformedVertex* const v[3], uint32_t parityBit) {
  const uint32_t* depth = renderContext.depthTarget;
  uint32_t z = nearestStamp(v, parityBit);
  return forEdgePixels(v, [&](size_t at) { return reaches(z, depth[at], parityBit); });
}

// Marks the pixels along the triangle's edges as holes where the triangle is not behind what is
// drawn there: where two faces of a mesh meet, the rasteriser may leave a crack a pixel wide at
// some sizes, through which whatever lies behind shows.
void markEdges(const TransformedVertex* const v[3], uint8_t* holes, uint32_t parityBit) {
  const uint32_t* depth = renderContext.depthTarget;
  uint32_t z = nearestStamp(v, parityBit);
  forEdgePixels(v, [&](size_t at) {
    if (reaches(z, depth[at], parityBit)) holes[at] = 1;
    return false;
  });
}

}  // namespace

bool surfaceHidesBehind(const Surface* s) {
  Filler f = s->fillMain;
  return f == fillGouraud || f == fillTexture || f == fillMipTexture || f == fillTextureHighlight ||
         f == fillMipHighlight || f == fillBumpHighlight || f == fillMipBumpHighlight || f == fillMapAdd ||
         f == fillProjected || f == fillMipProjected;
}

void fillPolygonId(Surface* surface, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  const RenderContext& rc = renderContext;
  const PolygonIdState& st = polygonIds;
  int object = rc.drawnObject, face = rc.drawnFace;
  if (object < 0 || object >= st.objectCount) return;
  uint8_t* seen = st.faceSeen[object];
  const TransformedVertex* v[3] = {a, b, c};
  Corner corners[3];
  for (int i = 0; i < 3; i++) {
    corners[i].x = v[i]->screenX;
    corners[i].y = v[i]->screenY;
    corners[i].a[0] = corners[i].a[1] = corners[i].a[2] = 0.0f;
    corners[i].a[3] = v[i]->invZ;
  }
  uint32_t* depth = rc.depthTarget;
  Gradients g;
  bool hit = false;
  if (st.widened) {
    rasterTriangle<0, false>(&corners[0], &corners[1], &corners[2], g, [&](const Span& s) {
      uint32_t z = s.z;
      for (int i = 0; i < s.n && !hit; i++, z += g.dz) hit = reaches(z, depth[s.offset + i], g.bias);
    });
    if (!hit) hit = edgesReach(v, rc.depthParity ? 0x80000000u : 0u);
    if (hit && seen) seen[face] = 1;
    return;
  }
  bool hides = !st.objectSeeThrough[object] && surfaceHidesBehind(surface);
  uint32_t id = polygonId(object, face);
  uint32_t* ids = st.ids;
  rasterTriangle<0, false>(&corners[0], &corners[1], &corners[2], g, [&](const Span& s) {
    uint32_t z = s.z;
    for (int i = 0; i < s.n; i++, z += g.dz) {
      int32_t p = s.offset + i;
      if (!depthPasses(z, depth[p], g.bias)) continue;
      if (!hides) {
        hit = true;
        return;
      }
      depth[p] = z;
      ids[p] = id;
    }
  });
  if (hit && seen) seen[face] = 1;
  if (hides && st.holes) markEdges(v, st.holes, rc.depthParity ? 0x80000000u : 0u);
}

void widenDepth(const uint32_t* in, const uint8_t* holes, uint32_t* out, int width, int height, int parity) {
  const uint32_t bias = parity ? 0x80000000u : 0u;
  const int32_t empty = int32_t(0u ^ bias);  // an empty pixel: every stamp is at least as near
  for (int y = 0; y < height; y++) {
    int y0 = y > 0 ? y - 1 : 0, y1 = y + 1 < height ? y + 1 : height - 1;
    for (int x = 0; x < width; x++) {
      int x0 = x > 0 ? x - 1 : 0, x1 = x + 1 < width ? x + 1 : width - 1;
      int32_t farthest = int32_t(in[size_t(y) * width + x] ^ bias);
      if (holes && holes[size_t(y) * width + x]) farthest = empty;
      for (int yy = y0; yy <= y1; yy++)
        for (int xx = x0; xx <= x1; xx++) {
          size_t at = size_t(yy) * width + xx;
          int32_t v = holes && holes[at] ? empty : int32_t(in[at] ^ bias);
          if (v < farthest) farthest = v;
        }
      out[size_t(y) * width + x] = uint32_t(farthest) ^ bias;
    }
  }
}
