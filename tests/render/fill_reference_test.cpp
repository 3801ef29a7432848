// A plain reference of the filler family, one pixel at a time and written from the pixel rules
// themselves: the triangle set-up and row walk, the 16-pixel perspective blocks with their depth
// skip rule, and per member the texel, shade, destination, highlight, bump and projector
// arithmetic. Every member (its SSE2 form and its scalar twin) must give the same pixels and
// depth stamps on random triangles over random buffers.
//
// Details the rules leave open follow the renderer's choices, stated here: the highlight
// coordinates are walked in 16.16 like x (no horizontal prestep, like colour); the projector map
// position is 16.16 in 32 bits at the block ends (a value beyond that range kept modulo 2^32),
// stepped by a sixteenth of their difference (shifted right by 4), skipped pixels advancing it
// by whole steps; the bilinear weights are the top 8 bits of its fraction; a triangle without
// area draws nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/fill_iface.h"
#include "render/fill_local.h"
#include "render_test_util.h"

namespace {

// A float converted to an integer under the renderer's rounding (up); NaN or out of range gives
// 0x80000000, as the processor's conversion does.
int32_t up(float x) {
  if (!(x > -2147483649.0f && x < 2147483648.0f)) return INT32_MIN;
  return int32_t(std::ceil(x));
}
// The same into a 64-bit integer, kept modulo 2^32: a projector map position near the
// projector's plane (a block end beyond the triangle) leaves the 32-bit range, and its
// difference to the block start still steps the block correctly when that fits.
int32_t upWrapped(float x) {
  if (!(x > -9223372036854775808.0f && x < 9223372036854775808.0f)) return 0;
  return int32_t(uint32_t(uint64_t(int64_t(std::ceil(x)))));
}

int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
int highHalf(int a, int b) { return (int32_t(int16_t(a)) * int32_t(int16_t(b))) >> 16; }
int byteOf(uint32_t pixel, int w) { return int((pixel >> (8 * w)) & 255); }

enum class Source { Shade, Palette, Mip, Cutout, Map };
enum class Mix { Plain, Add, Quarter, Blend, Projected, Black, MapAdd };

struct Member {
  FillerId id;
  Source source;
  Mix mix;
  bool highlight, bump, depth;
  FillerId fallback;  // highlight members across the seam; blend members when opaque
};

const Member kMembers[FILLER_COUNT] = {
    {FILL_GOURAUD, Source::Shade, Mix::Plain, false, false, true, FILL_GOURAUD},
    {FILL_GOURAUD_ADD, Source::Shade, Mix::Add, false, false, false, FILL_GOURAUD_ADD},
    {FILL_GOURAUD_BLEND, Source::Shade, Mix::Blend, false, false, true, FILL_GOURAUD},
    {FILL_CUTOUT, Source::Cutout, Mix::Black, false, false, true, FILL_CUTOUT},
    {FILL_MAP_ADD, Source::Map, Mix::MapAdd, false, false, true, FILL_MAP_ADD},
    {FILL_TEXTURE, Source::Palette, Mix::Plain, false, false, true, FILL_TEXTURE},
    {FILL_TEXTURE_ADD, Source::Palette, Mix::Add, false, false, false, FILL_TEXTURE_ADD},
    {FILL_QUARTER, Source::Palette, Mix::Quarter, false, false, false, FILL_QUARTER},
    {FILL_PROJECTED, Source::Palette, Mix::Projected, false, false, true, FILL_PROJECTED},
    {FILL_TEXTURE_HIGHLIGHT, Source::Palette, Mix::Plain, true, false, true, FILL_TEXTURE},
    {FILL_QUARTER_HIGHLIGHT, Source::Palette, Mix::Quarter, true, false, false, FILL_QUARTER},
    {FILL_BUMP_HIGHLIGHT, Source::Palette, Mix::Plain, true, true, true, FILL_TEXTURE},
    {FILL_MIP_TEXTURE, Source::Mip, Mix::Plain, false, false, true, FILL_MIP_TEXTURE},
    {FILL_MIP_ADD, Source::Mip, Mix::Add, false, false, false, FILL_MIP_ADD},
    {FILL_MIP_BLEND, Source::Mip, Mix::Blend, false, false, true, FILL_MIP_TEXTURE},
    {FILL_MIP_PROJECTED, Source::Mip, Mix::Projected, false, false, true, FILL_MIP_PROJECTED},
    {FILL_MIP_HIGHLIGHT, Source::Mip, Mix::Plain, true, false, true, FILL_MIP_TEXTURE},
    {FILL_MIP_QUARTER_HIGHLIGHT, Source::Mip, Mix::Quarter, true, false, false, FILL_MIP_BLEND},
    {FILL_MIP_BUMP_HIGHLIGHT, Source::Mip, Mix::Plain, true, true, true, FILL_MIP_TEXTURE},
};

// The inputs a member reads besides the corners.
struct Inputs {
  std::vector<uint8_t> texels = std::vector<uint8_t>(65536), mipTexels = std::vector<uint8_t>(65536 * 4);
  std::vector<uint16_t> palette = std::vector<uint16_t>(1024);
  std::vector<uint32_t> map = std::vector<uint32_t>(65536), bump = std::vector<uint32_t>(65536),
                        highlight = std::vector<uint32_t>(65536),
                        projector = std::vector<uint32_t>(kProjectorMapWords);
  float colour[3] = {0.9f, 0.6f, 0.3f};  // red, green, blue
  float opacity = 256.0f, dissolve = 0.0f;
  explicit Inputs(uint32_t seed) {
    TestRng rng(seed);
    for (auto& t : texels) t = uint8_t(rng.next());
    for (auto& t : mipTexels) t = uint8_t(rng.next());
    for (int i = 0; i < 256; i++) {
      for (int w = 0; w < 3; w++) palette[i * 4 + w] = uint16_t(2 * rng.below(256));
      palette[i * 4 + 3] = 0;
    }
    for (auto& m : map) m = rng.next() & 0xFFFFFF;
    for (auto& b : bump) b = rng.next() & 0xFFFF;
    for (auto& h : highlight) h = rng.next() & 0xFFFFFF;
    for (auto& p : projector) p = rng.next() & 0xFFFFFF;
  }
  FillSurface surface(Source source) const {
    FillSurface s{};
    s.texels = source == Source::Mip ? mipTexels.data() : texels.data();
    s.palette = palette.data();
    s.map = map.data();
    s.bumpTable = bump.data();
    for (int k = 0; k < 3; k++) s.colour[k] = colour[k];
    s.opacity = opacity;
    return s;
  }
};

// Per-triangle constants of the texel sources.
struct TriangleConstants {
  int levelA = 0, levelB = 0, weightA = 0, weightB = 0;  // mip levels and weights
  int k = 0;                                             // blend: destination keeps k/256
};

// The mip levels: from twice the texel-space area (texU, texV times camZ undo the division by
// z) over twice the screen area.
void mipLevels(const TransformedVertex* const v[3], TriangleConstants& tc) {
  float u[3], w[3];
  for (int i = 0; i < 3; i++) {
    u[i] = v[i]->texU * v[i]->camZ;
    w[i] = v[i]->texV * v[i]->camZ;
  }
  float at = (u[1] - u[0]) * (w[2] - w[0]) - (u[2] - u[0]) * (w[1] - w[0]);
  float as = (v[1]->screenX - v[0]->screenX) * (v[2]->screenY - v[0]->screenY) -
             (v[2]->screenX - v[0]->screenX) * (v[1]->screenY - v[0]->screenY);
  // A zero or infinite ratio converts to the most negative integer: the level is taken in 64
  // bits so that the step below does not overflow.
  int64_t l = up(128.0f * std::log2(std::fabs(at) / std::fabs(as)) + 196.0f);
  int32_t a = int32_t(std::clamp<int64_t>(l - 256, 0, 768)), b = int32_t(std::clamp<int64_t>(l, 0, 768));
  tc.levelA = a >> 8;
  tc.levelB = b >> 8;
  int f = a & 255;
  tc.weightA = ((255 - f) >> 1) << 8;
  tc.weightB = (f >> 1) << 8;
}

// The attributes walked down the left edge: colour (blue, green, red), invZ, the perspective
// values (u/z, v/z, 1/z, then projector x/z, y/z, z/z) and the highlight coordinates.
constexpr int kColour = 0, kInvZ = 3, kPersp = 4, kEnv = 10, kAttrs = 12;

struct RefCorner {
  float x, y, a[kAttrs];
};

// One drawing of the reference into a colour and depth buffer of the given width.
struct Reference {
  const Inputs& in;
  uint32_t* colour;
  uint32_t* depth;
  int width;
  int parity;

