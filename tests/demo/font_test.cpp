/*
 * Checks the built-in 4 x 5 bitmap font at three levels: the raw image bytes against a glyph list
 * kept as text, the loaded font structure, and text drawn into pixel frames. The image holds a
 * 20-byte name, a header byte, a 5-byte tag, a format byte, glyph width and height (offsets 20 to
 * 28), then 256 glyphs of 20 bytes each from offset 29. FontTest loads that image through an
 * in-memory stream before each case and releases it afterwards, so drawing tests can use the
 * loaded font directly. The last test covers the shared text buffer of the number helpers.
 */
#include "demo/font.h"

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "test_util.h"

namespace {
// The glyph list of the built-in font as published with it: code and five hexadecimal rows.
const char kGlyphList[] = R"(
- 24: 4E444, 25: 444E4, 26: 02F20, 27: 04F40, 33: 44404, 34: AA000, 35: 5F5F5, 36: 7C65E, 37: 09249, 38: 696B7, 39: 24000, 40: 48884
- 41: 21112, 42: 96F69, 43: 04E40, 44: 00048, 45: 00F00, 46: 00004, 47: 01248, 48: 69996, 49: 26222, 50: E124F, 51: E161E, 52: 8AF22
- 53: F8E1E, 54: 78E96, 55: F1248, 56: 69696, 57: 6971E, 58: 04040, 59: 02024, 60: 24842, 61: 0F0F0, 62: 42124, 63: E1604, 64: 69B87
- 65: 69F99, 66: E9E9E, 67: 78887, 68: E999E, 69: F8E8F, 70: F8E88, 71: 78B96, 72: 99F99, 73: 44444, 74: 11152, 75: 9ACA9, 76: 8888F
- 77: 9F999, 78: DDBBB, 79: 69996, 80: E9E88, 81: 699B7, 82: E9EA9, 83: 7861E, 84: F4444, 85: 99996, 86: 999A4, 87: 999F9, 88: 99699
- 89: AA444, 90: F124F, 91: 64446, 92: 08421, 93: 62226, 94: 4A000, 95: 0000F, 96: 42000, 97: 69F99, 98: E9E9E, 99: 78887, 100: E999E
- 101: F8E8F, 102: F8E88, 103: 78B96, 104: 99F99, 105: 44444, 106: 11152, 107: 9ACA9, 108: 8888F, 109: 9F999, 110: 9DB99, 111: 69996, 112: E9E88
- 113: 699B7, 114: E9EA9, 115: 7861E, 116: F4444, 117: 99996, 118: 999A4, 119: 999F9, 120: 99699, 121: AA444, 122: F124F, 123: 64C46, 124: 44044
- 125: 62326, 126: 5A000, 127: 04AE0, 128: 6862C, 129: 90996, 132: 969F9, 139: A0444, 142: 969F9, 148: 96996, 153: 96996, 154: 90996, 155: 27872
- 168: 20687, 173: 40444, 174: 05A50, 175: 0A5A0, 176: A5A5A, 177: BD6B5, 178: AF5FA, 179: 44444, 180: 44C44, 182: 55D55, 183: 00F55, 191: 00C44
- 192: 44700, 193: 44F00, 197: 44F44, 215: 55F55, 217: 44C00, 218: 00744, 219: FFFFF, 220: 00FFF, 221: CCCCC, 222: 33333, 223: FFF00, 225: E9A9A
- 226: F9888, 228: F949F, 230: 5574C, 234: 69F96, 236: 06D60, 239: 69999, 240: F0F0F, 241: 4E40E, 242: 4240F, 243: 2420F, 244: 4A888, 245: 11152
- 246: 40E04, 247: 5A05A, 248: 4A400, 249: 00400, 250: 00200, 251: 32A62, 252: CAA00, 253: 61270, 254: 06660
)";

// Each regex match gives a decimal code and five hex digits, one digit per row of four pixels; a
// code listed twice keeps its last value.
std::map<int, unsigned> publishedGlyphs() {
  std::map<int, unsigned> glyphs;
  std::regex item("(\\d+): ([0-9A-F]{5})");
  std::string text = kGlyphList;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), item); it != std::sregex_iterator(); ++it)
    glyphs[std::stoi((*it)[1])] = std::stoul((*it)[2], nullptr, 16);
  return glyphs;
}

