// The landscape's height field: read from "height_c.jpg" and "height_a.bmp", level 0 lit once at
// load, then a pyramid of nine coarser levels of 3 x 3 means.
#include "scene/heightfield.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/engine_tables.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/paq.h"
#include "scene/animation.h"
#include "scene/image.h"
#include "scene/image_read.h"
#include "scene/scene.h"

void heightFieldLightVector(float headingDegrees, float pitchDegrees, float light[3]) {
  // The same sine-table angles as every object's and light's rotation.
  int h = headingIndex(headingDegrees);
  int p = pitchIndex(pitchDegrees);
  float sinH = sineTable[h], cosH = cosineTable[h];
  float sinP = sineTable[p], cosP = cosineTable[p];
  light[0] = sinH * cosP;
  light[1] = sinP;
  light[2] = cosH * cosP;
}

// The slopes come from heights 6 texels away on each side (0 within 6 texels of an edge); the
// colour is scaled by ambient plus the diffuse term and rounded to nearest whatever rounding
// mode the renderer has set.
void lightHeightField(uint32_t* level0, const uint8_t* heights, const float light[3], const float ambient[3]) {
  const int w = HEIGHT_FIELD_WIDTH, h = HEIGHT_FIELD_HEIGHT;
  int savedRounding = std::fegetround();
  std::fesetround(FE_TONEAREST);
  float ambientScale[3] = {ambient[0] / 255.0f, ambient[1] / 255.0f, ambient[2] / 255.0f};
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      float a = 0.0f, b = 0.0f;
      if (y >= 6 && y < h - 6) a = (heights[(y - 6) * w + x] - heights[(y + 6) * w + x]) * 95.0f / 255.0f;
      if (x >= 6 && x < w - 6) b = (heights[y * w + x + 6] - heights[y * w + x - 6]) * 95.0f / 255.0f;
      float length = std::sqrt(a * a + b * b + 144.0f);
      float dot = (a * light[0] + 12.0f * light[1] + b * light[2]) / length;
      float d = -dot > 0.0f ? -dot : 0.0f;
      uint32_t texel = level0[y * w + x];
      uint32_t out = static_cast<uint32_t>(heights[y * w + x]) << 24;
      for (int c = 0; c < 3; c++) {
        int shift = 16 - 8 * c;  // red, green, blue
        float value = std::round(static_cast<float>(texel >> shift & 0xFF) * (ambientScale[c] + d));
        int channel = value > 255.0f ? 255 : static_cast<int>(value);
        out |= static_cast<uint32_t>(channel) << shift;
      }
      level0[y * w + x] = out;
    }
  }
  std::fesetround(savedRounding);
}

// Texel (x, y) of level a is the 3 x 3 mean around (2x, 2y) of level a - 1, per byte, as
// (sum x 7281) >> 16; row and column -1 fall back to the centre row and column. Rows +1 and
// columns +1 always exist because the finer level is twice as large.
void buildHeightFieldLevels(uint32_t* field) {
  for (int level = 1; level < HEIGHT_FIELD_LEVELS; level++) {
    const uint32_t* from = field + heightFieldLevelStart(level - 1);
    uint32_t* to = field + heightFieldLevelStart(level);
    int fromWidth = HEIGHT_FIELD_WIDTH >> (level - 1);
    int width = HEIGHT_FIELD_WIDTH >> level, height = HEIGHT_FIELD_HEIGHT >> level;
    for (int y = 0; y < height; y++) {
      int rows[3] = {2 * y > 0 ? 2 * y - 1 : 0, 2 * y, 2 * y + 1};
      for (int x = 0; x < width; x++) {
        int columns[3] = {2 * x > 0 ? 2 * x - 1 : 0, 2 * x, 2 * x + 1};
        uint32_t sum[4] = {0, 0, 0, 0};
        for (int r : rows)
          for (int c : columns) {
            uint32_t texel = from[r * fromWidth + c];
            for (int lane = 0; lane < 4; lane++) sum[lane] += texel >> (8 * lane) & 0xFF;
          }
        uint32_t out = 0;
        for (int lane = 0; lane < 4; lane++) {
          uint32_t mean = (sum[lane] * 7281) >> 16;
          out |= (mean > 255 ? 255 : mean) << (8 * lane);
        }
        to[y * width + x] = out;
      }
    }
  }
  uint32_t* top = field + heightFieldLevelStart(HEIGHT_FIELD_LEVELS - 1);
  uint32_t mean = 0;
  for (int lane = 0; lane < 4; lane++)
    mean |= (((top[0] >> (8 * lane) & 0xFF) + (top[1] >> (8 * lane) & 0xFF)) >> 1) << (8 * lane);
  top[0] = top[1] = mean;
}

uint32_t* buildHeightFieldFromMaps(const uint32_t* colour, const uint8_t* heights, const float light[3],
                                   const float ambient[3]) {
  uint32_t* field = static_cast<uint32_t*>(calloc(HEIGHT_FIELD_BYTES, 1));
  uint32_t* level0 = field + heightFieldLevelStart(0);
  // Level 0 holds the last decoded row first, the order of the height map.
  for (int y = 0; y < HEIGHT_FIELD_HEIGHT; y++)
    std::memcpy(level0 + y * HEIGHT_FIELD_WIDTH, colour + (HEIGHT_FIELD_HEIGHT - 1 - y) * HEIGHT_FIELD_WIDTH,
                HEIGHT_FIELD_WIDTH * sizeof(uint32_t));
  lightHeightField(level0, heights, light, ambient);
  buildHeightFieldLevels(field);
  return field;
}

namespace {
[[noreturn]] void heightMapRefused(const char* text) {
  logText("loadHeightField: ERROR - ");
  logLine(text);
  fatalExit(TC_LOADER, text);
}
}  // namespace

uint32_t* buildHeightField(paqbinfile* archive, const float light[3], const float ambient[3]) {
  if (archive->openMember("height_c.jpg") != 0) fatalExit(TC_FILE_NOT_FOUND, "height_c.jpg");
  int width = 0, height = 0;
  uint32_t* colour = readJpegRgb(archive, &width, &height);
  archive->close();
  if (width != HEIGHT_FIELD_WIDTH || height != HEIGHT_FIELD_HEIGHT) {
    free(colour);
    heightMapRefused("height_c.jpg must be 512 x 1024");
  }
  Texture* heights = loadImage(archive, "height_a.bmp", 1, 0);
  if (!heights) {
    free(colour);
    fatalExit(TC_FILE_NOT_FOUND, "height_a.bmp");
  }
  if (heights->width != HEIGHT_FIELD_WIDTH || heights->height != HEIGHT_FIELD_HEIGHT) {
    free(colour);
    freeTexture(heights);
    heightMapRefused("height_a.bmp must be 512 x 1024");
  }
  uint32_t* field = buildHeightFieldFromMaps(colour, heights->pixels, light, ambient);
  free(colour);
  freeTexture(heights);
  return field;
}

// The height field of a scene: the lit, mip-mapped map of "height_c.jpg" and "height_a.bmp",
// lit by the scene's first light as its motion stands at time 0. Without a light only the
// ambient colour remains.
uint32_t* loadHeightField(paqbinfile* archive, Scene* scene) {
  float light[3] = {0.0f, 0.0f, 0.0f};
  if (scene->lightCount > 0 && scene->lights && scene->lights[0].motion.keys) {
    float values[9];
    evalMotion(&scene->lights[0].motion, values, 0.0, 1);
    heightFieldLightVector(values[3], values[4], light);
  }
  return buildHeightField(archive, light, scene->ambient);
}
