/*
 * Generates the demo's pictures procedurally and adds each one as a member. Surface textures are
 * 8-bit paletted BMPs whose indices come from tiling value noise or from grid and rivet patterns.
 * The RGB JPEGs are marble, sunset (with its palette file) and the landscape's colour map, next to
 * a greyscale height map. Each lyric line becomes an alpha BMP and a gradient-coloured BMP drawn
 * with the built-in font. All randomness comes from hash2 with fixed seeds, so the output is the
 * same on every run.
 */
#include <cmath>
#include <cstdint>
#include <cstring>

#include "demo/font.h"
#include "makeshow/show.h"
#include "writers/image_writers.h"

namespace {

using Pixels = std::vector<uint8_t>;

// A stateless integer hash of a cell and a seed; it relies on the wrap-around of unsigned
// arithmetic.
uint32_t hash2(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Smooth value noise in 0..1, tiling every `period` cells.
double valueNoise(double x, double y, int period, uint32_t seed) {
  // Bilinear interpolation of hashed corner values with the smoothstep weight 3f^2 - 2f^3 (f =
  // 0.25 becomes 0.15625, f = 0.5 stays 0.5).
  int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  double fx = x - x0, fy = y - y0;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  auto at = [&](int a, int b) {
    // The double modulo keeps negative cells in range, so cell `period` equals cell 0 and the
    // noise tiles; the low 16 bits scale to 0..1.
    return (hash2(((a % period) + period) % period, ((b % period) + period) % period, seed) & 0xFFFF) / 65535.0;
  };
  double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
  double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
  return top + (bottom - top) * fy;
}

// Four octaves of tiling noise over a w x h picture.
double fractal(int x, int y, int w, int h, uint32_t seed) {
  double sum = 0, amplitude = 0.5;
  for (int octave = 0; octave < 4; octave++) {
    // Octaves use 4, 8, 16 and 32 cells across the picture with amplitudes 0.5 down to 0.0625,
    // which sum to 0.9375, so the division keeps the result in 0..1 and the period matches the
    // picture size.
    int cells = 4 << octave;
    sum += amplitude * valueNoise(x * cells / static_cast<double>(w), y * cells / static_cast<double>(h), cells, seed + octave);
    amplitude *= 0.5;
  }
  return sum / 0.9375;
}

// A 256-entry palette (blue, green, red, 0) that runs through the given colour stops.
std::vector<uint8_t> gradientPalette(std::initializer_list<uint32_t> stops) {
  std::vector<uint32_t> s(stops);
  // The low byte of a 0xRRGGBB stop lands first, which gives blue, green, red order; the fourth
  // byte stays 0.
  std::vector<uint8_t> palette(1024);
  for (int i = 0; i < 256; i++) {
    // Expects at least two stops. Example with three stops: i = 128 gives at = 1.0039, so k = 1
    // and f = 0.0039.
    double at = i / 255.0 * (s.size() - 1);
    size_t k = static_cast<size_t>(at);
    // Only i = 255 reaches the last stop; clamping k makes it the end of the final segment with f
    // = 1.
    if (k >= s.size() - 1) k = s.size() - 2;
    double f = at - k;
    for (int c = 0; c < 3; c++) {
      double a = (s[k] >> (8 * c)) & 255, b = (s[k + 1] >> (8 * c)) & 255;
      palette[4 * i + c] = static_cast<uint8_t>(std::lround(a + (b - a) * f));
    }
  }
  return palette;
}

std::vector<unsigned char> bmp(int w, int h, const Pixels& pixels, const std::vector<uint8_t>& palette) {
  std::vector<unsigned char> out;
  // Pixels are w * h palette indices.
  writeBmp8(out, w, h, pixels.data(), palette.data(), 256);
  return out;
}

// An RGB picture from a function of (x, y) returning 0xRRGGBB.
template <class F>
Pixels rgbPicture(int w, int h, F colour) {
  // Row-major R, G, B bytes, top row first.
  Pixels rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t c = colour(x, y);
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
    }
  return rgb;
}

// Per-channel linear mix: f = 0 gives a and f = 1 gives b; mix(0x000000, 0xFFFFFF, 0.5) is
// 0x808080.
uint32_t mix(uint32_t a, uint32_t b, double f) {
  uint32_t out = 0;
  for (int c = 0; c < 3; c++) {
    double x = (a >> (8 * c)) & 255, y = (b >> (8 * c)) & 255;
    out |= static_cast<uint32_t>(std::lround(x + (y - x) * f)) << (8 * c);
  }
  return out;
}

void surfaceBitmaps(Members& demo) {
  const int n = 256;
  Pixels stone(n * n), grid(n * n), bump(n * n), leaves(n * n);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      size_t i = static_cast<size_t>(y) * n + x;
      stone[i] = static_cast<uint8_t>(std::lround(255 * fractal(x, y, n, n, 7)));
      // A neon grid: bright lines every 32 texels with a soft glow.
      int dx = std::min(x % 32, 32 - x % 32), dy = std::min(y % 32, 32 - y % 32);
      // Distance to the nearest grid line, 0..16.
      int d = std::min(dx, dy);
      grid[i] = static_cast<uint8_t>(d == 0 ? 255 : std::max(0, 200 - 45 * d) + (hash2(x, y, 3) & 15));
      // Round rivets for the bump map.
      double rx = (x % 64) - 31.5, ry = (y % 64) - 31.5;
      // Distance from the centre of each 64-texel cell.
      double r = std::sqrt(rx * rx + ry * ry);
      // Inside radius 20 it falls from about 251 near the centre to about 136 at the rim; outside
      // it is 40..71.
      bump[i] = static_cast<uint8_t>(r < 20 ? 255 - static_cast<int>(r * 6) : 40 + (hash2(x, y, 9) & 31));
      // Leaves: index 0 is the cut-out colour.
      double leaf = fractal(x, y, n, n, 21);
      // Example: leaf 0.6 gives index 120; indices cap at 255 from 0.9375 up.
      leaves[i] = leaf < 0.45 ? 0 : static_cast<uint8_t>(std::min(255.0, 60 + 400 * (leaf - 0.45)));
    }
  addMember(demo, "stone.bmp", bmp(n, n, stone, gradientPalette({0x201810, 0x605040, 0xA09070, 0xE0D8C0})));
  addMember(demo, "grid.bmp", bmp(n, n, grid, gradientPalette({0x000010, 0x100040, 0xC020C0, 0x40E0FF, 0xFFFFFF})));
  addMember(demo, "rivets.bmp", bmp(n, n, bump, gradientPalette({0x000000, 0xFFFFFF})));
  addMember(demo, "leaves.bmp", bmp(n, n, leaves, gradientPalette({0x000000, 0x104010, 0x30A040, 0xC0FF80})));
}

