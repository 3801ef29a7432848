// Pictures as 8-bit RGB PNG files: the capture's frames and the tools' pictures.
#pragma once
#include <cstdio>

// How the pixels of a picture are stored, rows top first without gaps.
enum class PngPixels {
  kRgb,   // three bytes: red, green, blue
  kBgrx,  // four bytes: blue, green, red and an unused byte (the frame's 32-bit pixels)
};

struct PngPicture {
  const void* pixels;
  int width;
  int height;
  PngPixels layout;
};

// The level zlib picks itself, its compromise of size and speed.
constexpr int kPngDefaultCompression = -1;

// Writes the picture into an open file at the given zlib compression level (0..9 or the
// default). 0 when written, otherwise the reason: the errno of the write that failed, or EIO.
// libpng's own messages are not printed: the caller reports the failure once, with its file.
int writePngStream(FILE* file, const PngPicture& picture, int compressionLevel);

// Creates or replaces the file at path and writes the picture into it. False (errno set) when
// the file cannot be opened or written whole; what was written stays.
bool writePngFile(const char* path, const PngPicture& picture, int compressionLevel = kPngDefaultCompression);
