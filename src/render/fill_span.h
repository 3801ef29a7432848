// Span work of the textured members: 16-pixel perspective blocks with the depth skip rule,
// 8.24 texture coordinates that wrap at 256, and the per-pixel combinations of texel, shade,
// destination, highlight and projector map, as plain scalar code one pixel at a time. The
// SSE2 span of fill_wide.h draws four pixels per step and gives the same bits.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "render/fill_iface.h"
#include "render/fill_raster.h"

namespace fill {

// Where the texel colour comes from.
enum class Texels { Palette, Mip, Cutout, Map };
// What a drawn pixel becomes.
enum class Combine { Plain, Add, Quarter, Blend, Highlight, QuarterHighlight, BumpHighlight, Projected, Black, MapAdd };

constexpr bool writesDepth(Combine c) {
  return c == Combine::Plain || c == Combine::Blend || c == Combine::Highlight || c == Combine::BumpHighlight ||
         c == Combine::Projected || c == Combine::Black || c == Combine::MapAdd;
}
constexpr bool usesEnv(Combine c) {
  return c == Combine::Highlight || c == Combine::QuarterHighlight || c == Combine::BumpHighlight;
}
constexpr int perspectiveCount(Combine c) { return c == Combine::Projected ? 6 : 3; }

// Everything constant for one triangle.
struct TexContext {
  const uint8_t* texels;
  const uint64_t* palette;  // one entry = four 16-bit words
  const uint32_t* map;
  const uint32_t* bump;
  const uint32_t* highlight;
  const uint32_t* projector;
  int32_t levelA, levelB;    // mip levels (byte offsets in a texel group)
  int16_t weightA, weightB;  // mip weights
  int16_t k128;              // blend: destination keeps k/256
};

// The per-pixel inputs besides colour and destination.
struct PixelIn {
  uint32_t texel;  // v * 256 + u
  int32_t eu, ev;  // highlight coordinates 16.16
  int32_t mx, my;  // projector map position 16.16
};

inline int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
inline int16_t mulHigh(int16_t a, int16_t b) { return int16_t((int32_t(a) * int32_t(b)) >> 16); }
inline int16_t addSat16(int a, int b) {
  int v = a + b;
  return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// The projector sample of one channel set: bilinear blend of the four map pixels around the
// position; 0 outside the map. Returns the three channel values 0..255 in words 0-2.
inline void projectorSample(const uint32_t* map, int32_t mx, int32_t my, int out[3]) {
  uint32_t index = uint32_t((my >> 16) * 256 + (mx >> 16));
  if (index >= 65536u) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  int fx = (mx >> 8) & 255, fy = (my >> 8) & 255;
  uint32_t p00 = map[index], p10 = map[index + 1], p01 = map[index + 256], p11 = map[index + 257];
  for (int w = 0; w < 3; w++) {
    int sh = 8 * w;
    int top = int((p00 >> sh) & 255) * (256 - fx) + int((p10 >> sh) & 255) * fx;
    int bottom = int((p01 >> sh) & 255) * (256 - fx) + int((p11 >> sh) & 255) * fx;
    out[w] = (top * (256 - fy) + bottom * fy) >> 16;
  }
}

// Texel colour words of the palette or mip members.
template <Texels TX>
inline void texelWords(const TexContext& k, uint32_t texel, int16_t t[4]) {
  const int16_t* p;
  if (TX == Texels::Mip) {
    const uint8_t* group = k.texels + texel * 4;
    const int16_t* a = reinterpret_cast<const int16_t*>(&k.palette[group[k.levelA]]);
    const int16_t* b = reinterpret_cast<const int16_t*>(&k.palette[group[k.levelB]]);
    for (int w = 0; w < 4; w++) t[w] = int16_t((mulHigh(a[w], k.weightA) + mulHigh(b[w], k.weightB)) * 2);
    return;
  }
  p = reinterpret_cast<const int16_t*>(&k.palette[k.texels[texel]]);
  for (int w = 0; w < 4; w++) t[w] = p[w];
}

// Scalar twin of one drawn pixel. Returns false when the pixel is left alone (cut-out index 0).
template <Texels TX, Combine CB>
inline bool pixelScalar(const TexContext& k, const PixelIn& in, const uint16_t c[4], uint32_t dst, uint32_t& out) {
  if (CB == Combine::Black) {
    if (k.texels[in.texel] == 0) return false;
    out = 0;
    return true;
  }
  int d[3] = {int(dst & 255), int((dst >> 8) & 255), int((dst >> 16) & 255)};
  int v[3];
  if (CB == Combine::MapAdd) {
    uint32_t m = k.map[in.texel];
    for (int w = 0; w < 3; w++) v[w] = clampByte((c[w] >> 8) + int((m >> (8 * w)) & 255));
  } else {
    int16_t t[4];
    texelWords<TX>(k, in.texel, t);
    if (CB == Combine::Projected) {
      int sample[3];
      projectorSample(k.projector, in.mx, in.my, sample);
      for (int w = 0; w < 3; w++) {
        int16_t light = addSat16(c[w] >> 2, sample[w] * 64);
        v[w] = clampByte(mulHigh(light, int16_t(t[w] * 2)));
      }
    } else {
      for (int w = 0; w < 3; w++) v[w] = clampByte(mulHigh(int16_t(c[w] >> 1), t[w]));
    }
  }
  switch (CB) {
    case Combine::Add:
      for (int w = 0; w < 3; w++) v[w] = clampByte(v[w] + d[w]);
      break;
    case Combine::Quarter:
    case Combine::QuarterHighlight:
      for (int w = 0; w < 3; w++) v[w] = (v[w] + 3 * d[w]) >> 2;
      break;
    case Combine::Blend:
      for (int w = 0; w < 3; w++) v[w] = clampByte(v[w] + mulHigh(int16_t(d[w] * 2), k.k128));
      break;
    default:
      break;
  }
  if (usesEnv(CB)) {
    uint32_t eu = uint32_t(in.eu >> 16) & 255, ev = uint32_t(in.ev >> 16) & 255;
    if (CB == Combine::BumpHighlight) {
      uint32_t b = k.bump[in.texel];
      eu = (eu + (b & 255)) & 255;
      ev = (ev + ((b >> 8) & 255)) & 255;
    }
    uint32_t h = k.highlight[ev * 256 + eu];
    for (int w = 0; w < 3; w++) v[w] = clampByte(v[w] + int((h >> (8 * w)) & 255));
  }
  out = uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16;
  return true;
}

// The block state of a span: u and v in 8.24 and their steps, projector position and steps.
struct BlockCoords {
  uint32_t u, v, su, sv;
  int32_t mx, my, smx, smy;
};

// Exact coordinates at the start and 16 pixels on; k pixels of the block were skipped.
template <int NQ>
inline void blockCoords(const float* q, const float* q16, int k, BlockCoords& b) {
  // 16.16 values as 32-bit integers (out of range gives 0x80000000, as an x87 store would).
  int32_t u0 = roundUp(q[0] / q[2] * 65536.0f), v0 = roundUp(q[1] / q[2] * 65536.0f);
  float iz1 = q[2] + q16[2];
  int32_t u1 = roundUp((q[0] + q16[0]) / iz1 * 65536.0f), v1 = roundUp((q[1] + q16[1]) / iz1 * 65536.0f);
  b.su = (uint32_t(u1) - uint32_t(u0)) << 4;
  b.sv = (uint32_t(v1) - uint32_t(v0)) << 4;
  // Skipped pixels advance the coordinate by the upper half of the step only.
  b.u = (uint32_t(u0) << 8) + uint32_t(k) * (b.su & 0xFFFF0000u);
  b.v = (uint32_t(v0) << 8) + uint32_t(k) * (b.sv & 0xFFFF0000u);
  if (NQ == 6) {
    float pz0 = q[5], pz1 = q[5] + q16[5];
    int64_t x0 = roundUp64((q[3] / pz0 * 127.5f + 127.5f) * 65536.0f);
    int64_t y0 = roundUp64((q[4] / pz0 * 127.5f + 127.5f) * 65536.0f);
    int64_t x1 = roundUp64(((q[3] + q16[3]) / pz1 * 127.5f + 127.5f) * 65536.0f);
    int64_t y1 = roundUp64(((q[4] + q16[4]) / pz1 * 127.5f + 127.5f) * 65536.0f);
    b.smx = int32_t(uint32_t(x1 - x0)) >> 4;
    b.smy = int32_t(uint32_t(y1 - y0)) >> 4;
    b.mx = int32_t(uint32_t(x0) + uint32_t(k) * uint32_t(b.smx));
    b.my = int32_t(uint32_t(y0) + uint32_t(k) * uint32_t(b.smy));
  } else {
    // No projected map: the map coordinates are never read; set so that no copy of them reads
    // an unset value.
    b.mx = b.my = b.smx = b.smy = 0;
  }
}

inline uint32_t texelIndex(uint32_t u, uint32_t v) { return ((v >> 24) << 8) | (u >> 24); }

// One span of a textured member, one pixel at a time: the scalar twin of the four-pixel span
// of fill_wide.h.
template <Texels TX, Combine CB>
void texturedSpan(const TexContext& k, const Span& s, const Gradients& g, const float* q16, uint32_t* colour,
                  uint32_t* depth) {
  constexpr int NQ = perspectiveCount(CB);
  float q[NQ];
  for (int i = 0; i < NQ; i++) q[i] = s.q[i];
  for (int start = 0; start < s.n; start += 16) {
    int len = s.n - start < 16 ? s.n - start : 16;
    uint32_t z = s.z + uint32_t(start) * g.dz;
    int first = 0;
    while (first < len && !depthPasses(z + uint32_t(first) * g.dz, depth[start + first], g.bias)) first++;
    if (first < len) {
      BlockCoords b;
      blockCoords<NQ>(q, q16, first, b);
      PixelIn in;
      uint32_t at = uint32_t(start + first);
      in.eu = int32_t(uint32_t(s.e[0]) + at * uint32_t(g.de[0]));
      in.ev = int32_t(uint32_t(s.e[1]) + at * uint32_t(g.de[1]));
      z += uint32_t(first) * g.dz;
      uint16_t c[4];
      for (int w = 0; w < 3; w++) c[w] = uint16_t(s.c[w] + at * g.dc[w]);
      c[3] = 0;
      for (int j = start + first; j < start + len; j++) {
        if (depthPasses(z, depth[j], g.bias)) {
          in.texel = texelIndex(b.u, b.v);
          in.mx = b.mx;
          in.my = b.my;
          uint32_t out;
          if (pixelScalar<TX, CB>(k, in, c, colour[j], out)) {
            colour[j] = out;
            if (writesDepth(CB)) depth[j] = z;
          }
        }
        z += g.dz;
        b.u += b.su;
        b.v += b.sv;
        if (NQ == 6) {
          b.mx += b.smx;
          b.my += b.smy;
        }
        if (usesEnv(CB)) {
          in.eu += g.de[0];
          in.ev += g.de[1];
        }
        for (int w = 0; w < 3; w++) c[w] = uint16_t(c[w] + g.dc[w]);
      }
    }
    for (int i = 0; i < NQ; i++) q[i] += q16[i];
  }
}

// Builds the corners of a textured member from the vertex records.
template <Combine CB>
inline void texturedCorners(const TransformedVertex* const v[3], const float* colourScale, float shadeScale,
                            Corner out[3]) {
  constexpr int NQ = perspectiveCount(CB);
  for (int i = 0; i < 3; i++) {
    Corner& c = out[i];
    const TransformedVertex* p = v[i];
    c.x = p->screenX;
    c.y = p->screenY;
    for (int w = 0; w < 3; w++) c.a[w] = colourScale ? p->shadeColour[2 - w] * colourScale[2 - w] * shadeScale
                                                     : p->shadeColour[2 - w] * shadeScale;
    c.a[3] = p->invZ;
    c.a[4] = p->texU;
    c.a[5] = p->texV;
    c.a[6] = p->invZ;
    if (NQ == 6) {
      c.a[7] = p->projX * p->invZ;
      c.a[8] = p->projY * p->invZ;
      c.a[9] = p->projZ * p->invZ;
    }
    if (usesEnv(CB)) {
      c.a[4 + NQ] = p->envU;
      c.a[5 + NQ] = p->envV;
    }
  }
}

// Draws one triangle of a textured member with the given context; span is the member's span
// routine (the generic one above or a faster one for a particular member).
template <Combine CB, class SpanFn>
inline void texturedTriangle(const TransformedVertex* const v[3], const float* colourScale, float shadeScale,
                             SpanFn&& span) {
  constexpr int NQ = perspectiveCount(CB);
  Corner corners[3];
  texturedCorners<CB>(v, colourScale, shadeScale, corners);
  const RenderContext& rc = renderContext;
  uint32_t* colourBase = rc.colourTarget;
  uint32_t* depthBase = rc.depthTarget;
  Gradients g;
  float q16[6] = {0, 0, 0, 0, 0, 0};
  bool first = true;
  rasterTriangle<NQ, usesEnv(CB)>(&corners[0], &corners[1], &corners[2], g, [&](const Span& s) {
    if (first) {
      for (int i = 0; i < NQ; i++) q16[i] = g.dq[i] * 16.0f;
      first = false;
    }
    span(s, g, q16, colourBase + s.offset, depthBase + s.offset);
  });
}

// Context fields common to every textured member.
inline TexContext texContext(const FillSurface& surface) {
  TexContext k{};
  k.texels = surface.texels;
  k.palette = reinterpret_cast<const uint64_t*>(surface.palette);
  k.map = surface.map;
  k.bump = surface.bumpTable;
  k.highlight = highlightMap();
  k.projector = receiversMap();
  return k;
}

// True when two corners' envV differ by more than 128: the highlight members then hand the
// triangle to their fallback.
inline bool highlightSeam(const TransformedVertex* a, const TransformedVertex* b, const TransformedVertex* c) {
  auto far = [](float x, float y) { return x - y > 128.0f || y - x > 128.0f; };
  return far(a->envV, b->envV) || far(a->envV, c->envV) || far(b->envV, c->envV);
}

}  // namespace fill

namespace fill {

// Mip levels and weights of one triangle from the ratio of its texel area to its screen area.
void mipLevels(const TransformedVertex* const v[3], TexContext& k);

}  // namespace fill
