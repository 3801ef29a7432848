// The image readers behind loadImage, over any byte stream: the BMP and JPEG decoders, the
// blur-level builder and the Floyd-Steinberg mapper they share with the tools and tests.
#pragma once
#include <cstdint>

#include "scene/texture.h"

class binfile;

// Reads an 8-bit BMP from stream (positioned at its start). bottomUp: the buffer holds the
// last image row first. A wrong signature, depth or layout is fatal (code -7), the message
// ending with name in brackets when one is given.
Texture* readBmp(binfile* stream, int bottomUp, const char* name = nullptr);

// Decodes a JPEG from stream. paletteStream, when not null, supplies a fixed 256-colour map
// (three 256-byte planes: red, green, blue) used without dithering. blurLevels: build a
// blur-level texture (colour images without a palette file only); madeBlurLevels, when not
// null, is set to 1 when it did so and to 0 otherwise. Any libjpeg error and an empty stream are
// fatal (code -7), the message ending with name in brackets when one is given.
Texture* readJpeg(binfile* stream, binfile* paletteStream, int bottomUp, int blurLevels,
                  int* madeBlurLevels = nullptr, const char* name = nullptr);

// Decodes a JPEG from stream into 0x00RRGGBB words (rows as decoded, top first) with the
// float inverse DCT and no quantisation. Returns a malloc'd array and sets width and height.
uint32_t* readJpegRgb(binfile* stream, int* width, int* height);

// A packed RGB picture (3 bytes per pixel, rows top first).
struct RgbImage {
  int width;
  int height;
  uint8_t* pixels;
};

// Copy j (1..3) of the blur levels: image reduced j times by 2 x 2 integer means and enlarged
// back to its size by 8.8 bilinear interpolation that wraps at the right and bottom edges.
// out holds width x height x 3 bytes.
void blurCopy(const RgbImage& image, int j, uint8_t* out);

// Maps an RGB picture onto a palette of count entries (palette rows: red, green, blue planes)
// with Floyd-Steinberg error diffusion, serpentine, rows top first. The index of pixel (x, y)
// goes to out[(y' * width + x) * stride], y' = y, or height - 1 - y when flipRows is set.
struct PaletteMapper;
PaletteMapper* createPaletteMapper(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int count);
void destroyPaletteMapper(PaletteMapper* mapper);
void mapFloydSteinberg(PaletteMapper* mapper, const RgbImage& image, uint8_t* out, int stride, int flipRows);
// Nearest palette entry to a colour (the centre of its 5-6-5 bit colour cell) through the
// mapper's cache, and the same answer by searching every entry.
int nearestPaletteIndex(PaletteMapper* mapper, int r, int g, int b);
int nearestPaletteIndexExhaustive(const PaletteMapper* mapper, int r, int g, int b);
