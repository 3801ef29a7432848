// loadImage and the height-field loader: choosing the reader by name and fetching the
// members (and a JPEG's palette file) from the archive.
#include "scene/image.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/alloc.h"
#include "core/binfile.h"
#include "core/paq.h"
#include "scene/image_read.h"

namespace {
constexpr int PALETTE_FILE_SIZE = 768;

bool endsInJpg(const char* name, size_t length) {
  return length >= 3 && strncasecmp(name + length - 3, "jpg", 3) == 0;
}

// Reads the palette file beside a JPEG (the name with "pal" for its last three characters)
// into planes. Returns 1 when there is one.
int readPaletteMember(paqbinfile* archive, const char* name, size_t length, uint8_t* planes) {
  if (length < 3) return 0;
  char* paletteName = static_cast<char*>(malloc(length + 1));
  std::memcpy(paletteName, name, length + 1);
  std::memcpy(paletteName + length - 3, "pal", 3);
  int found = archive->memberExists(paletteName) && archive->openMember(paletteName) == 0;
  free(paletteName);
  if (!found) return 0;
  std::memset(planes, 0, PALETTE_FILE_SIZE);
  archive->read(planes, PALETTE_FILE_SIZE);
  archive->close();
  return 1;
}
}  // namespace

Texture* loadImage(paqbinfile* archive, const char* name, int bottomUp, int blurLevels, int* madeBlurLevels) {
  if (madeBlurLevels) *madeBlurLevels = 0;
  size_t length = std::strlen(name);
  if (!endsInJpg(name, length) && archive->memberExists(name)) {
    if (archive->openMember(name) != 0) return nullptr;
    Texture* texture = readBmp(archive, bottomUp, name);
    archive->close();
    return texture;
  }
  uint8_t planes[PALETTE_FILE_SIZE];
  int hasPalette = readPaletteMember(archive, name, length, planes);
  // A missing member yields null here rather than the archive's fatal "not found": the
  // callers report a texture that could not be loaded themselves.
  if (!archive->memberExists(name) || archive->openMember(name) != 0) return nullptr;
  // Static like the decoder state: a fatal path may leave this function by a jump in tests.
  static mbinfile paletteStream;
  if (hasPalette) paletteStream.openBlock(planes, PALETTE_FILE_SIZE, 0);
  Texture* texture = readJpeg(archive, hasPalette ? &paletteStream : nullptr, bottomUp, blurLevels, madeBlurLevels,
                              name);
  archive->close();
  return texture;
}