void surfaceJpegs(Members& demo) {
  const int n = 256;
  // Marble: blur levels are made from it (a JPEG without palette file).
  Pixels marble = rgbPicture(n, n, [&](int x, int y) {
    // Sine stripes across x, warped by noise.
    double v = std::sin((x + 90 * fractal(x, y, n, n, 11)) * 0.07) * 0.5 + 0.5;
    return mix(0x1C2A48, 0xE8F0FF, v);
  });
  std::vector<unsigned char> out;
  writeJpeg(out, n, n, 3, marble.data(), 90);
  addMember(demo, "marble.jpg", out);
  // Sunset: a JPEG whose colours come from its palette file.
  Pixels sunset = rgbPicture(n, n, [&](int x, int y) {
    double sky = y / 255.0;
    // A vertical gradient in two segments, a sun disc of radius 50 centred at (128, 170), and
    // below row 200 a dark band on one diagonal stripe in four.
    uint32_t c = sky < 0.5 ? mix(0x200850, 0xFF4060, sky * 2) : mix(0xFF4060, 0xFFD040, (sky - 0.5) * 2);
    double sx = x - 128, sy = y - 170;
    if (sx * sx + sy * sy < 50 * 50) c = 0xFFF0A0;
    if (y > 200 && ((x / 8 + y / 4) & 3) == 0) c = 0x100020;
    return c;
  });
  writeJpeg(out, n, n, 3, sunset.data(), 90);
  addMember(demo, "sunset.jpg", out);
  uint8_t red[256], green[256], blue[256];
  std::vector<uint8_t> ramp = gradientPalette({0x100020, 0x200850, 0xFF4060, 0xFFD040, 0xFFF0A0});
  // The palette file takes separate red, green and blue arrays, while ramp is stored blue, green,
  // red.
  for (int i = 0; i < 256; i++) red[i] = ramp[4 * i + 2], green[i] = ramp[4 * i + 1], blue[i] = ramp[4 * i];
  std::vector<unsigned char> pal;
  writePaletteFile(pal, red, green, blue);
  addMember(demo, "sunset.pal", pal);
}

// The landscape: 512 x 1024 colour and height maps of rolling hills with a river valley.
void heightMaps(Members& demo) {
  const int w = 512, h = 1024;
  Pixels height(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      double v = fractal(x, y, w, h, 41);
      // Normalised horizontal distance from a meandering line x = 256 + 60 sin(0.012 y).
      double valley = std::fabs(x - 256 - 60 * std::sin(y * 0.012)) / 256.0;
      // Heights drop to 35% on that line and stay whole from about 116 pixels away (0.5 / 2.2 *
      // 256).
      v = v * (0.35 + 0.65 * std::min(1.0, valley * 2.2));
      height[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::lround(255 * v));
    }
  std::vector<uint8_t> grey(1024);
  // An identity grey palette, so each index is its own brightness.
  for (int i = 0; i < 256; i++) grey[4 * i] = grey[4 * i + 1] = grey[4 * i + 2] = static_cast<uint8_t>(i);
  addMember(demo, "height_a.bmp", bmp(w, h, height, grey));
  Pixels colour = rgbPicture(w, h, [&](int x, int y) {
    int v = height[static_cast<size_t>(y) * w + x];
    // Three colour bands split at heights 70 and 150, each a gradient over its own range.
    uint32_t c = v < 70 ? mix(0x103060, 0x2080A0, v / 70.0)
                 : v < 150 ? mix(0x2A6020, 0x70902A, (v - 70) / 80.0)
                           : mix(0x807060, 0xF0F0F8, (v - 150) / 105.0);
    // Darkens each texel by up to 31/255, about 12%.
    return mix(c, 0x000000, (hash2(x, y, 5) & 31) / 255.0);
  });
  std::vector<unsigned char> out;
  writeJpeg(out, w, h, 3, colour.data(), 92);
  addMember(demo, "height_c.jpg", out);
}

}  // namespace