  void draw(const Member& m, const TransformedVertex* a, const TransformedVertex* b, const TransformedVertex* c) {
    const TransformedVertex* v[3] = {a, b, c};
    auto far = [](float p, float q) { return std::fabs(p - q) > 128.0f; };
    if (m.highlight && (far(a->envV, b->envV) || far(a->envV, c->envV) || far(b->envV, c->envV))) {
      draw(kMembers[m.fallback], a, b, c);
      return;
    }
    TriangleConstants tc;
    float scale = 1.0f;
    if (m.mix == Mix::Blend) {
      float t = (1.0f - in.dissolve) * in.opacity;
      tc.k = up(256.0f - t);
      if (tc.k <= 0) {
        draw(kMembers[m.fallback], a, b, c);
        return;
      }
      if (tc.k >= 255) return;
      scale = t / 256.0f;
    }
    if (m.source == Source::Mip) mipLevels(v, tc);
    RefCorner corner[3];
    for (int i = 0; i < 3; i++) {
      RefCorner& k = corner[i];
      k.x = v[i]->screenX;
      k.y = v[i]->screenY;
      for (int w = 0; w < 3; w++) {
        float shade = v[i]->shadeColour[2 - w];
        bool untextured = m.source == Source::Shade || m.source == Source::Map;
        k.a[kColour + w] = untextured ? shade * in.colour[2 - w] * scale : shade * scale;
      }
      k.a[kInvZ] = v[i]->invZ;
      k.a[kPersp + 0] = v[i]->texU;
      k.a[kPersp + 1] = v[i]->texV;
      k.a[kPersp + 2] = v[i]->invZ;
      k.a[kPersp + 3] = v[i]->projX * v[i]->invZ;
      k.a[kPersp + 4] = v[i]->projY * v[i]->invZ;
      k.a[kPersp + 5] = v[i]->projZ * v[i]->invZ;
      k.a[kEnv + 0] = v[i]->envU;
      k.a[kEnv + 1] = v[i]->envV;
    }
    triangle(m, tc, corner);
  }

