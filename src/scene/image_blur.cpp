// Blur levels and palette mapping: the three reduced and re-enlarged copies of a picture, and
// the Floyd-Steinberg mapping of RGB pictures onto a palette chosen elsewhere.
#include <cstdlib>
#include <cstring>

#include "io/alloc.h"
#include "scene/image_read.h"

namespace {
// Halves a picture by 2 x 2 integer means. A side that would become 0 stays 1 (and its block
// repeats the last pixel), so tiny pictures still have a reduced image.
RgbImage reduce(const RgbImage& from) {
  RgbImage to;
  to.width = from.width >> 1 ? from.width >> 1 : 1;
  to.height = from.height >> 1 ? from.height >> 1 : 1;
  to.pixels = static_cast<uint8_t*>(malloc(static_cast<size_t>(to.width) * to.height * 3));
  for (int y = 0; y < to.height; y++) {
    int y0 = 2 * y < from.height ? 2 * y : from.height - 1;
    int y1 = 2 * y + 1 < from.height ? 2 * y + 1 : from.height - 1;
    const uint8_t* row0 = from.pixels + static_cast<size_t>(y0) * from.width * 3;
    const uint8_t* row1 = from.pixels + static_cast<size_t>(y1) * from.width * 3;
    uint8_t* out = to.pixels + static_cast<size_t>(y) * to.width * 3;
    for (int x = 0; x < to.width; x++) {
      int x0 = (2 * x < from.width ? 2 * x : from.width - 1) * 3;
      int x1 = (2 * x + 1 < from.width ? 2 * x + 1 : from.width - 1) * 3;
      for (int c = 0; c < 3; c++)
        out[3 * x + c] = static_cast<uint8_t>((row0[x0 + c] + row0[x1 + c] + row1[x0 + c] + row1[x1 + c]) >> 2);
    }
  }
  return to;
}
}  // namespace

void blurCopy(const RgbImage& image, int j, uint8_t* out) {
  RgbImage reduced = image;
  for (int k = 1; k <= j; k++) {
    RgbImage next = reduce(reduced);
    if (k > 1) free(reduced.pixels);
    reduced = next;
  }
  int step = 256 >> j;
  int rw = reduced.width, rh = reduced.height;
  for (int y = 0; y < image.height; y++) {
    int fy = y * step;
    // The base row lies inside the reduced image for even sizes; the modulo covers odd ones.
    int sy = (fy >> 8) % rh;
    int sy1 = sy + 1 < rh ? sy + 1 : 0;
    int uy = fy & 255;
    const uint8_t* row0 = reduced.pixels + static_cast<size_t>(sy) * rw * 3;
    const uint8_t* row1 = reduced.pixels + static_cast<size_t>(sy1) * rw * 3;
    uint8_t* o = out + static_cast<size_t>(y) * image.width * 3;
    for (int x = 0; x < image.width; x++) {
      int fx = x * step;
      int sx = ((fx >> 8) % rw) * 3;
      int sx1 = ((fx >> 8) % rw + 1 < rw ? (fx >> 8) % rw + 1 : 0) * 3;
      int ux = fx & 255;
      for (int c = 0; c < 3; c++) {
        int c00 = row0[sx + c], c10 = row0[sx1 + c], c01 = row1[sx + c], c11 = row1[sx1 + c];
        int top = c00 * 256 + (c10 - c00) * ux;
        int bottom = c01 * 256 + (c11 - c01) * ux;
        o[3 * x + c] = static_cast<uint8_t>((top + (((bottom - top) * uy) >> 8)) >> 8);
      }
    }
  }
  if (j > 0) free(reduced.pixels);
  else std::memcpy(out, image.pixels, static_cast<size_t>(image.width) * image.height * 3);
}

// The palette and a cache of nearest entries over colour cells of 5, 6 and 5 bits (red,
// green, blue), filled on first use.
struct PaletteMapper {
  int count;
  uint8_t red[256], green[256], blue[256];
  int16_t cache[32 * 64 * 32];
};

PaletteMapper* createPaletteMapper(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int count) {
  PaletteMapper* mapper = static_cast<PaletteMapper*>(malloc(sizeof(PaletteMapper)));
  if (count < 1) count = 1;
  if (count > 256) count = 256;
  mapper->count = count;
  std::memset(mapper->red, 0, 256);
  std::memset(mapper->green, 0, 256);
  std::memset(mapper->blue, 0, 256);
  std::memcpy(mapper->red, red, count);
  std::memcpy(mapper->green, green, count);
  std::memcpy(mapper->blue, blue, count);
  std::memset(mapper->cache, 0xFF, sizeof mapper->cache);
  return mapper;
}

void destroyPaletteMapper(PaletteMapper* mapper) { free(mapper); }

// Distances weigh the channels 2 : 3 : 1 (red, green, blue) by their visual weight, as
// libjpeg's quantiser does when it fills its own inverse map.
int nearestPaletteIndex(PaletteMapper* mapper, int r, int g, int b) {
  int cell = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
  int cached = mapper->cache[cell];
  if (cached >= 0) return cached;
  int cr = (r & ~7) + 4, cg = (g & ~3) + 2, cb = (b & ~7) + 4;
  int best = 0;
  int bestDistance = INT32_MAX;
  for (int i = 0; i < mapper->count; i++) {
    int dr = 2 * (cr - mapper->red[i]), dg = 3 * (cg - mapper->green[i]), db = cb - mapper->blue[i];
    int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  mapper->cache[cell] = static_cast<int16_t>(best);
  return best;
}

// Errors are kept in sixteenths; row buffers carry one spare pixel at each end so the
// diffusion needs no edge tests. Serpentine order keeps the error from drifting to one side.
void mapFloydSteinberg(PaletteMapper* mapper, const RgbImage& image, uint8_t* out, int stride, int flipRows) {
  int w = image.width;
  size_t rowInts = static_cast<size_t>(w + 2) * 3;
  int* errors = static_cast<int*>(calloc(2 * rowInts, sizeof(int)));
  int* current = errors;
  int* next = errors + rowInts;
  for (int y = 0; y < image.height; y++) {
    std::memset(next, 0, rowInts * sizeof(int));
    int dir = (y & 1) ? -1 : 1;
    int x = dir > 0 ? 0 : w - 1;
    const uint8_t* in = image.pixels + static_cast<size_t>(y) * w * 3;
    uint8_t* o = out + static_cast<size_t>(flipRows ? image.height - 1 - y : y) * w * stride;
    for (int n = 0; n < w; n++, x += dir) {
      int* e = current + (x + 1) * 3;
      int v[3];
      for (int c = 0; c < 3; c++) {
        int value = in[3 * x + c] + ((e[c] + 8) >> 4);
        v[c] = value < 0 ? 0 : value > 255 ? 255 : value;
      }
      int index = nearestPaletteIndex(mapper, v[0], v[1], v[2]);
      o[static_cast<size_t>(x) * stride] = static_cast<uint8_t>(index);
      int err[3] = {v[0] - mapper->red[index], v[1] - mapper->green[index], v[2] - mapper->blue[index]};
      int* ahead = current + (x + 1 + dir) * 3;
      int* below = next + (x + 1) * 3;
      int* belowBehind = next + (x + 1 - dir) * 3;
      int* belowAhead = next + (x + 1 + dir) * 3;
      for (int c = 0; c < 3; c++) {
        ahead[c] += err[c] * 7;
        belowBehind[c] += err[c] * 3;
        below[c] += err[c] * 5;
        belowAhead[c] += err[c];
      }
    }
    int* swap = current;
    current = next;
    next = swap;
  }
  free(errors);
}
