// Transitions: exact lane arithmetic, SSE2 against the scalar twins, the cube pop-up cells.
#include <random>
#include <vector>

#include "core/thread_pool.h"
#include "demo/effects.h"
#include "test_util.h"

namespace {
std::vector<uint32_t> randomPixels(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> p(n);
  for (auto& v : p) v = rng();
  return p;
}
}  // namespace

TEST(FadeToColour, HalfWayToWhite) {
  uint32_t px[2] = {0x00000000, 0x00FFFFFF};
  fadeToColour(px, 2, 128, 0x00FFFFFF);
  EXPECT_EQ(px[0], 0x007F7F7Fu);
  EXPECT_EQ(px[1], 0x00FEFEFEu);
}

TEST(FadeToColour, EndsAndFourthByte) {
  uint32_t px[4] = {0x00123456, 0xFF000000, 0x00ABCDEF, 0x80808080};
  std::vector<uint32_t> copy(px, px + 4);
  fadeToColour(px, 4, 0, 0x00FF0000);
  EXPECT_EQ(std::vector<uint32_t>(px, px + 4), copy) << "value 0 leaves the picture";
  fadeToColour(px, 4, 256, 0x00FF8040);
  for (uint32_t p : px) EXPECT_EQ(p, 0x00FF8040u) << "value 256 gives the colour, fourth byte included";
  uint32_t q = 0xFF000000;
  fadeToColour(&q, 1, 128, 0xFF000000);
  EXPECT_EQ(q, 0xFE000000u);
}

TEST(FadeToColour, Sse2MatchesScalarTwin) {
  for (int value : {0, 1, 77, 128, 200, 255, 256}) {
    for (uint32_t colour : {0x00000000u, 0x00FFFFFFu, 0x00C08020u, 0xFF102030u}) {
      auto a = randomPixels(1031, value * 7 + colour);
      auto b = a;
      fadeToColour(a.data(), 1031, value, colour);
      fadeToColourScalar(b.data(), 1031, value, colour);
      ASSERT_EQ(a, b) << value << " " << colour;
    }
  }
}

TEST(CrossFade, ZeroLeavesAndExactValues) {
  auto a = randomPixels(64, 1);
  auto b = randomPixels(64, 2);
  auto copy = a;
  crossFade(a.data(), b.data(), 64, 0);
  EXPECT_EQ(a, copy);
  // Lane arithmetic: a + ((16 (b - a)) (16 v)) >> 16 with the shift toward minus infinity.
  uint32_t x[2] = {0x000000FF, 0x00000000}, y[2] = {0x00000000, 0x000000FF};
  crossFade(x, y, 2, 255);
  EXPECT_EQ(x[0] & 255, 0u);   // 255 + floor(-4080 * 4080 / 65536) = 255 - 254.0.. -> 255 - 255 = 0
  EXPECT_EQ(x[1] & 255, 254u);  // 0 + floor(4080 * 4080 / 65536) = 254
  uint32_t p = 0x00000010, q = 0x00000000;
  crossFade(&p, &q, 1, 1);
  EXPECT_EQ(p & 255, 15u) << "a negative step rounds toward minus infinity";
}

TEST(CrossFade, Sse2MatchesScalarTwin) {
  for (int value : {0, 1, 100, 128, 254, 255}) {
    auto a = randomPixels(1029, value);
    auto b = randomPixels(1029, value + 1000);
    auto c = a;
    crossFade(a.data(), b.data(), 1029, value);
    crossFadeScalar(c.data(), b.data(), 1029, value);
    ASSERT_EQ(a, c) << value;
  }
}

TEST(CubePopup, ZeroChangesNothingWidthReplacesAll) {
  const int w = 80, h = 60;
  auto pic = randomPixels(w * h, 3);
  auto other = randomPixels(w * h, 4);
  auto copy = pic;
  cubePopup(pic.data(), w, h, other.data(), 10.0f, 0);
  EXPECT_EQ(pic, copy);
  cubePopup(pic.data(), w, h, other.data(), 10.0f, w);
  EXPECT_EQ(pic, other);
  pic = copy;
  cubePopup(pic.data(), w, h, other.data(), 10.0f, w + 500);
  EXPECT_EQ(pic, other);
}

TEST(CubePopup, StripAndGrowingCell) {
  const int w = 200, h = 100;  // cells of 10 x 5
  std::vector<uint32_t> pic(w * h, 1), other(w * h, 2);
  // value 10: the strip covers columns 0..9 (grid column 0); grid column 1 has a = 0 (empty cell).
  cubePopup(pic.data(), w, h, other.data(), 10.0f, 10);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) ASSERT_EQ(pic[y * w + x], x < 10 ? 2u : 1u) << x << "," << y;
  // With spacing 4 and value 5, grid column 1 has a = 1: its whole cells pop up.
  std::fill(pic.begin(), pic.end(), 1);
  cubePopup(pic.data(), w, h, other.data(), 4.0f, 5);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      bool inStrip = x < 5, inCell = x >= 10 && x < 20;
      ASSERT_EQ(pic[y * w + x], inStrip || inCell ? 2u : 1u) << x << "," << y;
    }
}

// With the drawing threads running, each transition shares the screen's rows between them and
// gives the pixels of one thread (odd sizes, so no band ends on a block or row of its own).
TEST(Transitions, ThreeThreadsGiveTheOneThreadPixels) {
  const int w = 641, h = 359, n = w * h;
  const auto start = randomPixels(n, 5), other = randomPixels(n, 6);
  auto runAll = [&](int threads) {
    poolStart(threads);
    std::vector<std::vector<uint32_t>> out;
    for (int value : {1, 77, 200, 256}) {
      auto a = start;
      fadeToColour(a.data(), n, value, 0x00C08020u);
      out.push_back(a);
      a = start;
      crossFade(a.data(), other.data(), n, value > 255 ? 255 : value);
      out.push_back(a);
    }
    for (int value : {0, 3, 9, 40, 700}) {
      auto a = start;
      cubePopup(a.data(), w, h, other.data(), 0.35f, value);
      out.push_back(a);
    }
    poolStop();
    return out;
  };
  auto one = runAll(1), three = runAll(3);
  ASSERT_EQ(one.size(), three.size());
  for (size_t i = 0; i < one.size(); i++) EXPECT_TRUE(one[i] == three[i]) << "case " << i;
  // The one-thread fades are the scalar twins' pixels.
  auto a = start;
  fadeToColourScalar(a.data(), n, 1, 0x00C08020u);
  EXPECT_TRUE(a == one[0]);
}
