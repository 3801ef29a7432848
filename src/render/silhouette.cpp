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
  int yA = ceilToInt(a->texV), yB = ceilToInt(b->texV), yC = ceilToInt(c->texV);
  if (yA < 0) yA = 0;
  if (yC > kMapSide) yC = kMapSide;
  for (int half = 0; half < 2; half++) {
    const TransformedVertex* from = half == 0 ? a : b;
    int y0 = half == 0 ? ceilToInt(a->texV) : yB, y1 = half == 0 ? yB : ceilToInt(c->texV);
    const EdgeSlope& shortEdge = half == 0 ? ab : bc;
    float fShort = float(y0) - from->texV, fLong = float(y0) - a->texV;
    float qShort = half == 0 ? ia : ib;
    int32_t xShort = ceilToInt((from->texU + fShort * shortEdge.dxdy) * 65536.0f);
    int32_t xLong = ceilToInt((a->texU + fLong * ac.dxdy) * 65536.0f);
    int32_t dShort = ceilToInt(shortEdge.dxdy * 65536.0f), dLong = ceilToInt(ac.dxdy * 65536.0f);
    float zLeftF = leftIsShort ? qShort + fShort * shortEdge.dqdy : ia + fLong * ac.dqdy;
    int32_t zLeft = kDepth ? ceilToInt(zLeftF * kStampScale) : 0;
    int32_t zLeftStep = kDepth ? ceilToInt((leftIsShort ? shortEdge.dqdy : ac.dqdy) * kStampScale) : 0;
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
