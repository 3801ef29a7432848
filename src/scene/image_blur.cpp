// Blur levels and palette mapping: the three reduced and re-enlarged copies of a picture, and
// the Floyd-Steinberg mapping of RGB pictures onto a palette chosen elsewhere.
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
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

namespace {
// Cell c of a channel with shift bits covers values c << shift .. and is represented by its
// centre value.
inline int cellCentre(int cell, int shift) { return (cell << shift) + (1 << (shift - 1)); }

// Squared distance with the channels weighed 2 : 3 : 1 (red, green, blue) by their visual
// weight, as libjpeg's quantiser does when it fills its own inverse map.
inline int weighedDistance(int dr, int dg, int db) { return 4 * dr * dr + 9 * dg * dg + db * db; }

// Largest and smallest per-axis gap between value p and the range lo..hi.
inline void axisGaps(int p, int lo, int hi, int& nearGap, int& farGap) {
  nearGap = p < lo ? lo - p : p > hi ? p - hi : 0;
  int a = p - lo < 0 ? lo - p : p - lo;
  int b = p - hi < 0 ? hi - p : p - hi;
  farGap = a > b ? a : b;
}

// Fills the cache for the box of 4 x 8 x 4 cells (a 32-value cube) around cell. Only palette
// entries that can be nearest for some cell centre of the box are searched: those whose
// smallest distance to the box does not exceed the smallest largest distance of any entry.
// Ties go to the lowest index, as in an exhaustive search.
void fillBox(PaletteMapper* m, int cellR, int cellG, int cellB) {
  int r0 = cellR & ~3, g0 = cellG & ~7, b0 = cellB & ~3;
  int rLo = cellCentre(r0, 3), rHi = cellCentre(r0 + 3, 3);
  int gLo = cellCentre(g0, 2), gHi = cellCentre(g0 + 7, 2);
  int bLo = cellCentre(b0, 3), bHi = cellCentre(b0 + 3, 3);
  int nearest[256];
  int smallestFar = INT32_MAX;
  for (int i = 0; i < m->count; i++) {
    int nr, fr, ng, fg, nb, fb;
    axisGaps(m->red[i], rLo, rHi, nr, fr);
    axisGaps(m->green[i], gLo, gHi, ng, fg);
    axisGaps(m->blue[i], bLo, bHi, nb, fb);
    nearest[i] = weighedDistance(nr, ng, nb);
    int farthest = weighedDistance(fr, fg, fb);
    if (farthest < smallestFar) smallestFar = farthest;
  }
  uint8_t candidates[256];
  int candidateCount = 0;
  for (int i = 0; i < m->count; i++)
    if (nearest[i] <= smallestFar) candidates[candidateCount++] = static_cast<uint8_t>(i);
  for (int r = r0; r < r0 + 4; r++)
    for (int g = g0; g < g0 + 8; g++)
      for (int b = b0; b < b0 + 4; b++) {
        int cr = cellCentre(r, 3), cg = cellCentre(g, 2), cb = cellCentre(b, 3);
        int best = candidates[0];
        int bestDistance = INT32_MAX;
        for (int k = 0; k < candidateCount; k++) {
          int i = candidates[k];
          int distance = weighedDistance(cr - m->red[i], cg - m->green[i], cb - m->blue[i]);
          if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
          }
        }
        m->cache[r << 11 | g << 5 | b] = static_cast<int16_t>(best);
      }
}
}  // namespace

int nearestPaletteIndex(PaletteMapper* mapper, int r, int g, int b) {
  int cell = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
  if (mapper->cache[cell] < 0) fillBox(mapper, r >> 3, g >> 2, b >> 3);
  return mapper->cache[cell];
}

int nearestPaletteIndexExhaustive(const PaletteMapper* mapper, int r, int g, int b) {
  int cr = cellCentre(r >> 3, 3), cg = cellCentre(g >> 2, 2), cb = cellCentre(b >> 3, 3);
  int best = 0;
  int bestDistance = INT32_MAX;
  for (int i = 0; i < mapper->count; i++) {
    int distance = weighedDistance(cr - mapper->red[i], cg - mapper->green[i], cb - mapper->blue[i]);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

// Errors are kept in sixteenths; row buffers carry one spare pixel at each end so the
// diffusion needs no edge tests. Serpentine order keeps the error from drifting to one side.
// The pixel loop is written out per channel: it runs four times per texture texel.
void mapFloydSteinberg(PaletteMapper* mapper, const RgbImage& image, uint8_t* out, int stride, int flipRows) {
  int w = image.width;
  size_t rowInts = static_cast<size_t>(w + 2) * 3;
  int* errors = static_cast<int*>(calloc(2 * rowInts, sizeof(int)));
  int* current = errors;
  int* next = errors + rowInts;
  const int16_t* cache = mapper->cache;
  for (int y = 0; y < image.height; y++) {
    std::memset(next, 0, rowInts * sizeof(int));
    int dir = (y & 1) ? -1 : 1;
    int step = 3 * dir;
    int x = dir > 0 ? 0 : w - 1;
    const uint8_t* in = image.pixels + static_cast<size_t>(y) * w * 3 + 3 * x;
    uint8_t* o = out + static_cast<size_t>(flipRows ? image.height - 1 - y : y) * w * stride + static_cast<size_t>(x) * stride;
    ptrdiff_t outStep = dir * stride;
    int* e = current + (x + 1) * 3;
    int* below = next + (x + 1) * 3;
    for (int n = 0; n < w; n++, in += step, o += outStep, e += step, below += step) {
      int r = in[0] + ((e[0] + 8) >> 4);
      int g = in[1] + ((e[1] + 8) >> 4);
      int b = in[2] + ((e[2] + 8) >> 4);
      r = r < 0 ? 0 : r > 255 ? 255 : r;
      g = g < 0 ? 0 : g > 255 ? 255 : g;
      b = b < 0 ? 0 : b > 255 ? 255 : b;
      int cell = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
      int index = cache[cell] >= 0 ? cache[cell] : nearestPaletteIndex(mapper, r, g, b);
      *o = static_cast<uint8_t>(index);
      int er = r - mapper->red[index], eg = g - mapper->green[index], eb = b - mapper->blue[index];
      e[step] += er * 7;
      e[step + 1] += eg * 7;
      e[step + 2] += eb * 7;
      below[-step] += er * 3;
      below[-step + 1] += eg * 3;
      below[-step + 2] += eb * 3;
      below[0] += er * 5;
      below[1] += eg * 5;
      below[2] += eb * 5;
      below[step] += er;
      below[step + 1] += eg;
      below[step + 2] += eb;
    }
    int* swap = current;
    current = next;
    next = swap;
  }
  free(errors);
}
