#include <cstring>

#include "image_test_util.h"

namespace {
// Grey pictures (all three channels equal) keep the expected values short.
std::vector<uint8_t> greyRgb(const std::vector<int>& values) {
  std::vector<uint8_t> rgb;
  for (int v : values)
    for (int c = 0; c < 3; c++) rgb.push_back(static_cast<uint8_t>(v));
  return rgb;
}

std::vector<int> channel0(const std::vector<uint8_t>& rgb) {
  std::vector<int> out;
  for (size_t i = 0; i < rgb.size(); i += 3) out.push_back(rgb[i]);
  return out;
}

// Reduced once: 20 and 100; enlarged: columns 1 and 3 interpolate half way, column 3 towards
// column 0 (wrap at the right), rows towards row 0 (wrap at the bottom of a one-row image).
TEST(BlurCopy, HalvedAndReenlargedWithWrap) {
  std::vector<uint8_t> rgb = greyRgb({0, 40, 80, 120, 0, 40, 80, 120});
  RgbImage image{4, 2, rgb.data()};
  std::vector<uint8_t> out(rgb.size());
  blurCopy(image, 1, out.data());
  EXPECT_EQ(channel0(out), (std::vector<int>{20, 60, 100, 60, 20, 60, 100, 60}));
}

// Means truncate ((1 + 2 + 2 + 2) >> 2 = 1) and the bilinear weights run in 8.8: the second
// row sits a quarter of the way (j = 2: steps of 64) between reduced rows 0 and 1, so on an
// 8 x 8 picture of 0 above and 255 below row 4 the copy holds 0, 63, 127, 191, then the wrap.
TEST(BlurCopy, QuarterStepsAndTruncatedMeans) {
  std::vector<int> values(64);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) values[y * 8 + x] = y < 4 ? 0 : 255;
  std::vector<uint8_t> rgb = greyRgb(values);
  RgbImage image{8, 8, rgb.data()};
  std::vector<uint8_t> out(rgb.size());
  blurCopy(image, 2, out.data());
  std::vector<int> column;
  for (int y = 0; y < 8; y++) column.push_back(out[(y * 8 + 3) * 3]);
  EXPECT_EQ(column, (std::vector<int>{0, 63, 127, 191, 255, 191, 127, 63}));

  std::vector<uint8_t> small = greyRgb({1, 2, 2, 2});
  RgbImage two{2, 2, small.data()};
  std::vector<uint8_t> reduced(small.size());
  blurCopy(two, 1, reduced.data());
  EXPECT_EQ(channel0(reduced), (std::vector<int>{1, 1, 1, 1}));
}

TEST(BlurCopy, FlatPictureStaysFlatAndTinyPicturesAreSafe) {
  for (int size : {1, 2, 3, 5, 8}) {
    std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
      rgb[i] = 10;
      rgb[i + 1] = 200;
      rgb[i + 2] = 77;
    }
    RgbImage image{size, size, rgb.data()};
    std::vector<uint8_t> out(rgb.size());
    for (int j = 1; j <= 3; j++) {
      blurCopy(image, j, out.data());
      EXPECT_EQ(out, rgb) << "size " << size << " copy " << j;
    }
  }
}

TEST(PaletteMapping, ExactColoursMapToTheirEntryAndDitherKeepsTheMean) {
  uint8_t red[3] = {0, 255, 0}, green[3] = {0, 255, 0}, blue[3] = {0, 255, 255};
  PaletteMapper* mapper = createPaletteMapper(red, green, blue, 3);
  EXPECT_EQ(nearestPaletteIndex(mapper, 0, 0, 0), 0);
  EXPECT_EQ(nearestPaletteIndex(mapper, 255, 255, 255), 1);
  EXPECT_EQ(nearestPaletteIndex(mapper, 0, 0, 255), 2);
  // Mid grey between black and white dithers to about half of each.
  std::vector<uint8_t> grey(32 * 32 * 3, 128);
  RgbImage image{32, 32, grey.data()};
  std::vector<uint8_t> out(32 * 32 * 2, 0xEE);
  mapFloydSteinberg(mapper, image, out.data(), 2, 0);
  int white = 0;
  for (int i = 0; i < 32 * 32; i++) {
    ASSERT_EQ(out[2 * i + 1], 0xEE) << "stride gap written";
    ASSERT_TRUE(out[2 * i] == 0 || out[2 * i] == 1) << i;
    white += out[2 * i];
  }
  EXPECT_NEAR(white, 512, 20);
  destroyPaletteMapper(mapper);
}

TEST(PaletteMapping, FlipRowsWritesLastRowFirst) {
  uint8_t red[2] = {0, 255}, green[2] = {0, 255}, blue[2] = {0, 255};
  PaletteMapper* mapper = createPaletteMapper(red, green, blue, 2);
  std::vector<uint8_t> rgb = greyRgb({0, 0, 255, 255});  // 2 x 2: black row, white row
  RgbImage image{2, 2, rgb.data()};
  uint8_t out[4];
  mapFloydSteinberg(mapper, image, out, 1, 1);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{1, 1, 0, 0}));
  destroyPaletteMapper(mapper);
}
}  // namespace

namespace {
// The cache fills whole boxes of cells from a pruned candidate list; every cell must get the
// entry an exhaustive search finds, for palettes of various shapes.
TEST(PaletteMapping, BoxFillAgreesWithExhaustiveSearch) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  for (int round = 0; round < 4; round++) {
    int count = round == 0 ? 1 : round == 1 ? 7 : 256;
    uint8_t red[256], green[256], blue[256];
    for (int i = 0; i < count; i++) {
      red[i] = static_cast<uint8_t>(round == 3 ? (i & 7) * 36 : next());
      green[i] = static_cast<uint8_t>(round == 3 ? (i >> 3 & 7) * 36 : next());
      blue[i] = static_cast<uint8_t>(round == 3 ? (i >> 6) * 85 : next());
    }
    if (count == 256 && round == 2) red[200] = red[100], green[200] = green[100], blue[200] = blue[100];  // a tie
    PaletteMapper* mapper = createPaletteMapper(red, green, blue, count);
    for (int r = 0; r < 256; r += 8)
      for (int g = 0; g < 256; g += 4)
        for (int b = 0; b < 256; b += 8)
          ASSERT_EQ(nearestPaletteIndex(mapper, r, g, b), nearestPaletteIndexExhaustive(mapper, r, g, b))
              << "round " << round << " colour " << r << "," << g << "," << b;
    destroyPaletteMapper(mapper);
  }
}
}  // namespace
