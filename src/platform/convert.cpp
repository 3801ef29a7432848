// Pixel converters from the 32-bit FrameBuffer (bytes blue, green, red, unused) to a display
// surface's format, and the mode filter. Every converter converts byteCount / bytes-per-pixel
// pixels: the direct ones in steps of 4 or 8 pixels, the remainder pixel by pixel.
#include <cstring>
#include <emmintrin.h>

#include "platform/video.h"

// Shifted channel values for the surface's format, filled by buildChannelTables; the table
// converters read them, so they must be built for the current format before any convert*Table
// runs.
ChannelTables channelTables;

namespace {
// The shift of a channel's field: the index of the mask's lowest set bit, and 0 for an empty mask.
int trailingZeros(uint32_t mask) {
  if (mask == 0) return 0;
  int n = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    n++;
  }
  return n;
}

// The width of a channel's field, counted by clearing the lowest set bit until none is left.
int oneBits(uint32_t mask) {
  int n = 0;
  for (; mask; mask &= mask - 1) n++;
  return n;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue; e.g. 0x00FF8040 gives 0xF800 | 0x0400 |
// 0x0008 = 0xFC08.
inline uint16_t pack565(uint32_t p) {
  return static_cast<uint16_t>(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
}

// Each source byte is looked up in its channel's table and the shifted results are ORed.
inline uint32_t tablePixel(uint32_t p) {
  return channelTables.red[(p >> 16) & 255] | channelTables.green[(p >> 8) & 255] | channelTables.blue[p & 255];
}
}  // namespace

// Each 8-bit value is cut (or widened) to the field's width and shifted to its place; e.g. mask
// 0x07E0 gives shift 5 and loss 2, so 0x80 becomes 0x20 << 5 = 0x400. An empty mask gives loss 8,
// so every entry is 0.
void buildChannelTable(uint32_t mask, uint32_t* table) {
  int shift = trailingZeros(mask);
  int loss = 8 - oneBits(mask);
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t v = loss >= 0 ? (i >> loss) : (i << -loss);
    table[i] = shift < 32 ? (v << shift) : 0;
  }
}

void buildChannelTables(const PixelFormat& format) {
  buildChannelTable(format.redMask, channelTables.red);
  buildChannelTable(format.greenMask, channelTables.green);
  buildChannelTable(format.blueMask, channelTables.blue);
}

void convert16DirectScalar(void* destination, const uint32_t* source, int byteCount) {
  uint16_t* out = static_cast<uint16_t*>(destination);
  int pixels = byteCount / 2;
  for (int i = 0; i < pixels; i++) out[i] = pack565(source[i]);
}

// Eight pixels per step: the three fields are masked into place in 32-bit lanes, then the
// lanes are sign-extended from 16 bits so that the signed saturating pack keeps them exact.
void convert16Direct(void* destination, const uint32_t* source, int byteCount) {
  uint16_t* out = static_cast<uint16_t*>(destination);
  int pixels = byteCount / 2;
  int i = 0;
  const __m128i redMask = _mm_set1_epi32(0xF800), greenMask = _mm_set1_epi32(0x07E0), blueMask = _mm_set1_epi32(0x1F);
  for (; i + 8 <= pixels; i += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 4));
    __m128i pa = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(a, 8), redMask),
                                           _mm_and_si128(_mm_srli_epi32(a, 5), greenMask)),
                              _mm_and_si128(_mm_srli_epi32(a, 3), blueMask));
    __m128i pb = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(b, 8), redMask),
                                           _mm_and_si128(_mm_srli_epi32(b, 5), greenMask)),
                              _mm_and_si128(_mm_srli_epi32(b, 3), blueMask));
    // _mm_packs_epi32 saturates signed values, so 0xF800 (above 32767) would pack as 0x7FFF;
    // shifting it up and arithmetically back makes it -2048, which packs to exactly 0xF800.
    pa = _mm_srai_epi32(_mm_slli_epi32(pa, 16), 16);
    pb = _mm_srai_epi32(_mm_slli_epi32(pb, 16), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(pa, pb));
  }
  // The last pixels, fewer than eight, are done one at a time.
  for (; i < pixels; i++) out[i] = pack565(source[i]);
}

void convert16Table(void* destination, const uint32_t* source, int byteCount) {
  uint16_t* out = static_cast<uint16_t*>(destination);
  int pixels = byteCount / 2;
  for (int i = 0; i < pixels; i++) out[i] = static_cast<uint16_t>(tablePixel(source[i]));
}

