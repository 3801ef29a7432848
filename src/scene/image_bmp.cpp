// 8-bit BMP files: the 54-byte file and information header, a palette of up to 256 entries
// and uncompressed rows, bottom row first in the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/binfile.h"
#include "core/fatal.h"
#include "scene/image_read.h"

namespace {
constexpr int BMP_HEADER_SIZE = 54;

uint32_t u16At(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t u32At(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Reads count bytes; what the stream cannot supply stays zero.
void readBounded(binfile* stream, uint8_t* buffer, int count) {
  int got = stream->read(buffer, count);
  if (got < 0) got = 0;
  if (got < count) std::memset(buffer + got, 0, count - got);
}

void skipBytes(binfile* stream, int count) {
  uint8_t scratch[4];
  if (count > 0) stream->read(scratch, count);
}

// The loader's fatal message with the picture's name after it, so that the show maker knows
// which file to mend.
[[noreturn]] void refuse(const char* text, const char* name) {
  static char message[320];
  if (name && *name) std::snprintf(message, sizeof message, "%s (%.256s)", text, name);
  else std::snprintf(message, sizeof message, "%s", text);
  fatalExit(TC_LOADER, message);
}
}  // namespace

Texture* readBmp(binfile* stream, int bottomUp, const char* name) {
  uint8_t header[BMP_HEADER_SIZE] = {};
  int got = stream->read(header, BMP_HEADER_SIZE);
  if (u16At(header) != 0x4D42) refuse("Unknown file type: no JPEG (.jpg), no BMP", name);
  if (u16At(header + 28) != 8) refuse("Wrong color depth: BMP support restricted to 8 bit images", name);
  uint32_t colours = u32At(header + 46);
  if (colours == 0) colours = 256;
  int32_t width = static_cast<int32_t>(u32At(header + 18));
  int32_t height = static_cast<int32_t>(u32At(header + 22));
  // A negative height marks rows stored top first (a layout the header checks let through).
  int topDown = height < 0;
  if (topDown) height = height == INT32_MIN ? 0 : -height;
  // Beyond the stated layout checks: a palette larger than 256 entries would overrun the
  // 1024-byte palette, and a picture without pixels or too large to address is refused.
  if (got < BMP_HEADER_SIZE || colours > 256 || u32At(header + 10) != BMP_HEADER_SIZE + 4 * colours ||
      u16At(header + 26) != 1 || u32At(header + 30) != 0 || width <= 0 || height <= 0 ||
      static_cast<int64_t>(width) * height > INT32_MAX - 3 * static_cast<int64_t>(height))
    refuse("Unsupported, unusual BMP format", name);

  Texture* texture = static_cast<Texture*>(malloc(sizeof(Texture)));
  uint8_t* pixels = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * height));
  uint8_t* palette = static_cast<uint8_t*>(calloc(TEXTURE_PALETTE_BYTES, 1));
  readBounded(stream, palette, 4 * static_cast<int>(colours));
  // Each file row is padded to a multiple of 4 bytes; the padding is skipped in both orders.
  // The file holds the bottom row first (top row first when topDown).
  int padding = -width & 3;
  for (int fileRow = 0; fileRow < height; fileRow++) {
    int imageRowFromBottom = topDown ? height - 1 - fileRow : fileRow;
    int bufferRow = bottomUp ? imageRowFromBottom : height - 1 - imageRowFromBottom;
    readBounded(stream, pixels + static_cast<size_t>(bufferRow) * width, width);
    skipBytes(stream, padding);
  }
  texture->width = width;
  texture->height = height;
  texture->pixels = pixels;
  texture->palette = palette;
  texture->base = pixels;
  return texture;
}
