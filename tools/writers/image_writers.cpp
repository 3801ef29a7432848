/*
 * Serialises pictures into byte vectors appended to `out`: an 8-bit palette BMP built field by
 * field with the little-endian put helpers, a raw three-plane palette file, and a JPEG compressed
 * in memory by libjpeg and then copied onto the end of `out`. None of the writers clears `out`, so
 * a caller can build several images one after another in one buffer.
 */
#include "writers/image_writers.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "writers/file_util.h"

void writeBmp8(std::vector<unsigned char>& out, int width, int height, const uint8_t* pixels, const uint8_t* palette,
               int paletteEntries, bool colourFieldZero) {
  // With colourFieldZero, 256 palette slots are written whatever paletteEntries is, and slots past
  // paletteEntries are filled with zero bytes.
  int entries = colourFieldZero ? 256 : paletteEntries;
  // Rows round up to a multiple of 4 bytes: width 5 gives stride 8, and width 8 stays 8.
  int stride = (width + 3) & ~3;
  // 54 is the 14-byte file header plus the 40-byte info header, and the palette follows at 4 bytes
  // per entry.
  unsigned dataOffset = 54 + 4 * entries;
  unsigned fileSize = dataOffset + stride * height;
  putU16LE(out, 0x4D42);
  putU32LE(out, fileSize);
  putU32LE(out, 0);
  putU32LE(out, dataOffset);
  putU32LE(out, 40);
  putU32LE(out, static_cast<unsigned>(width));
  putU32LE(out, static_cast<unsigned>(height));
  putU16LE(out, 1);
  putU16LE(out, 8);
  putU32LE(out, 0);
  putU32LE(out, stride * height);
  putU32LE(out, 2835);
  putU32LE(out, 2835);
  putU32LE(out, colourFieldZero ? 0 : paletteEntries);
  putU32LE(out, 0);
  for (int i = 0; i < entries; i++)
    for (int c = 0; c < 4; c++) out.push_back(i < paletteEntries ? palette[4 * i + c] : 0);
  // BMP stores the bottom row first, so the rows of pixels are read from the last one upward.
  for (int row = height - 1; row >= 0; row--) {
    putBytes(out, pixels + static_cast<size_t>(row) * width, width);
    for (int pad = width; pad < stride; pad++) out.push_back(0);
  }
}

void writePaletteFile(std::vector<unsigned char>& out, const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  putBytes(out, red, 256);
  putBytes(out, green, 256);
  putBytes(out, blue, 256);
}

void writeJpeg(std::vector<unsigned char>& out, int width, int height, int components, const uint8_t* pixels,
               int quality, bool progressive) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest lets libjpeg allocate buffer and set size during compression, so both are valid
  // only after jpeg_finish_compress; they are copied into out and freed at the end.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the colour space and component count must be set
  // before this call.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Each row starts next_scanline * width * components bytes into pixels; the const_cast only
    // matches libjpeg's non-const row type.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(cinfo.next_scanline) * width * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  out.insert(out.end(), buffer, buffer + size);
  free(buffer);
}
