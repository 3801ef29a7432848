// Image loading: 8-bit BMP and JPEG files (through libjpeg) into palettised textures, with
// blur-level textures for surfaces, and the lit, mip-mapped height field of landscape objects.
// Loading runs on the main thread only: the JPEG decoder state is one global instance.
#pragma once
#include <cstdint>

#include "scene/texture.h"

class paqbinfile;
struct Scene;

// Loads the picture name from archive (plain files in the data folder take precedence).
// A name not ending in "jpg" (any case) that the archive holds is read as an 8-bit BMP, any
// other name as JPEG. bottomUp: store the last image row first (the order of BMP files).
// blurLevels: a colour JPEG without a palette file becomes a blur-level texture (four times
// the picture's height); madeBlurLevels, when not null, is set to 1 when the result is one and
// to 0 otherwise. Returns a new Texture, or null when the member does not exist or cannot be
// opened. A malformed BMP, any libjpeg error and an empty JPEG member are fatal (code -7).
Texture* loadImage(paqbinfile* archive, const char* name, int bottomUp, int blurLevels,
                   int* madeBlurLevels = nullptr);

// Height field: a pyramid of ten levels of 0xHHRRGGBB texels (HH height, RRGGBB lit colour).
// Level a is (512 >> a) x (1024 >> a) texels, rows bottom first, starting at texel index
// heightFieldLevelStart(a); spare texels follow level 0 for the landscape sampler.
constexpr int HEIGHT_FIELD_WIDTH = 512;
constexpr int HEIGHT_FIELD_HEIGHT = 1024;
constexpr int HEIGHT_FIELD_LEVELS = 10;
constexpr int HEIGHT_FIELD_BYTES = 2798252;
constexpr int heightFieldLevelStart(int level) { return 174762 >> (2 * level); }

// The light vector of a light with the given heading and pitch (degrees), through the
// sine-table angles heading x 32768 / 360 and pitch x -32768 / 360 (truncated, masked 0x7FFF):
// (sin h x cos p, sin p, cos h x cos p), read from the engine's sine and cosine tables (built
// at start-up).
void heightFieldLightVector(float headingDegrees, float pitchDegrees, float light[3]);

// Reads "height_c.jpg" (512 x 1024 colour) and "height_a.bmp" (512 x 1024 heights) from
// archive, lights level 0 with the light vector and the ambient colour (red, green, blue on a
// 0..255 scale), and builds the pyramid. Returns the array (2798252 bytes, freed with free).
uint32_t* buildHeightField(paqbinfile* archive, const float light[3], const float ambient[3]);

// buildHeightField with the scene's ambient colour and its first light's motion at time 0.
uint32_t* loadHeightField(paqbinfile* archive, Scene* scene);
