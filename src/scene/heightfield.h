// The landscape's height field: the lit, mip-mapped map that landscape objects draw, built from
// a colour picture and a height map.
#pragma once
#include <cstdint>

class paqbinfile;
struct Scene;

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

// The height field from its two maps: colour holds 512 x 1024 0x00RRGGBB words, rows top
// first (as decoded); heights holds 512 x 1024 bytes, bottom row first. Level 0 is lit with
// the light vector and the ambient colour (0..255 scale), then the pyramid is built.
// Returns the HEIGHT_FIELD_BYTES array (spare texels zero).
uint32_t* buildHeightFieldFromMaps(const uint32_t* colour, const uint8_t* heights, const float light[3],
                                   const float ambient[3]);
// Lights level 0 in place (texels 0x00RRGGBB in, 0xHHRRGGBB out).
void lightHeightField(uint32_t* level0, const uint8_t* heights, const float light[3], const float ambient[3]);
// Builds levels 1 to 9 from level 0 and evens out level 9.
void buildHeightFieldLevels(uint32_t* field);
