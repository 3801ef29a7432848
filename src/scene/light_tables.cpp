/*
 * Builds the per-light tables that prepareLights fills after a scene loads. prepareLights picks
 * one of three highlight maps by the scene's specular exponent and walks the lights in order. Type
 * 0 lights get a 65536-entry colour table from that map, type 2 lights a 256 x 256 cone image, and
 * each light with a flare gets a 256-entry radial gradient, plus two 256-entry streak tables when
 * its flag 0x10 is set. Every entry is packed as 0x00RRGGBB with each channel clamped to 0..255.
 */
#include "scene/light_tables.h"

#include <cmath>

#include "core/engine_tables.h"
#include "scene/resources.h"

namespace {

// Multiplying by this converts the degrees stored on a light into the radians that tan and atan
// take.
const double DEGREES = 3.141592653589793 / 180.0;

// A channel packed into its byte; values outside 0..255 are limited to it.
uint32_t channelByte(int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
// For example, pack(300, -4, 128) clamps to 255, 0, 128 and gives 0xFF0080.
uint32_t pack(int32_t r, int32_t g, int32_t b) { return channelByte(r) << 16 | channelByte(g) << 8 | channelByte(b); }

// There is one entry per byte of the highlight map: the light's colour scaled by highlight[n] /
// 255. A byte of 128 with a colour channel of 200 gives truncateToInt(0.502 * 200) = 100. With no
// highlight map the table is allocated but nothing is written into it.
void buildLightTable(Light& l, const uint8_t* highlight) {
  l.lightTable = sceneAllocArray<uint32_t>(65536);
  if (!highlight) return;
  for (int n = 0; n < 65536; n++) {
    float e = highlight[n] / 255.0f;
    l.lightTable[n] = pack(truncateToInt(e * l.colour[0]), truncateToInt(e * l.colour[1]),
                           truncateToInt(e * l.colour[2]));
  }
}

// Lays the cone out as a 256 x 256 image seen along the light's axis, with x and y running from -1
// to 1 across it. Only the first key of the cone angle and of the intensity is used, so animated
// values play no part here.
void buildSpotTable(Light& l) {
  l.spotTable = sceneAllocArray<uint32_t>(65536);
  double a = l.coneAngle.keys[0].values[0] * DEGREES;
  double edge = l.edgeAngle * DEGREES;
  double intensity = l.intensity.keys[0].values[0];
  double tanA = std::tan(a);
  for (int k = 0; k < 256; k++)
    for (int col = 0; col < 256; col++) {
      double x = (col - 127.5) / 127.5, y = (k - 127.5) / 127.5;
      // atan(r * tan a) is the angle off the axis for radius r, so h is how far inside the cone
      // boundary the cell lies: 0 at r = 1, and negative in the corners where r reaches sqrt 2. c
      // then ramps linearly from 0 at the boundary up to the full intensity at edge degrees inside
      // it.
      double h = a - std::atan(std::sqrt(x * x + y * y) * tanA);
      double c = h <= 0 ? 0.0 : h >= edge ? intensity : intensity * h / edge;
      l.spotTable[k * 256 + col] = pack(truncateToInt(c * l.colour[0]), truncateToInt(c * l.colour[1]),
                                        truncateToInt(c * l.colour[2]));
    }
}

// Brightens the three bytes (blue, green, red) of a gradient entry towards 255.
void brighten(uint8_t* bgr, float f, const float w[3]) {
  // Each byte moves toward 255 by f * w of its remaining gap. A byte of 100 with f = 0.5 and w = 1
  // becomes 100 + 155 * 0.5 = 177.5, which truncates to 177.
  for (int c = 0; c < 3; c++) {
    float b = bgr[c];
    bgr[c] = static_cast<uint8_t>(channelByte(truncateToInt((255.0f - b) * f * w[c] + b)));
  }
}

// k is the distance from the flare centre. Layers of radius 28.8, 60, 138 and 258 are applied one
// over another, each through brighten. The core and glow layers are white and use the stronger
// weights only when flag bit 1 is set; the halo and outer layers are tinted by the flare colour;
// flag bit 2 adds a ring.
void buildFlare(Light& l, const float flare[3]) {
  uint8_t bytes[256][4] = {};
  bool strong = l.flareFlags & 1;
  // Weights per byte in the order blue, green, red.
  float core = strong ? 239.0f / 255.0f : 239.0f / 1024.0f;
  float glow = strong ? 245.0f / 255.0f : 245.0f / 1024.0f;
  const float coreW[3] = {core, core, core}, glowW[3] = {glow, glow, glow};
  // flare is in red, green, blue order while the bytes are blue, green, red, so the weights are
  // taken in reverse.
  const float haloW[3] = {flare[2] / 255.0f, flare[1] / 255.0f, flare[0] / 255.0f};
  const float outerW[3] = {flare[2] / 1024.0f, flare[1] / 1024.0f, flare[0] / 1024.0f};
  const float ringW[3] = {l.ringColour[2] / 512.0f, l.ringColour[1] / 512.0f, l.ringColour[0] / 512.0f};
  // The ring sits at ringSize * 512 with a half-width of 7% of that radius. For ringSize 0.25 the
  // radius is 128 and the half-width 8.96, so k from 120 to 136 is brightened, most strongly at
  // 128.
  float ringRadius = l.ringSize * 512.0f;
  for (int k = 0; k < 256; k++) {
    // The falloff is quadratic: at k = 14.4, t is 0.5 and the core adds a quarter of its weight.
    float t = (28.8f - k) / 28.8f;
    if (t > 0) brighten(bytes[k], t * t, coreW);
    t = (60.0f - k) / 60.0f;
    if (t > 0) brighten(bytes[k], t * t, glowW);
    t = (138.0f - k) / 138.0f;
    if (t > 0) brighten(bytes[k], t * t, haloW);
    t = (258.0f - k) / 258.0f;
    // Unlike the inner layers, this one falls off linearly, so it still adds a little at k = 255,
    // where t is 3 / 258.
    if (t > 0) brighten(bytes[k], t, outerW);
    if (l.flareFlags & 2) {
      float j = std::fabs(k - ringRadius) / (ringRadius * 0.07f);
      if (j < 1.0f) brighten(bytes[k], 1.0f - j, ringW);
    }
  }
  l.flareGradient = sceneAllocArray<uint32_t>(256);
  // The blue, green, red bytes are repacked here as 0x00RRGGBB.
  for (int k = 0; k < 256; k++) l.flareGradient[k] = bytes[k][2] << 16 | bytes[k][1] << 8 | bytes[k][0];
  l.flareElements = 1;
}

// The first 256 entries are the flare colour scaled by falloffTable[k] * 0.5 / 256; the second 256
// are the same values with each channel capped at 50. Both stay unwritten when falloffTable is
// absent.
void buildStreaks(Light& l, const float flare[3]) {
  l.streakTables = sceneAllocArray<uint32_t>(512);
  if (falloffTable)
    for (int k = 0; k < 256; k++) {
      float p = falloffTable[k];
      int32_t c[3];
      // For example, a flare channel of 200 with a profile value of 128 gives 200 / 256 * 0.5 *
      // 128 = 50.
      for (int i = 0; i < 3; i++) c[i] = truncateToInt(flare[i] / 256.0f * 0.5f * p);
      l.streakTables[k] = pack(c[0], c[1], c[2]);
      l.streakTables[256 + k] = pack(c[0] < 50 ? c[0] : 50, c[1] < 50 ? c[1] : 50, c[2] < 50 ? c[2] : 50);
    }
  // This runs only after buildFlare has set flareElements to 1, so a light with streaks ends with
  // 11.
  l.flareElements += 10;
}

}  // namespace

void prepareLights(Scene* scene) {
  scene->radialMap = radialMap;
  scene->rayMap = rayMap;
  // Exponents up to 16 pick map 0, 17 to 256 pick map 1, and larger ones pick map 2.
  int which = scene->specularExponent <= 16 ? 0 : scene->specularExponent <= 256 ? 1 : 2;
  const uint8_t* highlight = highlightMaps[which];
  for (int i = 0; i < scene->lightCount; i++) {
    Light& l = scene->lights[i];
    if (l.type == 0 && !l.noLookupTable) buildLightTable(l, highlight);
    if (l.type == 2) buildSpotTable(l);
    if (!l.hasFlare) continue;
    float flare[3];
    // A flare intensity below 1 dims the colour; at 1 or above the colour is used unchanged, so
    // the flare is never scaled up.
    for (int c = 0; c < 3; c++) flare[c] = l.flareIntensity < 1.0f ? l.colour[c] * l.flareIntensity : l.colour[c];
    buildFlare(l, flare);
    if (l.flareFlags & 0x10) buildStreaks(l, flare);
  }
}