  // The left edge: x in 16.16, colour words 8.8, depth stamp, perspective floats, highlight 16.16.
  struct Edge {
    int32_t x, dx;
    uint16_t c[3], dc[3];
    uint32_t z, dz;
    float q[6], dq[6];
    int32_t e[2], de[2];
  };

  // Per-pixel steps in the span formats.
  struct Pixelsteps {
    uint16_t dc[3];
    uint32_t dz;
    float dq[6];
    int32_t de[2];
  };

  void startEdge(Edge& e, const RefCorner& p, float f, float sx, const float* s) const {
    e.x = up((p.x + f * sx) * 65536.0f);
    e.dx = up(sx * 65536.0f);
    for (int w = 0; w < 3; w++) {
      e.c[w] = uint16_t(up((p.a[kColour + w] + f * s[kColour + w]) * 256.0f));
      e.dc[w] = uint16_t(up(s[kColour + w] * 256.0f));
    }
    e.z = uint32_t(up((p.a[kInvZ] + f * s[kInvZ]) * 4194304.0f)) | (parity ? 0x80000000u : 0u);
    e.dz = uint32_t(up(s[kInvZ] * 4194304.0f));
    for (int k = 0; k < 6; k++) {
      e.q[k] = p.a[kPersp + k] + f * s[kPersp + k];
      e.dq[k] = s[kPersp + k];
    }
    for (int k = 0; k < 2; k++) {
      e.e[k] = up((p.a[kEnv + k] + f * s[kEnv + k]) * 65536.0f);
      e.de[k] = up(s[kEnv + k] * 65536.0f);
    }
  }

