#include "platform/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace {

// libpng's failures come back through the jump in writePngStream, which returns them to the
// caller; its own lines on standard error would only repeat them.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

}  // namespace

int writePngStream(FILE* file, const PngPicture& picture, int compressionLevel) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  errno = 0;
  if (!info || setjmp(png_jmpbuf(png))) {
    int error = errno != 0 ? errno : EIO;
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return error;
  }
  png_init_io(png, file);
  if (compressionLevel != kPngDefaultCompression) png_set_compression_level(png, compressionLevel);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  size_t pixelBytes = 3;
  if (picture.layout == PngPixels::kBgrx) {
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    pixelBytes = 4;
  }
  const size_t rowBytes = static_cast<size_t>(picture.width) * pixelBytes;
  const auto* rows = static_cast<const unsigned char*>(picture.pixels);
  for (int y = 0; y < picture.height; y++) png_write_row(png, rows + static_cast<size_t>(y) * rowBytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 0;
}

bool writePngFile(const char* path, const PngPicture& picture, int compressionLevel) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  int error = writePngStream(file, picture, compressionLevel);
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (error == 0) return true;
  errno = error;
  return false;
}
