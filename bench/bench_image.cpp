// Loading a 256 x 256 colour JPEG as a blur-level texture (goal: under 30 ms), and the parts
// of that load: the decode with two-pass quantisation, the blurred copies, the palette mapping.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/binfile.h"
#include "scene/image_read.h"
#include "writers/image_writers.h"

namespace {
// A picture with texture in it: gradients, a checker and pseudo-random grain, so the
// quantiser and the dithering have real work.
std::vector<uint8_t> busyPicture(int size) {
  // Three bytes per pixel, rows packed with no padding.
  std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * 3);
  uint32_t seed = 0x2545F491u;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      // A 32-bit xorshift. Its low five bits minus 16 give grain from -16 to 15.
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      int grain = static_cast<int>(seed & 31) - 16;
      // Squares of 32 pixels alternate, adding 40 to green on every other square.
      int checker = ((x >> 5) ^ (y >> 5)) & 1 ? 40 : 0;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * size + x) * 3];
      // Clamping keeps each channel in a byte: x = 250 with grain 15 gives 265, which is stored as
      // 255.
      p[0] = static_cast<uint8_t>(std::clamp(x + grain, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(y / 2 + checker + grain, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(255 - x / 2 - y / 3 + grain, 0, 255));
    }
  return rgb;
}

std::vector<unsigned char>& jpegFile() {
  // Encoded once at quality 85 on the first call. Later calls return the same cached bytes.
  static std::vector<unsigned char> file;
  if (file.empty()) {
    std::vector<uint8_t> rgb = busyPicture(256);
    writeJpeg(file, 256, 256, 3, rgb.data(), 85);
  }
  return file;
}

Texture* load(int blurLevels) {
  std::vector<unsigned char>& file = jpegFile();
  mbinfile stream;
  // Each load opens a fresh stream over the cached bytes, so every iteration decodes from the
  // start.
  stream.openBlock(file.data(), static_cast<int>(file.size()), 0);
  return readJpeg(&stream, nullptr, 1, blurLevels);
}

void BM_LoadBlurTexture256(benchmark::State& state) {
  for (auto _ : state) {
    Texture* t = load(1);
    benchmark::DoNotOptimize(t->pixels);
    // The texture is freed inside the loop, so its release is timed along with the load.
    freeTexture(t);
  }
}
BENCHMARK(BM_LoadBlurTexture256)->Unit(benchmark::kMillisecond);

void BM_LoadPlainTexture256(benchmark::State& state) {
  for (auto _ : state) {
    Texture* t = load(0);
    benchmark::DoNotOptimize(t->pixels);
    freeTexture(t);
  }
}
BENCHMARK(BM_LoadPlainTexture256)->Unit(benchmark::kMillisecond);

void BM_BlurCopies256(benchmark::State& state) {
  std::vector<uint8_t> rgb = busyPicture(256), out(rgb.size());
  RgbImage image{256, 256, rgb.data()};
  for (auto _ : state)
    for (int j = 1; j <= 3; j++) {
      blurCopy(image, j, out.data());
      benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BlurCopies256)->Unit(benchmark::kMillisecond);

void BM_FloydSteinberg256(benchmark::State& state) {
  std::vector<uint8_t> rgb = busyPicture(256), out(256 * 256);
  uint8_t red[256], green[256], blue[256];
  for (int i = 0; i < 256; i++) {
    // 8 red levels, 8 green and 4 blue. For example i = 200 gives red 0, green 36 and blue 255.
    red[i] = static_cast<uint8_t>((i & 7) * 36);
    green[i] = static_cast<uint8_t>((i >> 3 & 7) * 36);
    blue[i] = static_cast<uint8_t>((i >> 6) * 85);
  }
  RgbImage image{256, 256, rgb.data()};
  for (auto _ : state) {
    // The mapper is created and destroyed in each iteration, so its setup is timed with the
    // mapping.
    PaletteMapper* mapper = createPaletteMapper(red, green, blue, 256);
    mapFloydSteinberg(mapper, image, out.data(), 1, 0);
    destroyPaletteMapper(mapper);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FloydSteinberg256)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