void makeTextures(Members& demo) {
  surfaceBitmaps(demo);
  surfaceJpegs(demo);
  heightMaps(demo);
}

namespace {

// The lines of the lyrics and titles, drawn with the built-in 4 x 5 font at `scale`.
struct LyricPicture {
  const char* name;
  const char* text;
  uint32_t top, bottom;  // colour gradient from top to bottom of the letters
};
// Each name becomes the members a_NAME.bmp and t_NAME.bmp; the longest names give 12-character
// member names.
const LyricPicture kLyrics[] = {
    {"title", "LUMIVORA", 0xFFE080, 0xFF4080},     {"credit", "A ZYN PRODUCTION", 0x80E0FF, 0x4060FF},
    {"light", "FOLLOW THE LIGHT", 0xFFFFFF, 0x80C0FF}, {"city", "THROUGH THE CITY", 0xFFC060, 0xFF6020},
    {"mirror", "MIRRORS AND DREAMS", 0xC0FFC0, 0x40C080}, {"drift", "WE DRIFT", 0xFF80FF, 0x8040FF},
    {"glow", "INTO THE GLOW", 0xFFFF80, 0xFF8000},  {"end", "THE END", 0xFFFFFF, 0xA0A0A0},
    {"thanks", "THANKS FOR WATCHING", 0x80FFFF, 0x2080FF},
};

void lyricPicture(Members& demo, const LyricPicture& lyric) {
  const uint8_t* font = builtinFontImage();
  // Glyph width and height are read from bytes 27 and 28 of the font image; the glyph bitmaps
  // start at byte 29, one gw * gh block per character code.
  const int gw = font[27], gh = font[28], glyphs = 29;
  const int scale = 4, pad = 4;
  int len = static_cast<int>(std::strlen(lyric.text));
  // Each character takes gw + 1 columns at scale 4, plus 4 pixels of padding on each side, and the
  // width is rounded up to a multiple of 4. With a 4 x 5 font, "LUMIVORA" gives 8 * 5 * 4 + 8 =
  // 168 by 28.
  int w = ((len * (gw + 1) * scale + 2 * pad) + 3) & ~3, h = gh * scale + 2 * pad;
  Pixels alpha(static_cast<size_t>(w) * h, 0), colour(static_cast<size_t>(w) * h, 0);
  for (int k = 0; k < len; k++) {
    const uint8_t* glyph = font + glyphs + static_cast<unsigned char>(lyric.text[k]) * gw * gh;
    for (int gy = 0; gy < gh; gy++)
      for (int gx = 0; gx < gw; gx++) {
        // Each set glyph cell fills a scale x scale block.
        if (!glyph[gy * gw + gx]) continue;
        for (int sy = 0; sy < scale; sy++)
          for (int sx = 0; sx < scale; sx++) {
            int x = pad + (k * (gw + 1) + gx) * scale + sx, y = pad + gy * scale + sy;
            alpha[static_cast<size_t>(y) * w + x] = 255;
          }
      }
  }
  // A soft one-pixel glow around the letters, and a vertical colour gradient.
  Pixels glow = alpha;
  // The border rows and columns are skipped, so they get neither glow nor gradient and stay index
  // 0.
  for (int y = 1; y < h - 1; y++)
    for (int x = 1; x < w - 1; x++) {
      size_t i = static_cast<size_t>(y) * w + x;
      if (!alpha[i] && (alpha[i - 1] || alpha[i + 1] || alpha[i - w] || alpha[i + w])) glow[i] = 110;
      // Row y maps to index 255 * y / (h - 1) of the two-stop palette: the top colour at the top
      // and the bottom colour at the bottom.
      colour[i] = static_cast<uint8_t>(255 * y / (h - 1));
    }
  std::vector<uint8_t> grey(1024);
  for (int i = 0; i < 256; i++) grey[4 * i] = grey[4 * i + 1] = grey[4 * i + 2] = static_cast<uint8_t>(i);
  // The greyscale a_ picture holds the letters with their glow; the t_ picture holds the colour.
  addMember(demo, std::string("a_") + lyric.name + ".bmp", bmp(w, h, glow, grey));
  addMember(demo, std::string("t_") + lyric.name + ".bmp", bmp(w, h, colour, gradientPalette({lyric.top, lyric.bottom})));
}

}  // namespace

void makeLyricPictures(Members& demo) {
  for (const LyricPicture& lyric : kLyrics) lyricPicture(demo, lyric);
}