  void triangle(const Member& m, const TriangleConstants& tc, RefCorner* corner) {
    RefCorner *a = &corner[0], *b = &corner[1], *c = &corner[2];
    if (a->y >= b->y) std::swap(a, b);
    if (a->y >= c->y) std::swap(a, c);
    if (b->y >= c->y) std::swap(b, c);
    float rAB = 1.0f / (b->y - a->y), rAC = 1.0f / (c->y - a->y), rBC = 1.0f / (c->y - b->y);
    float sxAB = (b->x - a->x) * rAB, sxAC = (c->x - a->x) * rAC, sxBC = (c->x - b->x) * rBC;
    float sAB[kAttrs], sAC[kAttrs], sBC[kAttrs], dx[kAttrs];
    float w = (b->y - a->y) * sxAC + a->x - b->x;
    if (!(w != 0.0f)) return;  // no area: nothing to draw (and no gradient)
    for (int k = 0; k < kAttrs; k++) {
      sAB[k] = (b->a[k] - a->a[k]) * rAB;
      sAC[k] = (c->a[k] - a->a[k]) * rAC;
      sBC[k] = (c->a[k] - b->a[k]) * rBC;
      dx[k] = ((b->y - a->y) * sAC[k] + a->a[k] - b->a[k]) / w;
    }
    Pixelsteps st;
    for (int k = 0; k < 3; k++) st.dc[k] = uint16_t(up(dx[kColour + k] * 256.0f));
    st.dz = uint32_t(up(dx[kInvZ] * 4194304.0f));
    for (int k = 0; k < 6; k++) st.dq[k] = dx[kPersp + k];
    for (int k = 0; k < 2; k++) st.de[k] = up(dx[kEnv + k] * 65536.0f);

    const bool shortLeft = !std::signbit(w);
    int32_t yA = up(a->y), yB = up(b->y), yC = up(c->y);
    Edge left, right;
    float f = float(yA) - a->y;
    startEdge(left, *a, f, shortLeft ? sxAB : sxAC, shortLeft ? sAB : sAC);
    startEdge(right, *a, f, shortLeft ? sxAC : sxAB, shortLeft ? sAC : sAB);
    for (int32_t y = yA; y < yC; y++) {
      if (y == yB) {  // the short edge restarts at B
        float fb = float(yB) - b->y;
        startEdge(shortLeft ? left : right, *b, fb, sxBC, sBC);
      }
      int32_t xl = int32_t(uint32_t(left.x) + 0xFFFFu) >> 16, xr = int32_t(uint32_t(right.x) + 0xFFFFu) >> 16;
      if (xr > xl) span(m, tc, st, left, y, xl, xr - xl);
      left.x += left.dx;
      right.x += right.dx;
      for (int k = 0; k < 3; k++) left.c[k] = uint16_t(left.c[k] + left.dc[k]);
      left.z += left.dz;
      for (int k = 0; k < 6; k++) left.q[k] += left.dq[k];
      for (int k = 0; k < 2; k++) left.e[k] += left.de[k];
    }
  }

  bool passes(uint32_t z, uint32_t stored) const {
    return parity ? z > stored : int32_t(z) > int32_t(stored);
  }

  // Colour words and highlight coordinates at pixel j of a span: no horizontal prestep.
  static uint16_t colourAt(const Edge& e, const Pixelsteps& st, int w, int j) {
    return uint16_t(e.c[w] + j * st.dc[w]);
  }

