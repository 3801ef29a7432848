// libFuzzer target for the BMP and JPEG readers. The first byte picks the reader and its
// options; the fatal path (code -7 for bad pictures) is turned into a jump back here.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "core/binfile.h"
#include "core/fatal.h"
#include "core/log.h"
#include "scene/image_read.h"

namespace {
constexpr size_t MAX_INPUT = 1 << 20;
constexpr uint64_t MAX_PIXELS = 1 << 18;

std::jmp_buf fatalJump;

void jumpBack(int) { std::longjmp(fatalJump, 1); }
void quietBox(const char*, const char*) {}

struct HeaderProbe {
  jpeg_error_mgr error;
  std::jmp_buf jump;
};

void probeExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<HeaderProbe*>(cinfo->client_data)->jump, 1);
}
void probeQuiet(j_common_ptr) {}

// The picture sizes the readers would allocate, so the target can skip inputs that only
// measure how much memory the machine has.
uint64_t jpegPixels(const uint8_t* data, size_t size) {
  jpeg_decompress_struct cinfo;
  HeaderProbe probe;
  cinfo.err = jpeg_std_error(&probe.error);
  probe.error.error_exit = probeExit;
  probe.error.output_message = probeQuiet;
  cinfo.client_data = &probe;
  jpeg_create_decompress(&cinfo);
  uint64_t pixels = 0;
  if (setjmp(probe.jump) == 0) {
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    pixels = static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height;
  }
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

uint64_t bmpPixels(const uint8_t* data, size_t size) {
  if (size < 26) return 0;
  int32_t width, height;
  std::memcpy(&width, data + 18, 4);
  std::memcpy(&height, data + 22, 4);
  int64_t w = width < 0 ? -static_cast<int64_t>(width) : width;
  int64_t h = height < 0 ? -static_cast<int64_t>(height) : height;
  return static_cast<uint64_t>(w * h);
}
}  // namespace

// Keeps the pixel walk from being optimised away.
unsigned fuzzSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > MAX_INPUT) return 0;
  static bool once = [] {
    setTerminationRoutine(jumpBack);
    setMessageBoxHook(quietBox);
    return true;
  }();
  (void)once;
  uint8_t options = data[0];
  const uint8_t* picture = data + 1;
  size_t pictureSize = size - 1;
  bool bmp = options & 1;
  int bottomUp = options >> 1 & 1;
  int blurLevels = options >> 2 & 1;
  bool withPalette = options >> 3 & 1;
  if ((bmp ? bmpPixels(picture, pictureSize) : jpegPixels(picture, pictureSize)) > MAX_PIXELS) return 0;

  static mbinfile stream, palette;
  static uint8_t paletteBytes[768];
  for (int i = 0; i < 768; i++) paletteBytes[i] = static_cast<uint8_t>(i * 37);
  if (setjmp(fatalJump) == 0) {
    stream.openBlock(const_cast<uint8_t*>(picture), static_cast<int>(pictureSize), 0);
    Texture* texture;
    if (bmp) {
      texture = readBmp(&stream, bottomUp);
    } else {
      if (withPalette) palette.openBlock(paletteBytes, 768, 0);
      texture = readJpeg(&stream, withPalette ? &palette : nullptr, bottomUp, blurLevels);
    }
    // Touch every pixel byte and the palette so the sanitizers see the whole picture.
    size_t bytes = static_cast<size_t>(texture->width) * texture->height;
    unsigned sum = 0;
    for (size_t i = 0; i < bytes; i++) sum += texture->pixels[i];
    for (int i = 0; i < TEXTURE_PALETTE_BYTES; i++) sum += texture->palette[i];
    freeTexture(texture);
    fuzzSink = sum;
  }
  stream.close();
  palette.close();
  return 0;
}
