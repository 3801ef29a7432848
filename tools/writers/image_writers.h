// Writers of the picture files the engine reads: 8-bit BMP, palette files and JPEG (through
// libjpeg's compressor). Shared by the show builder and the tests.
#pragma once
#include <cstdint>
#include <vector>

// An 8-bit BMP of width x height indices (rows top first in pixels, written bottom row first
// with rows padded to 4 bytes). palette: paletteEntries entries of blue, green, red, 0.
// colourField is written as the colours-used field: 0 (meaning 256, then 256 entries are
// written) or the entry count.
void writeBmp8(std::vector<unsigned char>& out, int width, int height, const uint8_t* pixels, const uint8_t* palette,
               int paletteEntries, bool colourFieldZero = false);

// A palette file: three 256-byte planes, red, green, blue.
void writePaletteFile(std::vector<unsigned char>& out, const uint8_t* red, const uint8_t* green, const uint8_t* blue);

// A JPEG of width x height pixels with components 1 (grey) or 3 (RGB), rows top first.
void writeJpeg(std::vector<unsigned char>& out, int width, int height, int components, const uint8_t* pixels,
               int quality = 90, bool progressive = false);
