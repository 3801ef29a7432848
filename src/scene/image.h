// Image loading: 8-bit BMP and JPEG files (through libjpeg) into palettised textures, with
// blur-level textures for surfaces.
// Loading runs on the main thread only: the JPEG decoder state is one global instance.
#pragma once
#include <cstdint>

#include "scene/texture.h"

class paqbinfile;

// Loads the picture name from archive (plain files in the data folder take precedence).
// A name not ending in "jpg" (any case) that the archive holds is read as an 8-bit BMP, any
// other name as JPEG. bottomUp: store the last image row first (the order of BMP files).
// blurLevels: a colour JPEG without a palette file becomes a blur-level texture (four times
// the picture's height); madeBlurLevels, when not null, is set to 1 when the result is one and
// to 0 otherwise. Returns a new Texture, or null when the member does not exist or cannot be
// opened. A malformed BMP, any libjpeg error and an empty JPEG member are fatal (code -7).
Texture* loadImage(paqbinfile* archive, const char* name, int bottomUp, int blurLevels,
                   int* madeBlurLevels = nullptr);
