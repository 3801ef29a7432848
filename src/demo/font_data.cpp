// The built-in font "small 4x5 BIG": the inked glyphs as code and five hexadecimal rows (top
// row first; bit 8 of a row is its leftmost pixel). Codes not listed are empty.
#include <cstring>

#include "demo/font.h"

namespace {
// A character code and its five 4-bit rows packed into 20 bits, with the top row in the highest
// four bits.
struct GlyphRows {
  int code;
  unsigned rows;
};

constexpr GlyphRows inkedGlyphs[] = {
    {24, 0x4E444}, {25, 0x444E4}, {26, 0x02F20}, {27, 0x04F40}, {33, 0x44404}, {34, 0xAA000},
    {35, 0x5F5F5}, {36, 0x7C65E}, {37, 0x09249}, {38, 0x696B7}, {39, 0x24000}, {40, 0x48884},
    {41, 0x21112}, {42, 0x96F69}, {43, 0x04E40}, {44, 0x00048}, {45, 0x00F00}, {46, 0x00004},
    {47, 0x01248}, {48, 0x69996}, {49, 0x26222}, {50, 0xE124F}, {51, 0xE161E}, {52, 0x8AF22},
    {53, 0xF8E1E}, {54, 0x78E96}, {55, 0xF1248}, {56, 0x69696}, {57, 0x6971E}, {58, 0x04040},
    {59, 0x02024}, {60, 0x24842}, {61, 0x0F0F0}, {62, 0x42124}, {63, 0xE1604}, {64, 0x69B87},
    {65, 0x69F99}, {66, 0xE9E9E}, {67, 0x78887}, {68, 0xE999E}, {69, 0xF8E8F}, {70, 0xF8E88},
    {71, 0x78B96}, {72, 0x99F99}, {73, 0x44444}, {74, 0x11152}, {75, 0x9ACA9}, {76, 0x8888F},
    {77, 0x9F999}, {78, 0xDDBBB}, {79, 0x69996}, {80, 0xE9E88}, {81, 0x699B7}, {82, 0xE9EA9},
    {83, 0x7861E}, {84, 0xF4444}, {85, 0x99996}, {86, 0x999A4}, {87, 0x999F9}, {88, 0x99699},
    {89, 0xAA444}, {90, 0xF124F}, {91, 0x64446}, {92, 0x08421}, {93, 0x62226}, {94, 0x4A000},
    {95, 0x0000F}, {96, 0x42000}, {97, 0x69F99}, {98, 0xE9E9E}, {99, 0x78887}, {100, 0xE999E},
    {101, 0xF8E8F}, {102, 0xF8E88}, {103, 0x78B96}, {104, 0x99F99}, {105, 0x44444}, {106, 0x11152},
    {107, 0x9ACA9}, {108, 0x8888F}, {109, 0x9F999}, {110, 0x9DB99}, {111, 0x69996}, {112, 0xE9E88},
    {113, 0x699B7}, {114, 0xE9EA9}, {115, 0x7861E}, {116, 0xF4444}, {117, 0x99996}, {118, 0x999A4},
    {119, 0x999F9}, {120, 0x99699}, {121, 0xAA444}, {122, 0xF124F}, {123, 0x64C46}, {124, 0x44044},
    {125, 0x62326}, {126, 0x5A000}, {127, 0x04AE0}, {128, 0x6862C}, {129, 0x90996}, {132, 0x969F9},
    {139, 0xA0444}, {142, 0x969F9}, {148, 0x96996}, {153, 0x96996}, {154, 0x90996}, {155, 0x27872},
    {168, 0x20687}, {173, 0x40444}, {174, 0x05A50}, {175, 0x0A5A0}, {176, 0xA5A5A}, {177, 0xBD6B5},
    {178, 0xAF5FA}, {179, 0x44444}, {180, 0x44C44}, {182, 0x55D55}, {183, 0x00F55}, {191, 0x00C44},
    {192, 0x44700}, {193, 0x44F00}, {197, 0x44F44}, {215, 0x55F55}, {217, 0x44C00}, {218, 0x00744},
    {219, 0xFFFFF}, {220, 0x00FFF}, {221, 0xCCCCC}, {222, 0x33333}, {223, 0xFFF00}, {225, 0xE9A9A},
    {226, 0xF9888}, {228, 0xF949F}, {230, 0x5574C}, {234, 0x69F96}, {236, 0x06D60}, {239, 0x69999},
    {240, 0xF0F0F}, {241, 0x4E40E}, {242, 0x4240F}, {243, 0x2420F}, {244, 0x4A888}, {245, 0x11152},
    {246, 0x40E04}, {247, 0x5A05A}, {248, 0x4A400}, {249, 0x00400}, {250, 0x00200}, {251, 0x32A62},
    {252, 0xCAA00}, {253, 0x61270}, {254, 0x06660},
};
// Adding or dropping an entry without updating the count stops the build.
static_assert(sizeof inkedGlyphs / sizeof inkedGlyphs[0] == 153, "153 glyphs have ink");

constexpr int GLYPH_WIDTH = 4;
constexpr int GLYPH_HEIGHT = 5;
// This is the header loadFont reads: 20 name bytes, one byte, a five-byte tag, the format byte,
// width and height, 29 bytes in all.
constexpr int HEADER_SIZE = 29;
// 29 + 256 * 4 * 5 = 5149.
static_assert(HEADER_SIZE + 256 * GLYPH_WIDTH * GLYPH_HEIGHT == FONT_IMAGE_SIZE, "font image size");

uint8_t image[FONT_IMAGE_SIZE];
// Set by buildImage, so the image is built only on the first builtinFontImage call.
bool built = false;

void buildImage() {
  // Zeroing pads the 13-character name to 20 bytes and leaves every unlisted glyph all 0, which
  // drawText draws as empty.
  std::memset(image, 0, sizeof image);
  std::memcpy(image, "small 4x5 BIG", 13);
  image[20] = 26;
  std::memcpy(image + 21, "WORLD", 5);
  image[26] = 1;
  image[27] = GLYPH_WIDTH;
  image[28] = GLYPH_HEIGHT;
  for (const GlyphRows& g : inkedGlyphs) {
    // Glyphs sit back to back after the header, 20 bytes each; code 65 starts at 29 + 65 * 20 =
    // 1329.
    uint8_t* glyph = image + HEADER_SIZE + g.code * GLYPH_WIDTH * GLYPH_HEIGHT;
    for (int row = 0; row < GLYPH_HEIGHT; ++row) {
      // Row 0 takes bits 16 to 19 and row 4 takes bits 0 to 3.
      unsigned bits = (g.rows >> (4 * (GLYPH_HEIGHT - 1 - row))) & 15;
      // Column 0 takes the row's bit 3 and column 3 its bit 0. Each pixel byte becomes 1 (ink) or
      // 0 (empty), the values of the font file's glyph format.
      for (int column = 0; column < GLYPH_WIDTH; ++column)
        glyph[row * GLYPH_WIDTH + column] = (bits >> (GLYPH_WIDTH - 1 - column)) & 1;
    }
  }
  built = true;
}
}  // namespace

// The pointer is into static storage of FONT_IMAGE_SIZE bytes, laid out in the order loadFont
// reads.
const uint8_t* builtinFontImage() {
  if (!built) buildImage();
  return image;
}
