// The bitmap text font and the few words the show writes over its picture.
#pragma once
#include <cstdint>

#include "core/binfile.h"
#include "demo/frame.h"

// Font file: name (20), a byte (26), a five-byte tag, a byte (1), glyph width, glyph height,
// then 256 glyphs of height rows of width bytes (1 ink, 0 empty), top row first.
struct BitmapFont {
  char name[20];
  uint8_t headerByte;
  char tag[5];
  uint8_t formatByte;
  uint8_t glyphWidth;
  uint8_t glyphHeight;
  uint8_t* glyphs[256];
};

extern BitmapFont demoFont;

constexpr int FONT_IMAGE_SIZE = 5149;
// The built-in image of "small 4x5 BIG", built from its glyph list on first use.
const uint8_t* builtinFontImage();

// Reads the header fields and the 256 glyphs. Returns 1, or 0 when the stream ends early or
// a glyph size is 0 (nothing is then kept).
int loadFont(binfile* stream, BitmapFont* font);
void releaseFont(BitmapFont* font);

// Writes colour at every ink pixel of the text's glyphs; each character advances the glyph
// width plus one. Pixels outside the frame are skipped.
void drawText(const FrameBuffer& frame, int x, int y, const char* text, uint32_t colour, const BitmapFont* font);

// "%.2f" and "%d" into one shared 80-byte buffer, valid until the next call of either.
const char* floatText(double value);
const char* intText(int value);