class FontTest : public testing::Test {
 protected:
  // ASSERT inside SetUp ends the test before its body when loadFont does not return 1.
  void SetUp() override {
    mbinfile stream;
    stream.openBlock(const_cast<uint8_t*>(builtinFontImage()), FONT_IMAGE_SIZE, 0);
    ASSERT_EQ(loadFont(&stream, &font), 1);
    stream.close();
  }
  void TearDown() override { releaseFont(&font); }

  // Rows of the glyph as text, "#" for ink.
  std::string glyphText(int code) {
    std::string out;
    for (int k = 0; k < 5; ++k) {
      // Glyph bytes are stored row by row, four per row, so row k, column j is at k * 4 + j.
      for (int j = 0; j < 4; ++j) out += font.glyphs[code][k * 4 + j] ? '#' : '.';
      out += '\n';
    }
    return out;
  }

  BitmapFont font{};
};
}  // namespace

// Compares every one of the 256 glyph slots, not only the listed ones: codes absent from the list
// must be all zero.
TEST(FontImage, MatchesThePublishedGlyphList) {
  const uint8_t* image = builtinFontImage();
  EXPECT_EQ(std::memcmp(image, "small 4x5 BIG\0\0\0\0\0\0\0", 20), 0);
  EXPECT_EQ(image[20], 26);
  EXPECT_EQ(std::memcmp(image + 21, "WORLD", 5), 0);
  EXPECT_EQ(image[26], 1);
  EXPECT_EQ(image[27], 4);
  EXPECT_EQ(image[28], 5);
  std::map<int, unsigned> glyphs = publishedGlyphs();
  // 153 listed glyphs; the inked count below must match, so no unlisted glyph has ink.
  ASSERT_EQ(glyphs.size(), 153u);
  int inked = 0;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    unsigned rows = 0;
    bool ink = false;
    for (int i = 0; i < 20; ++i) {
      uint8_t b = image[29 + code * 20 + i];
      ASSERT_LE(b, 1);
      // Shifting each 0/1 byte in makes the first byte the most significant of 20 bits, the same
      // order as the five hex digits.
      rows = rows << 1 | b;
      ink |= b != 0;
    }
    inked += ink;
    auto it = glyphs.find(code);
    EXPECT_EQ(rows, it == glyphs.end() ? 0u : it->second);
  }
  EXPECT_EQ(inked, 153);
  // Lower-case letters repeat the capitals, except "n".
  for (int c = 'a'; c <= 'z'; ++c)
    if (c != 'n') {
      // Lower-case code c sits 32 codes above its capital, so c - 32 is the capital's slot.
      EXPECT_EQ(std::memcmp(image + 29 + c * 20, image + 29 + (c - 32) * 20, 20), 0) << char(c);
    }
  EXPECT_NE(std::memcmp(image + 29 + 'n' * 20, image + 29 + 'N' * 20, 20), 0);
}

TEST_F(FontTest, LoadsHeaderAndGlyphs) {
  EXPECT_STREQ(font.name, "small 4x5 BIG");
  EXPECT_EQ(font.headerByte, 26);
  EXPECT_EQ(std::memcmp(font.tag, "WORLD", 5), 0);
  EXPECT_EQ(font.formatByte, 1);
  EXPECT_EQ(font.glyphWidth, 4);
  EXPECT_EQ(font.glyphHeight, 5);
  EXPECT_EQ(glyphText('A'), ".##.\n#..#\n####\n#..#\n#..#\n");
  EXPECT_EQ(glyphText('.'), "....\n....\n....\n....\n.#..\n");
  EXPECT_EQ(glyphText(' '), "....\n....\n....\n....\n....\n");
}

TEST(FontLoad, ShortStreamFailsAndKeepsNothing) {
  std::vector<uint8_t> image(builtinFontImage(), builtinFontImage() + FONT_IMAGE_SIZE);
  // Lengths cover an empty stream, one byte short of the 29-byte header, the header alone, a
  // stream ending partway through the glyphs, and one byte short of the whole image.
  for (int length : {0, 28, 29, 29 + 20 * 100, FONT_IMAGE_SIZE - 1}) {
    SCOPED_TRACE(length);
    int32_t before = allocatedBytes.load();
    mbinfile stream;
    stream.openBlock(image.data(), length, 0);
    BitmapFont font{};
    EXPECT_EQ(loadFont(&stream, &font), 0);
    stream.close();
    // A failed load must leave no glyph pointer behind.
    for (uint8_t* g : font.glyphs) EXPECT_EQ(g, nullptr);
    // The byte count is only checked when allocations are being tracked.
    if (allocInterposed()) {
      EXPECT_EQ(allocatedBytes.load(), before);
    }
  }
  // With a complete stream, a zero glyph width alone must make loading fail.
  image[27] = 0;  // no glyph width
  mbinfile stream;
  stream.openBlock(image.data(), FONT_IMAGE_SIZE, 0);
  BitmapFont font{};
  EXPECT_EQ(loadFont(&stream, &font), 0);
}

