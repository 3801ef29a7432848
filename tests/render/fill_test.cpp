/*
 * Tests the triangle fillers one behaviour at a time: the SIMD and scalar forms of each member
 * must agree pixel for pixel, must stay inside buffers that end at an inaccessible page, and must
 * draw nothing when a corner lies outside the target. Further tests pin down the row and span
 * rounding rules, the depth stamp and its frame-parity bit, and the colour word layout. Single
 * members are then checked for texture wrapping, the highlight seam, dissolve blending, mip level
 * choice, depth-free additive drawing and cut-out indices. A golden hash ends the file. Each test
 * sets the shared renderContext maps and dissolve before drawing, brackets rounding with
 * renderRoundingOn/Off, and puts objectDissolve back to 0 so later tests start from the plain
 * state.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "render/fill_iface.h"
#include "render/fill_local.h"
#include "render/fill_span.h"
#include "render_test_util.h"

namespace {

// Textures, palette and maps for every member, filled with seeded noise.
struct Material {
  // Mip members read a texel buffer four times the size of the plain one; surface() picks between
  // the two by the mip flag.
  std::vector<uint8_t> texels = std::vector<uint8_t>(65536), mipTexels = std::vector<uint8_t>(65536 * 4);
  std::vector<uint16_t> palette = std::vector<uint16_t>(1024);
  std::vector<uint32_t> map = std::vector<uint32_t>(65536), bump = std::vector<uint32_t>(65536),
                        highlight = std::vector<uint32_t>(65536),
                        projector = std::vector<uint32_t>(kProjectorMapWords);
  explicit Material(uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& t : texels) t = uint8_t(rng());
    for (auto& t : mipTexels) t = uint8_t(rng());
    // Each palette entry is four 16-bit words: three channels from 0 to 510 (twice a random byte)
    // and a fourth word that stays zero.
    for (int i = 0; i < 256; i++) {
      for (int w = 0; w < 3; w++) palette[i * 4 + w] = uint16_t(2 * (rng() & 255));
      palette[i * 4 + 3] = 0;
    }
    for (auto& m : map) m = rng();
    for (auto& b : bump) b = rng() & 0xFFFF;
    for (auto& h : highlight) h = rng() & 0xFFFFFF;
    for (auto& p : projector) p = rng() & 0xFFFFFF;
  }
  FillSurface surface(bool mip) const {
    FillSurface s{};
    s.texels = mip ? mipTexels.data() : texels.data();
    s.palette = palette.data();
    s.map = map.data();
    s.bumpTable = bump.data();
    s.colour[0] = 0.9f;
    s.colour[1] = 0.6f;
    s.colour[2] = 0.3f;
    // Full opacity here; the twin test overrides it per triangle and the golden test sets 200.
    s.opacity = 256.0f;
    return s;
  }
};

// Relies on every mip member's id coming at or after FILL_MIP_TEXTURE, as the golden table's order
// shows.
bool isMip(int id) { return id >= FILL_MIP_TEXTURE; }

// A random triangle inside a W x H target: sizes from sub-pixel to most of the target.
void randomTriangle(TestRng& rng, int w, int h, TransformedVertex v[3]) {
  // The corner spread is 3 pixels, 20 pixels or the whole width, picked by two chance draws, so
  // both tiny and target-sized triangles appear.
  float size = rng.chance(30) ? 3.0f : rng.chance(50) ? 20.0f : float(w);
  float cx = rng.grid(0, w - 0.25f), cy = rng.grid(0, h - 0.25f);
  for (int i = 0; i < 3; i++) {
    // Clamping to w - 0.25 and h - 0.25 keeps every corner inside the last pixel column and row,
    // so spans can end at the right edge but never past it.
    float x = std::clamp(cx + rng.grid(-size / 2, size / 2), 0.0f, w - 0.25f);
    float y = std::clamp(cy + rng.grid(-size / 2, size / 2), 0.0f, h - 0.25f);
    // Depth stays between 1 and 21 and projZ between 1 and 4, so neither reciprocal ever divides
    // by zero.
    float z = rng.grid(1, 21);
    float u = rng.grid(-100, 500), tv = rng.grid(-100, 500), shade = rng.grid(0, 253);
    float envU = rng.grid(0, 255), envV = rng.grid(0, 255);
    v[i] = screenVertex(x, y, z, u, tv, shade, envU, envV);
    v[i].shadeColour[1] = rng.grid(0, 253);
    v[i].projX = rng.grid(-2, 2);
    v[i].projY = rng.grid(-2, 2);
    v[i].projZ = rng.grid(1, 4);
  }
  // Keep the seam rule from hiding the highlight members most of the time.
  if (rng.chance(80))
    for (int i = 0; i < 3; i++) v[i].envV = rng.grid(60, 160);
}

// Each member's two forms draw the same 400 triangles with the same parity, dissolve and opacity;
// the buffers are compared after every triangle, so the first triangle that differs is the one
// named in the failure.
TEST(FillerTwins, SimdAndScalarAgreeOnRandomTriangles) {
  const int w = 97, h = 61;
  Material material(7);
  TestTarget simd(w, h, 0), scalar(w, h, 0);
  for (int id = 0; id < FILLER_COUNT; id++) {
    TestRng rng(1000 + id);
    FillSurface surface = material.surface(isMip(id));
    renderContext.highlightMap = material.highlight.data();
    renderContext.receiversMap = material.projector.data();
    // Both targets get the same noise for each member, so what earlier members drew has no effect
    // on this one.
    for (size_t i = 0; i < simd.colour.size(); i++) {
      simd.colour[i] = scalar.colour[i] = rng.next();
      simd.depth[i] = scalar.depth[i] = rng.next() & 0x803FFFFF;  // half odd-parity stamps
    }
    const std::vector<uint32_t> colourBefore = simd.colour, depthBefore = simd.depth;
    for (int t = 0; t < 400; t++) {
      TransformedVertex v[3];
      randomTriangle(rng, w, h, v);
      int parity = int(rng.next() & 1);
      // Dissolve is zero a quarter of the time and otherwise a random multiple of 1/255.
      renderContext.objectDissolve = rng.chance(25) ? 0.0f : float(rng.below(256)) / 255.0f;
      surface.opacity = rng.chance(25) ? 256.0f : float(rng.below(257));
      simd.bind(parity);
      fillerTable[id].simd(surface, &v[0], &v[1], &v[2]);
      scalar.bind(parity);
      fillerTable[id].scalar(surface, &v[0], &v[1], &v[2]);
      ASSERT_EQ(simd.colour, scalar.colour) << fillerTable[id].name << " triangle " << t;
      ASSERT_EQ(simd.depth, scalar.depth) << fillerTable[id].name << " triangle " << t;
    }
    // The comparison means something only if the member drew: count the pixels it changed.
    int drawn = 0;
    for (size_t i = 0; i < simd.colour.size(); i++)
      drawn += simd.colour[i] != colourBefore[i] || simd.depth[i] != depthBefore[i];
    // More than half the 97 x 61 = 5917 pixels, that is at least 2959, must have changed.
    EXPECT_GT(drawn, w * h / 2) << fillerTable[id].name;
  }
  renderContext.objectDissolve = 0.0f;
}

// A target whose two buffers each end exactly at a page followed by an inaccessible page: a
// filler that reads or writes one pixel past the end of either buffer faults.
struct GuardedTarget {
  static constexpr int kWidth = 64, kHeight = 16;  // 4096 bytes per buffer
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  size_t bytes = size_t(kWidth) * kHeight * 4;
  // The buffer rounded up to whole pages, plus one guard page. With 4096-byte pages that is 8192
  // bytes and the buffer starts at the mapping's start; with 16384-byte pages it is 32768 bytes
  // and the buffer starts 12288 bytes in.
  size_t span = (bytes + page - 1) / page * page + page;
  uint8_t* colourMap = map();
  uint8_t* depthMap = map();
  // Places each buffer so that its last byte is the last byte before the guard page.
  uint32_t* colour = reinterpret_cast<uint32_t*>(colourMap + span - page - bytes);
  uint32_t* depth = reinterpret_cast<uint32_t*>(depthMap + span - page - bytes);
  // colourMap and depthMap are set by calling this, and it reads span and page, so those fields
  // must stay declared above them: members are initialised in declaration order. It returns null
  // if mmap fails.
  uint8_t* map() const {
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    mprotect(static_cast<uint8_t*>(p) + span - page, page, PROT_NONE);
    return static_cast<uint8_t*>(p);
  }
  ~GuardedTarget() {
    // A null map was never mapped, so it is skipped.
    if (colourMap) munmap(colourMap, span);
    if (depthMap) munmap(depthMap, span);
  }
};

TEST(FillerTwins, SpansEndingAtTheBufferEndStayInside) {
  Material material(13);
  renderContext.highlightMap = material.highlight.data();
  renderContext.receiversMap = material.projector.data();
  renderContext.objectDissolve = 0.0f;
  renderRoundingOn();
  for (int id = 0; id < FILLER_COUNT; id++) {
    GuardedTarget t;
    ASSERT_TRUE(t.colourMap && t.depthMap);
    // Unguarded copies for the scalar form; the SIMD form draws into the guarded buffers, and the
    // two must come out equal.
    std::vector<uint32_t> colour(size_t(t.kWidth) * t.kHeight), depth(colour.size());
    FillSurface surface = material.surface(isMip(id));
    // Bottom rows reaching the right edge, from every start column: the last group of each
    // span ends 0..3 pixels before the end of the buffer.
    for (int x0 = 40; x0 < 64; x0++) {
      // Every start column begins from the same background and cleared depth, so each case is
      // judged on its own.
      std::fill(t.colour, t.colour + colour.size(), 0x00102030u);
      std::fill(t.depth, t.depth + depth.size(), 0u);
      std::fill(colour.begin(), colour.end(), 0x00102030u);
      std::fill(depth.begin(), depth.end(), 0u);
      // Rows run from 13.0 to 15.75, which is rows 13 to 15, the last three of the 16. The right
      // edge at 63.75 ends each span at column 63, so for x0 = 40 each row is 24 pixels, or six
      // four-pixel groups.
      TransformedVertex a = screenVertex(float(x0), 13.0f, 2, 0, 0, 200, 10, 60),
                        b = screenVertex(63.75f, 13.0f, 2, 90, 0, 200, 90, 70),
                        c = screenVertex(63.75f, 15.75f, 3, 0, 90, 200, 40, 80);
      // SIMD into the guarded target, scalar into the plain vectors, both at parity 0.
      setRenderTarget(t.colour, t.depth, t.kWidth, t.kHeight, 0);
      fillerTable[id].simd(surface, &a, &b, &c);
      setRenderTarget(colour.data(), depth.data(), t.kWidth, t.kHeight, 0);
      fillerTable[id].scalar(surface, &a, &b, &c);
      ASSERT_TRUE(std::equal(colour.begin(), colour.end(), t.colour)) << fillerTable[id].name << " " << x0;
      ASSERT_TRUE(std::equal(depth.begin(), depth.end(), t.depth)) << fillerTable[id].name << " " << x0;
      // Up to x0 = 56 the last row reaches the last pixel (cut-out may leave it for index 0).
      if (x0 <= 56 && id != FILL_CUTOUT) {
        ASSERT_NE(t.colour[size_t(t.kWidth) * t.kHeight - 1], 0x00102030u) << fillerTable[id].name << " " << x0;
      }
    }
  }
  // Rounding is shared state, so it is switched off again for the tests that follow.
  renderRoundingOff();
}

// A corner outside the target (far off, infinite, not a number, or beyond an edge)
// never reaches a span: every member in both forms leaves both buffers as they were, whichever
// corner and coordinate holds the value.
TEST(FillerFrame, CornersOutsideTheTargetDrawNothing) {
  Material material(17);
  renderContext.highlightMap = material.highlight.data();
  renderContext.receiversMap = material.projector.data();
  renderContext.objectDissolve = 0.0f;
  renderRoundingOn();
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  GuardedTarget t;
  ASSERT_TRUE(t.colourMap && t.depthMap);
  const size_t pixels = size_t(t.kWidth) * t.kHeight;
  // Huge, infinite and NaN values; points just left of the target or past its 64-pixel width; and
  // ±2e9, which still fits in a 32-bit int.
  const float values[] = {1e30f, -1e30f, inf, -inf, nan, -3.0f, -0.75f, 64.5f, 70.0f, 2e9f, -2e9f};
  for (int id = 0; id < FILLER_COUNT; id++) {
    FillSurface surface = material.surface(isMip(id));
    // Both forms of every member, with each value placed in x or y of each of the three corners:
    // 11 x 3 x 2 cases per form.
    for (PlainFiller filler : {fillerTable[id].simd, fillerTable[id].scalar})
      for (float value : values)
        for (int corner = 0; corner < 3; corner++)
          for (int y = 0; y < 2; y++) {
            TransformedVertex v[3] = {screenVertex(2.0f, 1.0f, 2, 0, 0, 200, 10, 60),
                                      screenVertex(60.0f, 3.0f, 2, 90, 0, 200, 90, 70),
                                      screenVertex(20.0f, 15.5f, 3, 0, 90, 200, 40, 80)};
            (y ? v[corner].screenY : v[corner].screenX) = value;
            // Buffers are reset and rebound before every case, so any write shows up as a changed
            // word.
            std::fill(t.colour, t.colour + pixels, 0x00102030u);
            std::fill(t.depth, t.depth + pixels, 0u);
            setRenderTarget(t.colour, t.depth, t.kWidth, t.kHeight, 0);
            filler(surface, &v[0], &v[1], &v[2]);
            SCOPED_TRACE(testing::Message() << fillerTable[id].name << " corner " << corner << (y ? " y " : " x ")
                                            << value);
            ASSERT_TRUE(std::all_of(t.colour, t.colour + pixels, [](uint32_t c) { return c == 0x00102030u; }));
            ASSERT_TRUE(std::all_of(t.depth, t.depth + pixels, [](uint32_t d) { return d == 0u; }));
          }
  }
  renderRoundingOff();
}

// Draws a flat white Gouraud triangle and returns which pixels were written.
std::vector<uint8_t> coverage(TestTarget& target, TransformedVertex a, TransformedVertex b, TransformedVertex c) {
  // Depth is cleared to 0 so that every pixel passes the depth test; colour is cleared to 0 so
  // that any written pixel reads as non-zero.
  std::fill(target.colour.begin(), target.colour.end(), 0u);
  std::fill(target.depth.begin(), target.depth.end(), 0u);
  FillSurface s{};
  s.colour[0] = s.colour[1] = s.colour[2] = 1.0f;
  // Shade 250 at every corner with a white surface makes every drawn pixel non-zero.
  for (TransformedVertex* v : {&a, &b, &c}) v->shadeColour[0] = v->shadeColour[1] = v->shadeColour[2] = 250.0f;
  fillGouraudSimd(s, &a, &b, &c);
  std::vector<uint8_t> covered(target.colour.size());
  for (size_t i = 0; i < covered.size(); i++) covered[i] = target.colour[i] != 0;
  return covered;
}

TEST(FillerFrame, RowsAndSpansRoundUp) {
  TestTarget t(32, 32, 1);
  // Rows 10..19: the bottom row is excluded.
  auto rows = coverage(t, screenVertex(2, 10), screenVertex(30, 10), screenVertex(2, 20));
  // A row counts as covered if any of its 32 pixels was written.
  for (int y = 0; y < 32; y++) {
    bool any = false;
    for (int x = 0; x < 32; x++) any |= rows[y * 32 + x] != 0;
    EXPECT_EQ(any, y >= 10 && y <= 19) << y;
  }
  // A corner at 10.2 starts at row 11.
  rows = coverage(t, screenVertex(2, 10.2f), screenVertex(30, 10.2f), screenVertex(2, 20));
  for (int x = 0; x < 32; x++) EXPECT_EQ(rows[10 * 32 + x], 0) << x;
  EXPECT_EQ(rows[11 * 32 + 2], 1);
  // A span from 5.0 to 9.0 covers 5..8; from 5.1, 6..8.
  auto span = coverage(t, screenVertex(5, 0), screenVertex(9, 0), screenVertex(5, 30));
  // The triangle starts at y = 0, so row 0 shows the span's columns directly.
  for (int x = 0; x < 12; x++) EXPECT_EQ(span[x], x >= 5 && x <= 8 ? 1 : 0) << x;
  span = coverage(t, screenVertex(5.1f, 0), screenVertex(9, 0), screenVertex(5.1f, 30));
  for (int x = 0; x < 12; x++) EXPECT_EQ(span[x], x >= 6 && x <= 8 ? 1 : 0) << x;
}

TEST(FillerFrame, DepthStampAndParity) {
  TestTarget t(16, 16, 0);
  FillSurface s{};
  s.colour[0] = s.colour[1] = s.colour[2] = 1.0f;
  // z = 4 everywhere: stamp ceil(0.25 * 2^22) = 2^20.
  TransformedVertex a = screenVertex(0, 0, 4), b = screenVertex(16, 0, 4), c = screenVertex(0, 16, 4);
  // A pixel passes when the stored word carries the other frame's parity (bit 31) or a smaller
  // stamp than 2^20; an equal stamp fails.
  struct Case {
    int parity;
    uint32_t stored;
    bool passes;
  } cases[] = {
      {0, 0, true},
      {0, 0x000FFFFF, true},
      {0, 0x00100000, false},
      {0, 0x80000001, true},   // a stored odd-frame stamp loses on an even frame, however near
      {0, 0xFFFFFFFF, true},
      {1, 0x3FFFFFFF, true},   // a stored even-frame stamp loses on an odd frame, however near
      {1, 0x80100000, false},
      {1, 0x800FFFFF, true},
  };
  for (const Case& k : cases) {
    std::fill(t.depth.begin(), t.depth.end(), k.stored);
    std::fill(t.colour.begin(), t.colour.end(), 0u);
    t.bind(k.parity);
    fillGouraudSimd(s, &a, &b, &c);
    // Colour was cleared, so a non-zero pixel means the fill passed the depth test.
    EXPECT_EQ(t.at(1, 1) != 0, k.passes) << std::hex << k.stored;
    // A passing pixel stores the stamp, with bit 31 set on odd frames (0x80100000); a failing one
    // keeps the stored word.
    uint32_t expected = k.passes ? (0x00100000u | (k.parity ? 0x80000000u : 0u)) : k.stored;
    EXPECT_EQ(t.depthAt(1, 1), expected) << std::hex << k.stored;
  }
}

TEST(FillerFrame, GouraudColourWords) {
  TestTarget t(8, 8, 0);
  FillSurface s{};
  s.colour[0] = 1.0f;
  s.colour[1] = 0.5f;
  s.colour[2] = 0.25f;
  // Shade 200 at every corner gives a flat colour: each channel is 200 times the surface weight.
  TransformedVertex a = screenVertex(0, 0, 2, 0, 0, 200), b = screenVertex(8, 0, 2, 0, 0, 200),
                    c = screenVertex(0, 8, 2, 0, 0, 200);
  fillGouraudSimd(s, &a, &b, &c);
  EXPECT_EQ(t.at(0, 0), 0x00C86432u);  // red 200, green 100, blue 50, fourth byte 0
}

TEST(FillerMembers, TextureWrapsAt256) {
  TestTarget t(8, 8, 0);
  std::vector<uint8_t> texels(65536);
  for (int i = 0; i < 65536; i++) texels[i] = uint8_t(i & 255);  // index = column
  std::vector<uint16_t> palette(1024, 0);
  palette[44 * 4 + 0] = palette[44 * 4 + 1] = palette[44 * 4 + 2] = 510;
  FillSurface s{};
  s.texels = texels.data();
  s.palette = palette.data();
  // u is 300 at every corner, so every pixel samples column 300 - 256 = 44, the only palette entry
  // that is not zero.
  TransformedVertex a = screenVertex(0, 0, 2, 300, 0, 253), b = screenVertex(8, 0, 2, 300, 0, 253),
                    c = screenVertex(0, 8, 2, 300, 0, 253);
  for (const FillerEntry* e : {&fillerTable[FILL_TEXTURE]}) {
    e->simd(s, &a, &b, &c);
    // Texel 44 at full palette value, shade 253: (32384 * 510) >> 16 = 252.
    EXPECT_EQ(t.at(1, 1), 0x00FCFCFCu);
    // The scalar draw uses parity 1 so that it passes the depth test where the SIMD draw left
    // even-frame stamps of the same depth.
    t.bind(1);
    e->scalar(s, &a, &b, &c);
    EXPECT_EQ(t.at(2, 1), 0x00FCFCFCu);
  }
}

TEST(FillerMembers, HighlightFallsBackAcrossTheSeam) {
  Material material(3);
  FillSurface s = material.surface(false);
  TestTarget plain(32, 32, 0), lit(32, 32, 0);
  renderContext.highlightMap = material.highlight.data();
  auto draw = [&](TestTarget& target, PlainFiller f, float v0, float v1, float v2) {
    target.bind(0);
    TransformedVertex a = screenVertex(0, 0, 2, 0, 0, 200, 10, v0), b = screenVertex(32, 0, 2, 90, 0, 200, 90, v1),
                      c = screenVertex(0, 32, 2, 0, 90, 200, 40, v2);
    f(s, &a, &b, &c);
  };
  // Corner envV values of 10, 20 and 200 span the seam, so the highlight member must fall back to
  // the plain texture picture.
  draw(plain, fillTextureSimd, 10, 20, 200);
  draw(lit, fillTextureHighlightSimd, 10, 20, 200);
  EXPECT_EQ(plain.colour, lit.colour);
  // Depth is cleared so the second draw, at the same parity and depth, is not rejected by its own
  // equal stamps.
  std::fill(lit.depth.begin(), lit.depth.end(), 0u);
  draw(lit, fillTextureHighlightSimd, 10, 20, 130);
  EXPECT_NE(plain.colour, lit.colour);
}

TEST(FillerMembers, GouraudBlendAtDissolveZeroAndOne) {
  FillSurface s{};
  s.colour[0] = s.colour[1] = s.colour[2] = 0.8f;
  s.opacity = 256.0f;
  TestTarget plain(32, 32, 0), blend(32, 32, 0);
  auto draw = [&](TestTarget& target, PlainFiller f) {
    // Background noise makes any blending visible in the colour words; depth is cleared so that
    // each draw starts from the same state.
    for (size_t i = 0; i < target.colour.size(); i++) target.colour[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    std::fill(target.depth.begin(), target.depth.end(), 0u);
    target.bind(0);
    TransformedVertex a = screenVertex(0, 0, 2, 0, 0, 200), b = screenVertex(32, 0, 3, 0, 0, 100),
                      c = screenVertex(0, 32, 4, 0, 0, 30);
    f(s, &a, &b, &c);
  };
  // With dissolve 0 the blend member must match plain Gouraud in both colour and depth.
  renderContext.objectDissolve = 0.0f;
  draw(plain, fillGouraudSimd);
  draw(blend, fillGouraudBlendSimd);
  EXPECT_EQ(plain.colour, blend.colour);
  EXPECT_EQ(plain.depth, blend.depth);
  renderContext.objectDissolve = 1.0f;
  draw(blend, fillGouraudBlendSimd);
  // At full dissolve the member writes no depth at all.
  for (uint32_t d : blend.depth) EXPECT_EQ(d, 0u);
  renderContext.objectDissolve = 0.5f;
  draw(blend, fillGouraudBlendSimd);
  EXPECT_NE(plain.colour, blend.colour);
  // Put back so later tests draw undissolved.
  renderContext.objectDissolve = 0.0f;
}

TEST(FillerMembers, MipLevelFromAreaRatio) {
  struct Case {
    float texelScale;  // texel coordinates per screen pixel
    int levelA, levelB, weightA, weightB;
  } cases[] = {
      {1.0f, 0, 0, 127 << 8, 0},           // L = 196
      {2.0f, 0, 1, (59 >> 1) << 8, (196 >> 1) << 8},  // L = 452: a = 196, b = 452
      {0.25f, 0, 0, 127 << 8, 0},          // finer than level 0: clamped
      {64.0f, 3, 3, 127 << 8, 0},          // L = 1732: both clamp to 768
  };
  renderRoundingOn();
  // Each corner's u and v are its screen position times texelScale, so the texture area per screen
  // area is texelScale squared across the whole triangle.
  for (const Case& k : cases) {
    TransformedVertex a = screenVertex(10, 10, 2, 10 * k.texelScale, 10 * k.texelScale),
                      b = screenVertex(30, 10, 2, 30 * k.texelScale, 10 * k.texelScale),
                      c = screenVertex(10, 40, 2, 10 * k.texelScale, 40 * k.texelScale);
    const TransformedVertex* v[3] = {&a, &b, &c};
    fill::TexContext tc{};
    // The levels and weights come from the three corners alone; tc starts zeroed.
    fill::mipLevels(v, tc);
    EXPECT_EQ(tc.levelA, k.levelA) << k.texelScale;
    EXPECT_EQ(tc.levelB, k.levelB) << k.texelScale;
    EXPECT_EQ(tc.weightA, k.weightA) << k.texelScale;
    EXPECT_EQ(tc.weightB, k.weightB) << k.texelScale;
  }
  renderRoundingOff();
}

TEST(FillerMembers, AdditiveMembersWriteNoDepth) {
  Material material(5);
  // Members that add into the target; each must draw something at (1, 1) yet leave every depth
  // word at 0.
  for (int id : {FILL_GOURAUD_ADD, FILL_TEXTURE_ADD, FILL_QUARTER, FILL_QUARTER_HIGHLIGHT, FILL_MIP_ADD,
                 FILL_MIP_QUARTER_HIGHLIGHT}) {
    TestTarget t(16, 16, 0);
    renderContext.highlightMap = material.highlight.data();
    FillSurface s = material.surface(isMip(id));
    TransformedVertex a = screenVertex(0, 0, 2, 0, 0, 200, 0, 50), b = screenVertex(16, 0, 2, 40, 0, 200, 0, 60),
                      c = screenVertex(0, 16, 2, 0, 40, 200, 0, 70);
    fillerTable[id].simd(s, &a, &b, &c);
    EXPECT_NE(t.at(1, 1), 0u) << fillerTable[id].name;
    for (uint32_t d : t.depth) ASSERT_EQ(d, 0u) << fillerTable[id].name;
  }
}

TEST(FillerMembers, CutoutDrawsBlackOnlyWhereTheIndexIsNotZero) {
  std::vector<uint8_t> texels(65536, 0);
  for (int y = 0; y < 256; y++)
    for (int x = 128; x < 256; x++) texels[y * 256 + x] = 9;
  FillSurface s{};
  s.texels = texels.data();
  TestTarget t(16, 16, 0);
  std::fill(t.colour.begin(), t.colour.end(), 0x00123456u);
  // u runs from 0 to 256 across 16 pixels, 16 texels per pixel: column 2 samples near u 32, where
  // the index is 0, and column 10 near u 160, where it is 9. At z = 1 the stamp is 2^22.
  TransformedVertex a = screenVertex(0, 0, 1, 0, 0), b = screenVertex(16, 0, 1, 256, 0), c = screenVertex(0, 16, 1, 0, 256);
  fillCutoutSimd(s, &a, &b, &c);
  EXPECT_EQ(t.at(2, 1), 0x00123456u);
  EXPECT_EQ(t.depthAt(2, 1), 0u);
  EXPECT_EQ(t.at(10, 1), 0u);
  EXPECT_EQ(t.depthAt(10, 1), 1u << 22);
}

// Small renders through every member, hashed: any change of a pixel rule changes a hash. Each
// member has a golden hash of its own, so a failure names the member that broke; the hash of
// all of them in turn is checked as well.
TEST(FillerGolden, EveryMemberOnAFixedScene) {
  const struct {
    FillerId id;
    uint32_t hash;  // of the member's colour, then depth target
  } golden[FILLER_COUNT] = {
      {FILL_GOURAUD, 1793489449u},
      {FILL_GOURAUD_ADD, 1975041513u},
      {FILL_GOURAUD_BLEND, 436090816u},
      {FILL_CUTOUT, 1299082690u},
      {FILL_MAP_ADD, 2188565576u},
      {FILL_TEXTURE, 3157585055u},
      {FILL_TEXTURE_ADD, 3786411632u},
      {FILL_QUARTER, 3075919374u},
      {FILL_PROJECTED, 1977981186u},
      {FILL_TEXTURE_HIGHLIGHT, 405178162u},
      {FILL_QUARTER_HIGHLIGHT, 4164537666u},
      {FILL_BUMP_HIGHLIGHT, 607574039u},
      {FILL_MIP_TEXTURE, 3775068013u},
      {FILL_MIP_ADD, 2083070027u},
      {FILL_MIP_BLEND, 982471432u},
      {FILL_MIP_PROJECTED, 1206843242u},
      {FILL_MIP_HIGHLIGHT, 1000012344u},
      {FILL_MIP_QUARTER_HIGHLIGHT, 3207747359u},
      {FILL_MIP_BUMP_HIGHLIGHT, 2590734952u},
  };
  // Guards the table against reordering, so that each hash is checked against the right member.
  for (int id = 0; id < FILLER_COUNT; id++) ASSERT_EQ(golden[id].id, id) << "the table follows the members' order";
  Material material(11);
  uint32_t hash = 2166136261u;
  for (int id = 0; id < FILLER_COUNT; id++) {
    TestTarget t(48, 36, 0);
    // A fixed, non-flat background, so that blending and additive members change words that are
    // not zero.
    for (size_t i = 0; i < t.colour.size(); i++) t.colour[i] = uint32_t(i * 40503u) & 0xFFFFFF;
    renderContext.highlightMap = material.highlight.data();
    renderContext.receiversMap = material.projector.data();
    // Dissolve 0.25 and opacity 200 make the blend and opacity paths add to the hash.
    renderContext.objectDissolve = 0.25f;
    FillSurface s = material.surface(isMip(id));
    s.opacity = 200.0f;
    // The same seed for every member, so all of them draw the same 12 triangles, with parity
    // alternating between them.
    TestRng rng(99);
    for (int k = 0; k < 12; k++) {
      TransformedVertex v[3];
      randomTriangle(rng, 48, 36, v);
      t.bind(k & 1);
      fillerTable[id].simd(s, &v[0], &v[1], &v[2]);
    }
    // The member's own hash chains its colour buffer into its depth buffer, so a change to either
    // one shows.
    uint32_t own = fnv1a(t.depth.data(), t.depth.size() * 4, fnv1a(t.colour.data(), t.colour.size() * 4));
    EXPECT_EQ(own, golden[id].hash) << fillerTable[id].name << ": " << own;
    // The combined hash folds every member's buffers in table order, starting from the seed set
    // above.
    hash = fnv1a(t.colour.data(), t.colour.size() * 4, hash);
    hash = fnv1a(t.depth.data(), t.depth.size() * 4, hash);
  }
  renderContext.objectDissolve = 0.0f;
  EXPECT_EQ(hash, 3734415989u) << std::hex << hash;
}

}  // namespace
