/*
 * Checks the 8-bit BMP reader bmpFromBytes against files built in memory by writeBmp8 and against
 * sample files on disk. Generated index pictures and palettes are written, read back, and compared
 * row by row and byte by byte with the palette. The bottomUp argument sets the texture's row
 * order: nonzero keeps the file's bottom-first order, zero stores the top row first, and the tests
 * check both. Header fields are patched at their standard BITMAPINFOHEADER offsets so that each
 * unsupported layout must end in a fatal exit carrying one of three fixed messages.
 */
#include <cstdlib>
#include <cstring>

#include "image_test_util.h"

namespace {
// Row y, column x gets (i * 7 + y) % colours with i = y * width + x, so every value is a valid
// palette index and each row shifts the pattern by one. Example: width 8, colours 16, i = 9 gives
// (63 + 1) % 16 = 0. colours must be above zero.
std::vector<uint8_t> indexPicture(int width, int height, int colours) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>((i * 7 + i / width) % colours);
  return pixels;
}

// Each entry takes four bytes, the fourth zero as in the BMP colour table; entry i holds i, 255 -
// i and 3 * i truncated to 8 bits, so entry 100 is 100, 155, 44.
std::vector<uint8_t> paletteOf(int colours) {
  std::vector<uint8_t> palette(4 * colours);
  for (int i = 0; i < colours; i++) {
    palette[4 * i] = static_cast<uint8_t>(i);
    palette[4 * i + 1] = static_cast<uint8_t>(255 - i);
    palette[4 * i + 2] = static_cast<uint8_t>(i * 3);
    palette[4 * i + 3] = 0;
  }
  return palette;
}

struct RoundTrip {
  int width, height, colours;
  // Passed as writeBmp8's last argument; the test at the next TEST shows true leaves the
  // colour-count field at byte 46 zero.
  bool fieldZero;
  int bottomUp;
};

class BmpRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(BmpRoundTrip, RowsAndPaletteAsWritten) {
  RoundTrip c = GetParam();
  std::vector<uint8_t> pixels = indexPicture(c.width, c.height, c.colours);
  std::vector<uint8_t> palette = paletteOf(c.colours);
  std::vector<unsigned char> file;
  writeBmp8(file, c.width, c.height, pixels.data(), palette.data(), c.colours, c.fieldZero);
  Texture* t = bmpFromBytes(file, c.bottomUp);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, c.width);
  EXPECT_EQ(t->height, c.height);
  EXPECT_EQ(t->base, t->pixels);
  for (int y = 0; y < c.height; y++) {
    // With bottomUp set, image row y sits at texture row height - 1 - y; for height 4, image row 0
    // is texture row 3.
    int stored = c.bottomUp ? c.height - 1 - y : y;
    ASSERT_EQ(0, std::memcmp(t->pixels + stored * c.width, &pixels[y * c.width], c.width)) << "image row " << y;
  }
  EXPECT_EQ(0, std::memcmp(t->palette, palette.data(), palette.size()));
  // Palette bytes past the file's colours must be zero up to TEXTURE_PALETTE_BYTES; with 7 colours
  // that is every byte from 28 on.
  for (int i = 4 * c.colours; i < TEXTURE_PALETTE_BYTES; i++) ASSERT_EQ(t->palette[i], 0) << i;
  freeTexture(t);
}

// Widths 5 and 127 need row padding to a multiple of 4 bytes (8 and 128), 200 colours come with a
// zero colour field, 1 x 1 with one colour is the smallest case, and width 256 uses the full
// palette.
INSTANTIATE_TEST_SUITE_P(Layouts, BmpRoundTrip,
                         ::testing::Values(RoundTrip{8, 4, 16, false, 1}, RoundTrip{8, 4, 16, false, 0},
                                           RoundTrip{8, 3, 200, true, 1}, RoundTrip{5, 3, 7, false, 0},
                                           RoundTrip{5, 3, 7, false, 1}, RoundTrip{127, 2, 252, false, 0},
                                           RoundTrip{1, 1, 1, false, 0}, RoundTrip{256, 4, 256, false, 1}));

TEST(Bmp, ColourFieldZeroReadsWholePaletteAndPixelsAt1078) {
  std::vector<uint8_t> pixels = indexPicture(4, 2, 256);
  std::vector<uint8_t> palette = paletteOf(256);
  std::vector<unsigned char> file;
  writeBmp8(file, 4, 2, pixels.data(), palette.data(), 256, true);
  // The pixel offset is 14 + 40 header bytes plus 256 * 4 palette bytes, because a zero colour
  // count means a full 256-entry palette.
  ASSERT_EQ(file[10] | file[11] << 8, 1078);
  ASSERT_EQ(file[46], 0);
  Texture* t = bmpFromBytes(file, 0);
  EXPECT_EQ(0, std::memcmp(t->palette, palette.data(), 1024));
  EXPECT_EQ(0, std::memcmp(t->pixels, pixels.data(), 8));
  freeTexture(t);
}