// Eight pixels (24 bytes) per step written as three 64-bit words.
void convert24Direct(void* destination, const uint32_t* source, int byteCount) {
  unsigned char* out = static_cast<unsigned char*>(destination);
  int pixels = byteCount / 3;
  int i = 0;
  for (; i + 8 <= pixels; i += 8, out += 24) {
    const uint64_t p0 = source[i] & 0xFFFFFF, p1 = source[i + 1] & 0xFFFFFF, p2 = source[i + 2] & 0xFFFFFF,
                   p3 = source[i + 3] & 0xFFFFFF, p4 = source[i + 4] & 0xFFFFFF, p5 = source[i + 5] & 0xFFFFFF,
                   p6 = source[i + 6] & 0xFFFFFF, p7 = source[i + 7] & 0xFFFFFF;
    // Each pixel keeps its low three bytes: w0 holds p0, p1 and two bytes of p2; w1 holds p2's
    // last byte, p3, p4 and a byte of p5; w2 holds the rest. On a little-endian host this gives
    // blue, green, red for each pixel.
    uint64_t w0 = p0 | (p1 << 24) | (p2 << 48);
    uint64_t w1 = (p2 >> 16) | (p3 << 8) | (p4 << 32) | (p5 << 56);
    uint64_t w2 = (p5 >> 8) | (p6 << 16) | (p7 << 40);
    std::memcpy(out, &w0, 8);
    std::memcpy(out + 8, &w1, 8);
    std::memcpy(out + 16, &w2, 8);
  }
  // The remainder, fewer than eight pixels, written as blue, green, red.
  for (; i < pixels; i++, out += 3) {
    uint32_t p = source[i];
    out[0] = static_cast<unsigned char>(p);
    out[1] = static_cast<unsigned char>(p >> 8);
    out[2] = static_cast<unsigned char>(p >> 16);
  }
}

void convert24Table(void* destination, const uint32_t* source, int byteCount) {
  unsigned char* out = static_cast<unsigned char*>(destination);
  int pixels = byteCount / 3;
  for (int i = 0; i < pixels; i++, out += 3) {
    // The table result's low three bytes are stored lowest first.
    uint32_t p = tablePixel(source[i]);
    out[0] = static_cast<unsigned char>(p);
    out[1] = static_cast<unsigned char>(p >> 8);
    out[2] = static_cast<unsigned char>(p >> 16);
  }
}

void convert32Copy(void* destination, const uint32_t* source, int byteCount) {
  // Only whole pixels are copied: byteCount is rounded down to a multiple of 4.
  std::memcpy(destination, source, static_cast<size_t>(byteCount / 4) * 4);
}

void convert32Table(void* destination, const uint32_t* source, int byteCount) {
  uint32_t* out = static_cast<uint32_t*>(destination);
  int pixels = byteCount / 4;
  for (int i = 0; i < pixels; i++) out[i] = tablePixel(source[i]);
}

namespace {
bool isRgb888(const PixelFormat& f) {
  return f.redMask == 0xFF0000 && f.greenMask == 0x00FF00 && f.blueMask == 0x0000FF;
}
bool isRgb565(const PixelFormat& f) { return f.redMask == 0xF800 && f.greenMask == 0x07E0 && f.blueMask == 0x001F; }
}  // namespace

// The direct converters need exact masks (565 for 16 bits, 888 for 24 and 32), plus
// processorFamily below 6 for 16 bits or MMX for 24 and 32; anything else uses the tables, and
// other depths get nullptr.
ConvertRow chooseConverter(const PixelFormat& format, int processorFamily, bool hasMMX) {
  switch (format.bitsPerPixel) {
    case 16:
      return isRgb565(format) && processorFamily < 6 ? convert16Direct : convert16Table;
    case 24:
      return isRgb888(format) && hasMMX ? convert24Direct : convert24Table;
    case 32:
      return isRgb888(format) && hasMMX ? convert32Copy : convert32Table;
    default:
      return nullptr;
  }
}

// Returns 0 for a mode without size or format, a palette or non-RGB format, a size not a multiple
// of 4, or a depth other than 16, 24 or 32; otherwise fills mode and returns 1.
int classifyMode(const OfferedMode& offered, bool hasMMX, VideoMode* mode) {
  const PixelFormat& f = offered.format;
  if (!offered.hasSize || !offered.hasFormat || !f.rgb || f.paletteIndexed) return 0;
  if (offered.width <= 0 || offered.height <= 0 || (offered.width & 3) || (offered.height & 3)) return 0;
  if (f.bitsPerPixel != 16 && f.bitsPerPixel != 24 && f.bitsPerPixel != 32) return 0;
  mode->width = offered.width;
  mode->height = offered.height;
  mode->bitsPerPixel = f.bitsPerPixel;
  mode->flags = 0;
  // A pitch that holds more pixels than the width marks the mode slow; e.g. 640 wide at 32 bits
  // with pitch 2816 gives 704, while pitch 2560 gives 640 and passes.
  if (offered.pitch && static_cast<int64_t>(offered.pitch) * 8 / f.bitsPerPixel != offered.width)
    mode->flags |= VM_SLOW_FORMAT;
  if (f.bitsPerPixel == 16 && isRgb565(f)) mode->flags |= VM_DIRECT_FORMAT;
  // At 24 bits every mode gets one of the two flags; 16- and 32-bit modes with other masks get
  // neither.
  if (f.bitsPerPixel == 24) mode->flags |= (hasMMX && isRgb888(f)) ? VM_DIRECT_FORMAT : VM_SLOW_FORMAT;
  if (f.bitsPerPixel == 32 && isRgb888(f)) mode->flags |= VM_DIRECT_FORMAT;
  return 1;
}