  void span(const Member& m, const TriangleConstants& tc, const Pixelsteps& st, const Edge& e, int32_t y, int32_t x0,
            int32_t n) {
    uint32_t* cp = colour + y * width + x0;
    uint32_t* dp = depth + y * width + x0;
    if (m.source == Source::Shade) {
      for (int j = 0; j < n; j++) {
        uint32_t z = e.z + uint32_t(j) * st.dz;
        if (!passes(z, dp[j])) continue;
        uint32_t out = 0;
        for (int w = 0; w < 3; w++) {
          int src = colourAt(e, st, w, j) >> 8, d = byteOf(cp[j], w), v = src;
          if (m.mix == Mix::Add) v = src + d;
          if (m.mix == Mix::Blend) v = src + highHalf(d * 2, tc.k * 128);
          out |= uint32_t(clampByte(v)) << (8 * w);
        }
        cp[j] = out;
        if (m.depth) dp[j] = z;
      }
      return;
    }
    // Perspective values prestepped from the left edge's x to the first pixel.
    float frac = float(int32_t(uint32_t(x0) << 16) - e.x) * (1.0f / 65536.0f);
    float q[6];
    for (int k = 0; k < 6; k++) q[k] = e.q[k] + frac * st.dq[k];
    for (int start = 0; start < n; start += 16) {
      int len = std::min(16, n - start);
      int first = 0;
      while (first < len && !passes(e.z + uint32_t(start + first) * st.dz, dp[start + first])) first++;
      if (first < len) block(m, tc, st, e, q, start, first, len, cp, dp);
      for (int k = 0; k < 6; k++) q[k] += st.dq[k] * 16.0f;
    }
  }

  // One 16-pixel block whose first passing pixel is `first`; q holds the values at its start.
  void block(const Member& m, const TriangleConstants& tc, const Pixelsteps& st, const Edge& e, const float* q,
             int start, int first, int len, uint32_t* cp, uint32_t* dp) {
    float iz1 = q[2] + st.dq[2] * 16.0f;
    int32_t u0 = up(q[0] / q[2] * 65536.0f), v0 = up(q[1] / q[2] * 65536.0f);
    int32_t u1 = up((q[0] + st.dq[0] * 16.0f) / iz1 * 65536.0f), v1 = up((q[1] + st.dq[1] * 16.0f) / iz1 * 65536.0f);
    // 8.24 coordinates: the step is a sixteenth of the 16.16 difference; skipped pixels advance
    // by the step's upper 16 bits only.
    uint32_t su = (uint32_t(u1) - uint32_t(u0)) * 16u, sv = (uint32_t(v1) - uint32_t(v0)) * 16u;
    uint32_t u = uint32_t(u0) * 256u + uint32_t(first) * (su >> 16 << 16);
    uint32_t v = uint32_t(v0) * 256u + uint32_t(first) * (sv >> 16 << 16);
    int32_t mx = 0, my = 0, smx = 0, smy = 0;
    if (m.mix == Mix::Projected) {
      float pz1 = q[5] + st.dq[5] * 16.0f;
      int32_t x0 = upWrapped((q[3] / q[5] * 127.5f + 127.5f) * 65536.0f);
      int32_t y0 = upWrapped((q[4] / q[5] * 127.5f + 127.5f) * 65536.0f);
      int32_t x1 = upWrapped(((q[3] + st.dq[3] * 16.0f) / pz1 * 127.5f + 127.5f) * 65536.0f);
      int32_t y1 = upWrapped(((q[4] + st.dq[4] * 16.0f) / pz1 * 127.5f + 127.5f) * 65536.0f);
      smx = int32_t(uint32_t(x1) - uint32_t(x0)) >> 4;
      smy = int32_t(uint32_t(y1) - uint32_t(y0)) >> 4;
      mx = int32_t(uint32_t(x0) + uint32_t(first * smx));
      my = int32_t(uint32_t(y0) + uint32_t(first * smy));
    }
    for (int j = start + first; j < start + len; j++) {
      uint32_t z = e.z + uint32_t(j) * st.dz;
      if (passes(z, dp[j])) {
        uint32_t texel = (v >> 24) * 256 + (u >> 24);
        int32_t eu = e.e[0] + j * st.de[0], ev = e.e[1] + j * st.de[1];
        int shade[3];
        for (int w = 0; w < 3; w++) shade[w] = colourAt(e, st, w, j);
        uint32_t out;
        if (pixel(m, tc, texel, shade, cp[j], eu, ev, mx, my, out)) {
          cp[j] = out;
          if (m.depth) dp[j] = z;
        }
      }
      u += su;
      v += sv;
      mx = int32_t(uint32_t(mx) + uint32_t(smx));
      my = int32_t(uint32_t(my) + uint32_t(smy));
    }
  }