TEST(Bmp, NegativeHeightHoldsTopRowFirst) {
  std::vector<uint8_t> pixels = indexPicture(5, 3, 9);
  std::vector<uint8_t> palette = paletteOf(9);
  std::vector<unsigned char> file;
  writeBmp8(file, 5, 3, pixels.data(), palette.data(), 9);
  // Store the rows top first and mark it with a negative height.
  std::vector<unsigned char> flipped(file.begin(), file.begin() + 54 + 36);
  // Pixels start at 54 + 9 * 4 = 90 and each 5-pixel row is stored in 8 bytes; for y = 0 this
  // copies bytes 106 to 114, the file's last stored row, which is the top image row.
  for (int y = 0; y < 3; y++)
    flipped.insert(flipped.end(), file.begin() + 90 + (2 - y) * 8, file.begin() + 90 + (3 - y) * 8);
  uint32_t negative = static_cast<uint32_t>(-3);
  // Height field at byte 22 gets -3 in two's complement; the reader must report height 3 and still
  // place rows by bottomUp.
  std::memcpy(&flipped[22], &negative, 4);
  for (int bottomUp = 0; bottomUp < 2; bottomUp++) {
    Texture* t = bmpFromBytes(flipped, bottomUp);
    EXPECT_EQ(t->height, 3);
    for (int y = 0; y < 3; y++)
      EXPECT_EQ(0, std::memcmp(t->pixels + (bottomUp ? 2 - y : y) * 5, &pixels[y * 5], 5)) << y;
    freeTexture(t);
  }
}

TEST(Bmp, ShortPixelDataReadsWhatIsThereAndZeroes) {
  std::vector<uint8_t> pixels(16 * 4, 9);
  std::vector<uint8_t> palette = paletteOf(16);
  std::vector<unsigned char> file;
  writeBmp8(file, 16, 4, pixels.data(), palette.data(), 16);
  // Rows of 16 need no padding, so 64 pixel bytes cut by 40 leave 24: the whole first stored row
  // and 8 bytes of the second.
  file.resize(file.size() - 40);  // the top two rows and half the next are missing
  Texture* t = bmpFromBytes(file, 1);
  // With bottomUp 1 texture rows follow the file's order, so indices 0 to 23 are read and index 24
  // onward must be zero.
  EXPECT_EQ(t->pixels[0], 9);
  EXPECT_EQ(t->pixels[16 + 7], 9);
  EXPECT_EQ(t->pixels[16 + 8], 0);
  EXPECT_EQ(t->pixels[16 * 3 + 15], 0);
  freeTexture(t);
}

struct Refusal {
  const char* what;
  int offset;     // byte to change, -1: cut the file to cutTo bytes
  int size;       // 1, 2 or 4
  // When offset is negative the file is truncated to this many bytes instead of patched.
  uint32_t value;
  const char* message;
};

const char* const UNKNOWN = "Unknown file type: no JPEG (.jpg), no BMP";
const char* const DEPTH = "Wrong color depth: BMP support restricted to 8 bit images";
const char* const UNUSUAL = "Unsupported, unusual BMP format";

class BmpRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(BmpRefusal, StopsWithLoaderMessage) {
  Refusal r = GetParam();
  std::vector<uint8_t> pixels = indexPicture(8, 2, 16);
  std::vector<uint8_t> palette = paletteOf(16);
  std::vector<unsigned char> file;
  writeBmp8(file, 8, 2, pixels.data(), palette.data(), 16);
  if (r.offset < 0) {
    file.resize(r.value);
  } else {
    // Writes value little-endian over size bytes; depth24 puts 24, 0 at bytes 28 and 29.
    for (int i = 0; i < r.size; i++) file[r.offset + i] = static_cast<unsigned char>(r.value >> (8 * i));
  }
  // freeTexture wraps the load so a call that wrongly returns does not leak; status 7 with the
  // prefixed message is expected every time.
  FatalOutcome outcome = fatalOutcome([&] { freeTexture(bmpFromBytes(file, 1)); });
  EXPECT_EQ(outcome.status, 7);
  EXPECT_EQ(outcome.message, std::string("ZYN terminated - ") + r.message);
}

