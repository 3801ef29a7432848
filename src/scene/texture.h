// The picture record shared by the image loader, the object and meta-scene loaders, the
// screen effects and the renderer.
#pragma once
#include <cstddef>
#include <cstdint>

// One loaded picture. A plain image holds one palette index per pixel in rows of width bytes.
// A blur-level texture holds four palette indices per pixel (the pixel and three progressively
// blurred versions of it), so a row takes 4 x width bytes and height is four times the image
// height. The mirror and tv maps hold 256 x 256 pixels of 4 bytes and have no palette.
struct Texture {
  int32_t width;
  int32_t height;
  uint8_t* pixels;
  // 256 entries of 4 bytes (blue, green, red, 0) as loaded; once its meta-scene has loaded, a
  // table of 256 entries of four uint16_t (blue x 2, green x 2, red x 2, 0) replaces it.
  uint8_t* palette;
  // The allocation that holds the pixels (freed with the texture).
  void* base;
};

static_assert(offsetof(Texture, width) == 0 && offsetof(Texture, height) == 4 && offsetof(Texture, pixels) == 8,
              "Texture: width, height, then the pointers");
static_assert(sizeof(Texture) == 8 + 3 * sizeof(void*), "Texture: two ints and three pointers");

constexpr int TEXTURE_PALETTE_BYTES = 1024;

// Frees the pixel allocation, the palette and the record (null is ignored).
void freeTexture(Texture* texture);
