// Full-screen transitions over the 32-bit FrameBuffer (bytes blue, green, red, fourth) and the
// transition buffer of the same size. Results are exact 16-bit lane arithmetic; every SSE2
// routine has a scalar twin that gives the same bytes.
#pragma once
#include <cstdint>

// Per byte lane: min(255, (in * (256 - value)) >> 8 + (colour byte * value) >> 8); value 0..256.
void fadeToColour(uint32_t* pixels, int pixelCount, int value, uint32_t colour);
void fadeToColourScalar(uint32_t* pixels, int pixelCount, int value, uint32_t colour);

// Per byte lane: clamp(a + ((16 * (b - a)) * (16 * value)) >> 16, 0, 255); value 0..255.
void crossFade(uint32_t* pixels, const uint32_t* other, int pixelCount, int value);
void crossFadeScalar(uint32_t* pixels, const uint32_t* other, int pixelCount, int value);

// The 20 x 20 cells of the other picture pop up column by column; see effects.cpp.
void cubePopup(uint32_t* pixels, int width, int height, const uint32_t* other, float spacing, int value);