TEST_F(FontTest, PauseLabelCoversItsColumns) {
  std::vector<uint32_t> pixels(640 * 20, 0);
  FrameBuffer frame{pixels.data(), 640, 20};
  drawText(frame, 610, 5, "PAUSE", 0xffffff, &font);
  int minX = 640, maxX = -1, minY = 20, maxY = -1;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 640; ++x)
      if (pixels[y * 640 + x]) {
        EXPECT_EQ(pixels[y * 640 + x], 0xffffffu);
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  EXPECT_EQ(minX, 610);
  // Five glyphs advance five columns each (four of ink, one gap), so the last starts at 630 and
  // ends at 633; rows 5 to 9 are the glyph height of 5.
  EXPECT_EQ(maxX, 633);
  EXPECT_EQ(minY, 5);
  EXPECT_EQ(maxY, 9);
}

TEST_F(FontTest, SpaceOnlyAdvancesAndEmptyPixelsStay) {
  std::vector<uint32_t> a(64 * 8, 0x123456), b(64 * 8, 0x123456);
  // A leading space draws nothing and moves the pen by the same five columns, so both frames must
  // match exactly.
  drawText(FrameBuffer{a.data(), 64, 8}, 0, 0, " A", 0xff0000, &font);
  drawText(FrameBuffer{b.data(), 64, 8}, 5, 0, "A", 0xff0000, &font);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[5], 0x123456u);  // column 0 of "A" row 0 is empty
  EXPECT_EQ(a[6], 0xff0000u);
}

TEST_F(FontTest, ClipsAtTheFrameEdges) {
  // Draw into a window of a larger picture and compare with the unclipped drawing there.
  const int W = 40, H = 30, border = 20;
  // The border of 20 on each side lets any case with offsets within 20 of the window draw
  // unclipped in big.
  const int BW = W + 2 * border, BH = H + 2 * border;
  struct Case {
    int x, y;
  } cases[] = {{-7, -3}, {30, 27}, {-20, 10}, {38, -4}, {35, 28}, {-1000000, 5}, {5, 1000000}, {2147483000, 0}};
  const char* text = "#@W[]";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    std::vector<uint32_t> big(BW * BH, 7);
    // Cases far outside are not drawn into big, so the window must stay all 7 after the clipped
    // draw.
    bool inRange = c.x > -100 && c.x < 100 && c.y > -100 && c.y < 100;
    if (inRange) drawText(FrameBuffer{big.data(), BW, BH}, c.x + border, c.y + border, text, 0xabcdef, &font);
    // The clipped frame sits in a block with guard words before and after.
    std::vector<uint32_t> block(W * H + 2 * 64, 7);
    drawText(FrameBuffer{block.data() + 64, W, H}, c.x, c.y, text, 0xabcdef, &font);
    // The 64 guard words on either side of the clipped frame must keep their 7, so no write lands
    // before or after it.
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(block[i], 7u);
      ASSERT_EQ(block[64 + W * H + i], 7u);
    }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ASSERT_EQ(block[64 + y * W + x], big[(y + border) * BW + x + border]);
  }
}

TEST(TextHelpers, ShareOneBuffer) {
  const char* a = intText(-42);
  EXPECT_STREQ(a, "-42");
  const char* b = floatText(3.14159);
  // Both helpers return the same buffer, so each call overwrites the text of the one before; copy
  // a result before the next call.
  EXPECT_EQ(a, b);
  EXPECT_STREQ(b, "3.14");
  // Two decimals: -0.005 comes out as "-0.01".
  EXPECT_STREQ(floatText(-0.005), "-0.01");
  EXPECT_STREQ(intText(2147483647), "2147483647");
}
