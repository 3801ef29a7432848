// The image readers behind loadImage, over any byte stream: the BMP and JPEG decoders, the
// blur-level builder and the Floyd-Steinberg mapper they share with the tools and tests.
#pragma once
#include <cstdint>

#include "scene/texture.h"

class binfile;

// Reads an 8-bit BMP from stream (positioned at its start). bottomUp: the buffer holds the
// last image row first. A wrong signature, depth or layout is fatal (code -7).
Texture* readBmp(binfile* stream, int bottomUp);

// Decodes a JPEG from stream. paletteStream, when not null, supplies a fixed 256-colour map
// (three 256-byte planes: red, green, blue) used without dithering. blurLevels: build a
// blur-level texture (colour images without a palette file only); madeBlurLevels, when not
// null, is set to 1 when it did so and to 0 otherwise. Any libjpeg error and an empty stream are
// fatal (code -7).
Texture* readJpeg(binfile* stream, binfile* paletteStream, int bottomUp, int blurLevels,
                  int* madeBlurLevels = nullptr);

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

// The height field from its two maps: colour holds 512 x 1024 0x00RRGGBB words, rows top
// first (as decoded); heights holds 512 x 1024 bytes, bottom row first. Level 0 is lit with
// the light vector and the ambient colour (0..255 scale), then the pyramid is built.
// Returns the HEIGHT_FIELD_BYTES array (spare texels zero).
uint32_t* buildHeightFieldFromMaps(const uint32_t* colour, const uint8_t* heights, const float light[3],
                                   const float ambient[3]);
// Lights level 0 in place (texels 0x00RRGGBB in, 0xHHRRGGBB out).
void lightHeightField(uint32_t* level0, const uint8_t* heights, const float light[3], const float ambient[3]);
// Builds levels 1 to 9 from level 0 and evens out level 9.
void buildHeightFieldLevels(uint32_t* field);