  // The palette words of a texel (for a mip texture the blend of its two levels, doubled).
  void texelColour(const TriangleConstants& tc, Source source, uint32_t texel, int word[3]) const {
    const uint16_t* pal = in.palette.data();
    for (int w = 0; w < 3; w++) {
      if (source == Source::Mip) {
        int pa = pal[in.mipTexels[texel * 4 + tc.levelA] * 4 + w], pb = pal[in.mipTexels[texel * 4 + tc.levelB] * 4 + w];
        word[w] = int16_t((highHalf(pa, tc.weightA) + highHalf(pb, tc.weightB)) * 2);
      } else {
        word[w] = pal[in.texels[texel] * 4 + w];
      }
    }
  }

  // The bilinear projector sample of one channel; 0 where the linear index leaves the map.
  int projectorSample(int32_t mx, int32_t my, int w) const {
    int32_t ix = mx >> 16, iy = my >> 16;
    int64_t index = int64_t(iy) * 256 + ix;
    if (index < 0 || index >= 65536) return 0;
    int fx = (mx >> 8) & 255, fy = (my >> 8) & 255;
    const uint32_t* p = in.projector.data() + index;
    int sum = byteOf(p[0], w) * (256 - fx) * (256 - fy) + byteOf(p[1], w) * fx * (256 - fy) +
              byteOf(p[256], w) * (256 - fx) * fy + byteOf(p[257], w) * fx * fy;
    return sum >> 16;
  }