// Offsets are the BMP header fields: 10 pixel offset, 18 width, 26 planes, 28 bit count, 30
// compression, 46 colour count. The "offset" case points pixel data 4 bytes past the 16-colour
// palette's end at 118; headerWithoutDepth cuts the file before the bit count and expects the
// depth message, shortHeader keeps it.
INSTANTIATE_TEST_SUITE_P(
    Headers, BmpRefusal,
    ::testing::Values(Refusal{"signature", 0, 2, 0x4142, UNKNOWN}, Refusal{"empty", -1, 0, 0, UNKNOWN},
                      Refusal{"depth24", 28, 2, 24, DEPTH}, Refusal{"depth4", 28, 2, 4, DEPTH},
                      Refusal{"depth1", 28, 2, 1, DEPTH}, Refusal{"offset", 10, 4, 54 + 64 + 4, UNUSUAL},
                      Refusal{"countWithoutPalette", 46, 4, 0, UNUSUAL}, Refusal{"planes", 26, 2, 2, UNUSUAL},
                      Refusal{"rle8", 30, 4, 1, UNUSUAL}, Refusal{"tooManyColours", 46, 4, 300, UNUSUAL},
                      Refusal{"zeroWidth", 18, 4, 0, UNUSUAL}, Refusal{"hugeWidth", 18, 4, 0x7FFFFFFF, UNUSUAL},
                      Refusal{"shortHeader", -1, 0, 40, UNUSUAL},
                      Refusal{"headerWithoutDepth", -1, 0, 28, DEPTH}));

// The real files: those within the 8-bit rules load, the others stop with one of the three
// messages, and none crashes.
TEST(BmpSamples, LoadOrStopWithMessage) {
  std::string dir = testdataDir("bmp");
  if (dir.empty()) GTEST_SKIP() << "no sample folder";
  // A width of 0 marks a refused file; a refused file with no message accepts any fatal message.
  struct Expect {
    const char* file;
    int width, height;  // 0: refused
    const char* message;
  } cases[] = {
      {"bmpsuite_pal8.bmp", 127, 64, nullptr},     {"bmpsuite_pal8-0.bmp", 127, 64, nullptr},
      {"bmpsuite_pal8w124.bmp", 124, 61, nullptr}, {"bmpsuite_pal8topdown.bmp", 127, 64, nullptr},
      {"go_bmp_8bpp.bmp", 96, 73, nullptr},        {"faerie2.bmp", 220, 193, nullptr},
      {"ijg_testimg.bmp", 227, 149, nullptr},      {"bmpsuite_pal8rle.bmp", 0, 0, UNUSUAL},
      {"bmpsuite_pal8v5.bmp", 0, 0, UNUSUAL},      {"bmpsuite_pal4.bmp", 0, 0, DEPTH},
      {"bmpsuite_pal1.bmp", 0, 0, DEPTH},          {"bmpsuite_rgb24.bmp", 0, 0, DEPTH},
      {"m_rifl.bmp", 0, 0, DEPTH},                 {"bmpsuite_pal8os2.bmp", 0, 0, nullptr},
  };
  for (const Expect& e : cases) {
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(readWholeFile(dir + "/" + e.file, bytes)) << e.file;
    for (int bottomUp = 0; bottomUp < 2; bottomUp++) {
      int width = -1, height = -1;
      // width and height are set only if the load returns, and a returning call is expected to
      // leave status -1.
      FatalOutcome outcome = fatalOutcome([&] {
        Texture* t = bmpFromBytes(bytes, bottomUp);
        width = t->width;
        height = t->height;
        freeTexture(t);
      });
      if (e.width) {
        EXPECT_EQ(outcome.status, -1) << e.file;
        EXPECT_EQ(width, e.width) << e.file;
        EXPECT_EQ(height, e.height) << e.file;
      } else {
        EXPECT_EQ(outcome.status, 7) << e.file;
        if (e.message) {
          EXPECT_EQ(outcome.message, std::string("ZYN terminated - ") + e.message) << e.file;
        }
      }
    }
  }
}

// The odd-width sample read top row first against the same picture read bottom row first.
TEST(BmpSamples, OddWidthRowOrdersAgree) {
  std::string dir = testdataDir("bmp");
  if (dir.empty()) GTEST_SKIP() << "no sample folder";
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(readWholeFile(dir + "/ijg_testimg.bmp", bytes));
  Texture* top = bmpFromBytes(bytes, 0);
  Texture* bottom = bmpFromBytes(bytes, 1);
  int w = top->width, h = top->height;
  // Texture rows read top first must equal those read bottom first in reverse order.
  for (int y = 0; y < h; y++) ASSERT_EQ(0, std::memcmp(top->pixels + y * w, bottom->pixels + (h - 1 - y) * w, w)) << y;
  // The file's first stored row (the bottom image row) starts right after the palette.
  EXPECT_EQ(0, std::memcmp(bottom->pixels, bytes.data() + 1078, w));
  // Stored rows are padded to a multiple of 4 bytes: width 227 gives a stride of (227 + 3) & ~3 =
  // 228.
  EXPECT_EQ(0, std::memcmp(bottom->pixels + w, bytes.data() + 1078 + ((w + 3) & ~3), w));
  freeTexture(top);
  freeTexture(bottom);
}
}  // namespace
