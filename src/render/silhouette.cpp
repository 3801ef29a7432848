// Silhouette rasterisers of the shadow pass: triangles in projector-map positions (texU, texV of
// the corners) blacken the projector map; the depth variant keeps the nearest caster per map
// pixel in the projector depth buffer.
#include <cmath>
#include <cstdint>
#include <utility>

#include "render/render_context.h"
#include "render/shadow_maps.h"

namespace {

constexpr float kStampScale = 4194304.0f;  // 2^22

int32_t ceilToInt(float v) {
  if (!(v > -2147483648.0f)) return INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return int32_t(std::ceil(v));
}

struct EdgeSlope {
  float dxdy;
  float dqdy;  // 1/projZ per row
};

EdgeSlope slopeOf(const TransformedVertex* p, const TransformedVertex* q, float invP, float invQ) {
  float dy = q->texV - p->texV;
  float r = dy != 0.0f ? 1.0f / dy : 0.0f;
  return {(q->texU - p->texU) * r, (invQ - invP) * r};
}

// Rows yA'..yC'-1 of the triangle, pixels ceil(xl)..ceil(xr)-1 of each; left edge x and depth
// walked in 16.16 and stamp units.
template <bool kDepth>
void rasterise(const TransformedVertex* a, const TransformedVertex* b, const TransformedVertex* c) {
  if (a->texV >= b->texV) std::swap(a, b);
  if (a->texV >= c->texV) std::swap(a, c);
  if (b->texV >= c->texV) std::swap(b, c);
  RenderContext& rc = renderContext;
  uint32_t* map = rc.projectorMap;
  uint32_t* depth = rc.projectorDepth;
  const bool odd = rc.projectorDepthParity != 0;
  float ia = 0, ib = 0, ic = 0;
  if (kDepth) {
    ia = 1.0f / a->projZ;
    ib = 1.0f / b->projZ;
    ic = 1.0f / c->projZ;
  }
  EdgeSlope ab = slopeOf(a, b, ia, ib), ac = slopeOf(a, c, ia, ic), bc = slopeOf(b, c, ib, ic);
  float width = (b->texV - a->texV) * ac.dxdy + a->texU - b->texU;
  float dqdx = width != 0.0f ? ((b->texV - a->texV) * ac.dqdy + ia - ib) / width : 0.0f;
  int32_t zStep = kDepth ? ceilToInt(dqdx * kStampScale) : 0;
  const bool leftIsShort = !std::signbit(width);
  const int yA0 = ceilToInt(a->texV), yB = ceilToInt(b->texV), yC0 = ceilToInt(c->texV);
  int yA = yA0, yC = yC0;
  if (yA < 0) yA = 0;
  if (yC > kMapSide) yC = kMapSide;
  // The long edge AC is walked once from A through both halves, as the fillers walk it, so a
  // silhouette covers exactly the pixels a filler draws for the same triangle; only the short
  // edge restarts at B. The left edge carries the depth.
  float fA = float(yA0) - a->texV;
  int32_t xLong = ceilToInt((a->texU + fA * ac.dxdy) * 65536.0f);
  const int32_t dLong = ceilToInt(ac.dxdy * 65536.0f);
  int32_t zLeft = 0, zLeftStep = 0;
  if (kDepth && !leftIsShort) {
    zLeft = ceilToInt((ia + fA * ac.dqdy) * kStampScale);
    zLeftStep = ceilToInt(ac.dqdy * kStampScale);
  }
  for (int half = 0; half < 2; half++) {
    const TransformedVertex* from = half == 0 ? a : b;
    int y0 = half == 0 ? yA0 : yB, y1 = half == 0 ? yB : yC0;
    const EdgeSlope& shortEdge = half == 0 ? ab : bc;
    float fShort = float(y0) - from->texV;
    int32_t xShort = ceilToInt((from->texU + fShort * shortEdge.dxdy) * 65536.0f);
    const int32_t dShort = ceilToInt(shortEdge.dxdy * 65536.0f);
    if (kDepth && leftIsShort) {
      zLeft = ceilToInt(((half == 0 ? ia : ib) + fShort * shortEdge.dqdy) * kStampScale);
      zLeftStep = ceilToInt(shortEdge.dqdy * kStampScale);
    }
    for (int y = y0; y < y1; y++) {
      if (y >= yA && y < yC) {
        int32_t xl = leftIsShort ? xShort : xLong, xr = leftIsShort ? xLong : xShort;
        int l = (xl + 0xFFFF) >> 16, r = (xr + 0xFFFF) >> 16;
        int32_t z = zLeft;
        if (l < 0) {
          z = int32_t(uint32_t(z) + uint32_t(zStep) * uint32_t(-l));
          l = 0;
        }
        if (r > kMapSide) r = kMapSide;
        uint32_t* row = map + y * kMapSide;
        uint32_t* drow = depth + y * kMapSide;
        for (int x = l; x < r; x++, z = int32_t(uint32_t(z) + uint32_t(zStep))) {
          if (kDepth) {
            uint32_t stamp = odd ? (uint32_t(z) | 0x80000000u) : uint32_t(z);
            bool behind = odd ? drow[x] > stamp : int32_t(drow[x]) > int32_t(stamp);
            if (behind) continue;
            drow[x] = stamp;
          }
          row[x] = 0;
        }
      }
      // Wrapping adds: a near-flat edge may have a saturated slope, used for no further row.
      xShort = int32_t(uint32_t(xShort) + uint32_t(dShort));
      xLong = int32_t(uint32_t(xLong) + uint32_t(dLong));
      zLeft = int32_t(uint32_t(zLeft) + uint32_t(zLeftStep));
    }
  }
}

}  // namespace

void fillSilhouette(const Light*, const TransformedVertex* a, const TransformedVertex* b, const TransformedVertex* c) {
  rasterise<false>(a, b, c);
}

void fillSilhouetteDepth(const Light*, const TransformedVertex* a, const TransformedVertex* b,
                         const TransformedVertex* c) {
  rasterise<true>(a, b, c);
}
