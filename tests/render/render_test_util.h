// Small helpers shared by the renderer tests: a render target with its own buffers and the
// rounding mode the renderer runs in, and vertex records made from screen positions.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/fill_iface.h"
#include "render/render_context.h"

struct TestTarget {
  int width, height;
  std::vector<uint32_t> colour, depth;
  TestTarget(int w, int h, int parity) : width(w), height(h), colour(size_t(w) * h, 0), depth(size_t(w) * h, 0) {
    renderRoundingOn();
    bind(parity);
  }
  ~TestTarget() { renderRoundingOff(); }
  void bind(int parity) { setRenderTarget(colour.data(), depth.data(), width, height, parity); }
  uint32_t& at(int x, int y) { return colour[size_t(y) * width + x]; }
  uint32_t& depthAt(int x, int y) { return depth[size_t(y) * width + x]; }
};

// A corner at screen (x, y) with camera depth z, texture (u, v) already multiplied by 1/z, grey
// shade and highlight coordinates.
inline TransformedVertex screenVertex(float x, float y, float z = 2.0f, float u = 0.0f, float v = 0.0f,
                                      float shade = 200.0f, float envU = 0.0f, float envV = 0.0f) {
  TransformedVertex t;
  std::memset(&t, 0, sizeof t);
  t.screenX = x;
  t.screenY = y;
  t.camZ = z;
  t.invZ = 1.0f / z;
  t.texU = u * t.invZ;
  t.texV = v * t.invZ;
  t.shadeColour[0] = t.shadeColour[1] = t.shadeColour[2] = shade;
  t.envU = envU;
  t.envV = envV;
  return t;
}

// Test data from a xorshift generator mapped to ranges by integer arithmetic: the same numbers
// on every toolchain (the standard library's distributions differ between libraries).
struct TestRng {
  uint32_t state;
  explicit TestRng(uint32_t seed) : state(seed * 2654435761u ^ 0x9E3779B9u) {
    if (state == 0) state = 1;
  }
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // An integer in 0 .. n - 1.
  uint32_t below(uint32_t n) { return uint32_t((uint64_t(next()) * n) >> 32); }
  // A value in lo .. hi on a grid of 1/4096 (lo and hi multiples of 1/4096, magnitudes below
  // 4096): every step is exact, so the values do not depend on the rounding mode either.
  float grid(float lo, float hi) {
    int32_t l = int32_t(lo * 4096.0f), h = int32_t(hi * 4096.0f);
    return float(l + int32_t(below(uint32_t(h - l) + 1))) * (1.0f / 4096.0f);
  }
  bool chance(uint32_t percent) { return below(100) < percent; }
};

inline uint32_t fnv1a(const void* data, size_t size, uint32_t h = 2166136261u) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; i++) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

// A scene's render target of W x H with its own depth buffer and parity flag.
struct SceneTarget {
  int width, height;
  std::vector<uint32_t> colour, depth;
  int32_t parity = 0;
  SceneTarget(int w, int h) : width(w), height(h), colour(size_t(w) * h, 0), depth(size_t(w) * h, 0) {}
  void bind(Scene& s, int clearMode, int clearDepth) {
    s.renderTarget = colour.data();
    s.depthBuffer = depth.data();
    s.depthParity = &parity;
    s.targetWidth = width;
    s.targetHeight = height;
    s.clearMode = clearMode;
    s.clearDepth = clearDepth;
  }
  uint32_t hash() const { return fnv1a(colour.data(), colour.size() * 4); }
  int count(uint32_t value) const {
    int n = 0;
    for (uint32_t c : colour) n += c == value;
    return n;
  }
};
