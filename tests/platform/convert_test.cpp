// Pixel converters and the mode filter.
#include <cstring>
#include <random>
#include <vector>

#include "platform/video.h"
#include "test_util.h"

namespace {
// The seed makes each run see the same pixels. The top byte is random too, so the packing
// converters must ignore it, while the copy keeps it.
std::vector<uint32_t> randomPixels(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> p(n);
  for (auto& v : p) v = rng();
  return p;
}

// Builds a format from a depth and the three channel masks, with the last two fields fixed at 1
// and 0.
PixelFormat format(int bpp, uint32_t r, uint32_t g, uint32_t b) { return PixelFormat{bpp, r, g, b, 1, 0}; }
}  // namespace

// Each table maps an 8-bit value to the mask's bits, keeping the value's top bits. With the 5-bit
// red mask 0x7C00, 8 (top five bits 00001) gives 0x0400, and 7 gives 0.
TEST(ChannelTable, Red555AndOthers) {
  uint32_t table[256];
  buildChannelTable(0x7C00, table);
  EXPECT_EQ(table[255], 0x7C00u);
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[8], 0x0400u);
  EXPECT_EQ(table[7], 0u);
  buildChannelTable(0x07E0, table);
  EXPECT_EQ(table[255], 0x07E0u);
  // The 6-bit green mask keeps one more bit, so 4 becomes 1 at bit 5, which is 0x0020.
  EXPECT_EQ(table[4], 0x0020u);
  buildChannelTable(0xFF0000, table);
  EXPECT_EQ(table[0x12], 0x120000u);
  buildChannelTable(0x0000FF, table);
  EXPECT_EQ(table[200], 200u);
}