  bool pixel(const Member& m, const TriangleConstants& tc, uint32_t texel, const int shade[3], uint32_t dst, int32_t eu,
             int32_t ev, int32_t mx, int32_t my, uint32_t& out) const {
    if (m.mix == Mix::Black) {
      if (in.texels[texel] == 0) return false;
      out = 0;
      return true;
    }
    int word[3] = {0, 0, 0};
    if (m.source != Source::Map) texelColour(tc, m.source, texel, word);
    int hx = (eu >> 16) & 255, hy = (ev >> 16) & 255;
    if (m.bump) {
      hx = (hx + int(in.bump[texel] & 255)) & 255;
      hy = (hy + int((in.bump[texel] >> 8) & 255)) & 255;
    }
    uint32_t light = in.highlight[hy * 256 + hx];
    out = 0;
    for (int w = 0; w < 3; w++) {
      int d = byteOf(dst, w), p;
      switch (m.mix) {
        case Mix::MapAdd: p = clampByte((shade[w] >> 8) + byteOf(in.map[texel], w)); break;
        case Mix::Projected: {
          int l = std::clamp((shade[w] >> 2) + projectorSample(mx, my, w) * 64, -32768, 32767);
          p = clampByte(highHalf(l, word[w] * 2));
          break;
        }
        default: p = clampByte(highHalf(shade[w] >> 1, word[w])); break;
      }
      if (m.mix == Mix::Add) p = clampByte(p + d);
      if (m.mix == Mix::Quarter) p = (p + 3 * d) / 4;
      if (m.mix == Mix::Blend) p = clampByte(p + highHalf(d * 2, tc.k * 128));
      if (m.highlight) p = clampByte(p + byteOf(light, w));
      out |= uint32_t(p) << (8 * w);
    }
    return true;
  }
};

// A random triangle in a W x H target, from a few pixels to most of the target.
void randomCorners(TestRng& rng, int w, int h, TransformedVertex v[3]) {
  float size = rng.chance(30) ? 4.0f : rng.chance(50) ? 24.0f : float(w);
  float cx = rng.grid(0, w - 0.25f), cy = rng.grid(0, h - 0.25f);
  for (int i = 0; i < 3; i++) {
    float x = std::clamp(cx + rng.grid(-size / 2, size / 2), 0.0f, w - 0.25f);
    float y = std::clamp(cy + rng.grid(-size / 2, size / 2), 0.0f, h - 0.25f);
    v[i] = screenVertex(x, y, rng.grid(1, 16), rng.grid(-300, 600), rng.grid(-300, 600), rng.grid(0, 253),
                        rng.grid(0, 255), rng.grid(0, 255));
    v[i].shadeColour[0] = rng.grid(0, 253);
    v[i].shadeColour[1] = rng.grid(0, 253);
    v[i].projX = rng.grid(-3, 3);
    v[i].projY = rng.grid(-3, 3);
    v[i].projZ = rng.grid(1, 4);
  }
  if (rng.chance(80))
    for (int i = 0; i < 3; i++) v[i].envV = rng.grid(40, 160);
}

TEST(FillerReference, EveryMemberMatchesThePlainRulesOnRandomTriangles) {
  const int w = 83, h = 57;
  Inputs in(23);
  TestTarget target(w, h, 0);
  std::vector<uint32_t> refColour(size_t(w) * h), refDepth(refColour.size());
  renderContext.highlightMap = in.highlight.data();
  renderContext.receiversMap = in.projector.data();
  for (const Member& m : kMembers) {
    for (int form = 0; form < 2; form++) {
      const char* name = fillerTable[m.id].name;
      SCOPED_TRACE(std::string(name) + (form ? " scalar" : " SSE2"));
      PlainFiller filler = form ? fillerTable[m.id].scalar : fillerTable[m.id].simd;
      TestRng rng(700 + m.id);
      for (size_t i = 0; i < refColour.size(); i++) {
        target.colour[i] = refColour[i] = rng.next() & 0xFFFFFF;
        // Stamps of both parities near the triangles' own, so that blocks start hidden.
        target.depth[i] = refDepth[i] = (rng.next() & 0x80000000u) | (0x40000u + rng.below(0x80000u));
      }
      const std::vector<uint32_t> colourBefore = refColour, depthBefore = refDepth;
      bool same = true;
      for (int t = 0; t < 300 && same; t++) {
        TransformedVertex v[3];
        randomCorners(rng, w, h, v);
        int parity = int(rng.next() & 1);
        in.dissolve = rng.chance(20) ? 0.0f : float(rng.below(256)) / 255.0f;
        in.opacity = rng.chance(20) ? 256.0f : float(rng.below(257));
        renderContext.objectDissolve = in.dissolve;
        FillSurface surface = in.surface(m.source);
        target.bind(parity);
        filler(surface, &v[0], &v[1], &v[2]);
        Reference ref{in, refColour.data(), refDepth.data(), w, parity};
        ref.draw(m, &v[0], &v[1], &v[2]);
        for (size_t i = 0; i < refColour.size() && same; i++) {
          same = target.colour[i] == refColour[i] && target.depth[i] == refDepth[i];
          if (!same)
            ADD_FAILURE() << "triangle " << t << " pixel (" << i % w << ", " << i / w << "): colour " << std::hex
                          << target.colour[i] << " depth " << target.depth[i] << ", the rules give colour "
                          << refColour[i] << " depth " << refDepth[i];
        }
      }
      // The comparison means something only where the member drew.
      int drawn = 0;
      for (size_t i = 0; i < refColour.size(); i++)
        drawn += refColour[i] != colourBefore[i] || refDepth[i] != depthBefore[i];
      if (same) {
        EXPECT_GT(drawn, w * h / 2);
      }
    }
  }
  renderContext.objectDissolve = 0.0f;
}

}  // namespace
