/*
 * Reads a font from a stream into 256 separately allocated glyphs, frees them again, draws text by
 * writing one colour at each ink byte, and formats numbers into a static buffer. drawText relies
 * on loadFont having set the width, height and glyph pointers. A null glyph is skipped, so a
 * released font draws nothing.
 */
#include "demo/font.h"

#include <cstdio>
#include <cstdlib>

BitmapFont demoFont;

namespace {
char textBuffer[80];

bool readAll(binfile* stream, void* buffer, int count) { return stream->read(buffer, count) == count; }
}  // namespace

int loadFont(binfile* stream, BitmapFont* font) {
  // The glyphs are nulled first, so a failed header read leaves nothing for releaseFont to free.
  for (uint8_t*& glyph : font->glyphs) glyph = nullptr;
  if (!readAll(stream, font->name, 20) || !readAll(stream, &font->headerByte, 1) || !readAll(stream, font->tag, 5) ||
      !readAll(stream, &font->formatByte, 1) || !readAll(stream, &font->glyphWidth, 1) ||
      !readAll(stream, &font->glyphHeight, 1))
    return 0;
  int glyphSize = font->glyphWidth * font->glyphHeight;
  if (glyphSize == 0) return 0;
  for (uint8_t*& glyph : font->glyphs) {
    glyph = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(glyphSize)));
    if (!readAll(stream, glyph, glyphSize)) {
      // The glyphs after the failed one are still null from the first loop, so freeing them does
      // nothing.
      releaseFont(font);
      return 0;
    }
  }
  return 1;
}

void releaseFont(BitmapFont* font) {
  for (uint8_t*& glyph : font->glyphs) {
    std::free(glyph);
    glyph = nullptr;
  }
}

void drawText(const FrameBuffer& frame, int x, int y, const char* text, uint32_t colour, const BitmapFont* font) {
  const int w = font->glyphWidth;
  const int h = font->glyphHeight;
  for (int64_t i = 0; text[i]; ++i) {
    const uint8_t* glyph = font->glyphs[static_cast<unsigned char>(text[i])];
    if (!glyph) continue;
    // With width 4, character i starts at x + 5 * i, which leaves one blank column between glyphs.
    const int64_t left = x + i * (w + 1);
    for (int k = 0; k < h; ++k) {
      const int64_t row = static_cast<int64_t>(y) + k;
      if (row < 0 || row >= frame.height) continue;
      uint32_t* line = frame.pixels + row * frame.width;
      for (int j = 0; j < w; ++j) {
        const int64_t column = left + j;
        if (glyph[k * w + j] == 1 && column >= 0 && column < frame.width) line[column] = colour;
      }
    }
  }
}

const char* floatText(double value) {
  std::snprintf(textBuffer, sizeof textBuffer, "%.2f", value);
  return textBuffer;
}

const char* intText(int value) {
  std::snprintf(textBuffer, sizeof textBuffer, "%d", value);
  return textBuffer;
}
