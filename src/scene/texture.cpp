/*
 * Releases a loaded picture: pixel allocation, palette, then record.
 */
#include "scene/texture.h"

#include <cstdlib>

void freeTexture(Texture* texture) {
  if (!texture) return;
  free(texture->base);
  free(texture->palette);
  free(texture);
}