TEST(Convert16, DirectMatchesFormulaAndScalarTwin) {
  // Odd pixel counts exercise the remainder after the eight-pixel steps.
  for (int n : {1, 3, 4, 7, 8, 9, 16, 33, 640}) {
    auto src = randomPixels(n, 7 + n);
    // The third argument counts output bytes, two per pixel. The extra 0xBEEF element catches a
    // write past the end.
    std::vector<uint16_t> simd(n + 1, 0xBEEF), scalar(n + 1, 0xBEEF);
    convert16Direct(simd.data(), src.data(), n * 2);
    convert16DirectScalar(scalar.data(), src.data(), n * 2);
    EXPECT_EQ(simd, scalar) << n;
    EXPECT_EQ(simd[n], 0xBEEF) << "wrote past the count";
    for (int i = 0; i < n; i++) {
      uint32_t p = src[i];
      uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      ASSERT_EQ(simd[i], ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
  }
}

// The table path must agree with the direct 565 path on random pixels. For 555, full red and white
// come out as 0x7C00 and 0x7FFF.
TEST(Convert16, TablesGiveTheDirectResultFor565) {
  buildChannelTables(format(16, 0xF800, 0x07E0, 0x001F));
  auto src = randomPixels(100, 3);
  std::vector<uint16_t> a(100), b(100);
  convert16Table(a.data(), src.data(), 200);
  convert16DirectScalar(b.data(), src.data(), 200);
  EXPECT_EQ(a, b);
  buildChannelTables(format(16, 0x7C00, 0x03E0, 0x001F));
  uint32_t red = 0x00FF0000, white = 0x00FFFFFF;
  uint16_t out[2];
  uint32_t px[2] = {red, white};
  convert16Table(out, px, 4);
  EXPECT_EQ(out[0], 0x7C00);
  EXPECT_EQ(out[1], 0x7FFF);
}

TEST(Convert24, DirectPacksBlueGreenRed) {
  for (int n : {1, 5, 8, 9, 17, 64}) {
    auto src = randomPixels(n, 11 + n);
    std::vector<unsigned char> out(n * 3 + 1, 0xAA), table(n * 3 + 1, 0xAA);
    // Each pixel takes three output bytes in the order blue, green, red, and the spare byte stays
    // 0xAA.
    convert24Direct(out.data(), src.data(), n * 3);
    EXPECT_EQ(out[n * 3], 0xAA);
    for (int i = 0; i < n; i++) {
      ASSERT_EQ(out[i * 3], src[i] & 255);
      ASSERT_EQ(out[i * 3 + 1], (src[i] >> 8) & 255);
      ASSERT_EQ(out[i * 3 + 2], (src[i] >> 16) & 255);
    }
    // Masks in the standard order make the table path match the direct packing.
    buildChannelTables(format(24, 0xFF0000, 0x00FF00, 0x0000FF));
    convert24Table(table.data(), src.data(), n * 3);
    EXPECT_EQ(out, table);
  }
}

TEST(Convert32, CopyAndSwappedMasks) {
  auto src = randomPixels(20, 5);
  std::vector<uint32_t> out(20);
  convert32Copy(out.data(), src.data(), 80);
  EXPECT_EQ(out, src);
  // Swapping the red and blue masks moves the low byte up and the high byte down, so 0x112233
  // becomes 0x332211.
  buildChannelTables(format(32, 0x0000FF, 0x00FF00, 0xFF0000));
  uint32_t px = 0x00112233;
  uint32_t o = 0;
  convert32Table(&o, &px, 4);
  EXPECT_EQ(o, 0x00332211u);
}

// In these cases the second argument chooses between direct and table for 565: 5 gives direct and
// 6 gives table. 555 with 5 takes the table, masks outside the standard order take the table, and
// 8-bit has no converter.
TEST(ChooseConverter, ByDepthMasksAndProcessor) {
  struct Case {
    PixelFormat f;
    int family;
    ConvertRow expected;
  } cases[] = {
      {format(16, 0xF800, 0x07E0, 0x001F), 5, convert16Direct},
      {format(16, 0xF800, 0x07E0, 0x001F), 6, convert16Table},
      {format(16, 0x7C00, 0x03E0, 0x001F), 5, convert16Table},
      {format(24, 0xFF0000, 0xFF00, 0xFF), 6, convert24Direct},
      {format(24, 0xFF, 0xFF00, 0xFF0000), 6, convert24Table},
      {format(32, 0xFF0000, 0xFF00, 0xFF), 15, convert32Copy},
      {format(32, 0xFF, 0xFF00, 0xFF0000), 6, convert32Table},
      {format(8, 0, 0, 0), 6, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseConverter(c.f, c.family, true), c.expected) << c.f.bitsPerPixel;
  // With the third argument false, even the standard 32-bit masks get the table rather than the
  // copy.
  EXPECT_EQ(chooseConverter(format(32, 0xFF0000, 0xFF00, 0xFF), 6, false), convert32Table);
}

TEST(ClassifyMode, FiltersAndFlags) {
  auto offer = [](int w, int h, PixelFormat f, int pitch) {
    OfferedMode m{};
    m.hasSize = m.hasFormat = 1;
    m.width = w;
    m.height = h;
    m.format = f;
    m.pitch = pitch;
    return m;
  };
  VideoMode mode{};
  PixelFormat palette = format(8, 0, 0, 0);
  palette.paletteIndexed = 1;
  // These are refused: a palette-indexed 8-bit mode, a 360x270 mode and an offer without a size.
  EXPECT_EQ(classifyMode(offer(320, 200, palette, 0), true, &mode), 0);
  EXPECT_EQ(classifyMode(offer(360, 270, format(32, 0xFF0000, 0xFF00, 0xFF), 0), true, &mode), 0);
  OfferedMode noSize = offer(640, 480, format(32, 0xFF0000, 0xFF00, 0xFF), 0);
  noSize.hasSize = 0;
  EXPECT_EQ(classifyMode(noSize, true, &mode), 0);

  // The direct flag marks 565 and the standard 24- and 32-bit masks when mmx is true. The slow
  // flag marks a pitch other than width times bytes (4096 rather than 2560), 24-bit without mmx,
  // and swapped masks. A 555 mode gets neither flag, and pitch 0 adds no slow flag.
  struct Case {
    OfferedMode m;
    bool mmx;
    int flags;
  } cases[] = {
      {offer(640, 480, format(16, 0x7C00, 0x03E0, 0x001F), 0), true, 0},
      {offer(640, 480, format(16, 0xF800, 0x07E0, 0x001F), 1280), true, VM_DIRECT_FORMAT},
      {offer(640, 480, format(32, 0xFF0000, 0xFF00, 0xFF), 2560), true, VM_DIRECT_FORMAT},
      {offer(640, 480, format(32, 0xFF0000, 0xFF00, 0xFF), 4096), true, VM_DIRECT_FORMAT | VM_SLOW_FORMAT},
      {offer(640, 480, format(24, 0xFF0000, 0xFF00, 0xFF), 0), true, VM_DIRECT_FORMAT},
      {offer(640, 480, format(24, 0xFF0000, 0xFF00, 0xFF), 0), false, VM_SLOW_FORMAT},
      {offer(640, 480, format(24, 0xFF, 0xFF00, 0xFF0000), 0), true, VM_SLOW_FORMAT},
  };
  for (const Case& c : cases) {
    // Each accepted mode keeps the offer's width and depth.
    ASSERT_EQ(classifyMode(c.m, c.mmx, &mode), 1);
    EXPECT_EQ(mode.flags, c.flags) << c.m.format.bitsPerPixel << " pitch " << c.m.pitch;
    EXPECT_EQ(mode.width, 640);
    EXPECT_EQ(mode.bitsPerPixel, c.m.format.bitsPerPixel);
  }
}
