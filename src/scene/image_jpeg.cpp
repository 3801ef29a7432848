// JPEG pictures through libjpeg: our own data source over a binfile, our own error manager
// (messages to the log, errors fatal), two-pass quantisation to 256 colours or a fixed map
// from a palette file, greyscale pictures with a grey ramp, and blur-level textures.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "core/alloc.h"
#include "core/binfile.h"
#include "core/fatal.h"
#include "core/log.h"
#include "scene/image_read.h"

namespace {
constexpr int SOURCE_BUFFER_SIZE = 4096;
constexpr int PENDING_SLOTS = 6;

struct JpegSource {
  jpeg_source_mgr pub;
  binfile* stream;
  JOCTET* buffer;
  boolean startOfFile;
};

// The decoder state: one instance, used by the main thread only. Allocations of the load in
// progress are kept in pending: when a fatal path is turned into a jump by a test or fuzz
// termination routine they stay reachable here, and the next load releases them.
struct JpegState {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  void* pending[PENDING_SLOTS];
  char message[JMSG_LENGTH_MAX + 270];
  const char* name;  // the picture being decoded, named in a fatal message; null for none
};
JpegState state;

void* keep(void* block) {
  for (void*& slot : state.pending)
    if (!slot) {
      slot = block;
      return block;
    }
  return block;
}

void releasePending() {
  for (void*& slot : state.pending) {
    free(slot);
    slot = nullptr;
  }
}

void forgetPending() {
  for (void*& slot : state.pending) slot = nullptr;
}

void outputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  logText("jpeg: ");
  logLine(text);
}

// libjpeg errors end the demo: the error exit never returns into libjpeg.
void errorExit(j_common_ptr cinfo) {
  (*cinfo->err->format_message)(cinfo, state.message);
  if (state.name && *state.name) {
    size_t used = std::strlen(state.message);
    std::snprintf(state.message + used, sizeof state.message - used, " (%.256s)", state.name);
  }
  logText("jpeg: ");
  logLine(state.message);
  jpeg_destroy(cinfo);
  fatalExit(TC_LOADER, state.message);
}

void initSource(j_decompress_ptr cinfo) {
  reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = TRUE;
}

// An empty stream is an error; a stream that ends early gets an end-of-image marker so the
// decoder finishes what it has.
boolean fillInputBuffer(j_decompress_ptr cinfo) {
  JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
  int got = src->stream->read(src->buffer, SOURCE_BUFFER_SIZE);
  if (got <= 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(got);
  src->startOfFile = FALSE;
  return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
  JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
  if (count <= 0) return;
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    fillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void termSource(j_decompress_ptr) {}

void attachSource(binfile* stream) {
  j_decompress_ptr cinfo = &state.cinfo;
  if (!cinfo->src) {
    JpegSource* src = static_cast<JpegSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, SOURCE_BUFFER_SIZE));
    cinfo->src = &src->pub;
  }
  JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
  src->pub.init_source = initSource;
  src->pub.fill_input_buffer = fillInputBuffer;
  src->pub.skip_input_data = skipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = termSource;
  src->stream = stream;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
}

void createDecompressor() {
  releasePending();
  state.cinfo.err = jpeg_std_error(&state.error);
  state.error.error_exit = errorExit;
  state.error.output_message = outputMessage;
  jpeg_create_decompress(&state.cinfo);
}

// Starts the stream over for a second decode of the same picture; the warning count of the
// first decode is kept so a warning is shown once per picture.
void rewindDecode(binfile* stream) {
  long warnings = state.error.num_warnings;
  stream->seek(0);
  attachSource(stream);
  jpeg_read_header(&state.cinfo, TRUE);
  state.error.num_warnings = warnings;
}

// Pixel bytes of a picture; a size the 32-bit fields cannot describe is a memory failure.
void* allocatePixels(int64_t bytes) {
  if (bytes <= 0 || bytes > INT32_MAX) {
    jpeg_destroy_decompress(&state.cinfo);
    logLine("malloc: Error - Allocation failed!");
    fatalExit(TC_MEMORY, "");
  }
  return keep(malloc(static_cast<size_t>(bytes)));
}

// Reads every output row; row y goes to rows + y' * rowBytes (y' flipped for bottomUp).
void readRows(uint8_t* rows, int rowBytes, int bottomUp) {
  j_decompress_ptr cinfo = &state.cinfo;
  JSAMPARRAY line = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 static_cast<JDIMENSION>(rowBytes), 1);
  int height = static_cast<int>(cinfo->output_height);
  while (cinfo->output_scanline < cinfo->output_height) {
    int y = static_cast<int>(cinfo->output_scanline);
    if (jpeg_read_scanlines(cinfo, line, 1) != 1) break;
    int target = bottomUp ? height - 1 - y : y;
    std::memcpy(rows + static_cast<size_t>(target) * rowBytes, line[0], static_cast<size_t>(rowBytes));
  }
}

// Reads up to three 256-byte planes (red, green, blue) into a colour map from the image pool.
JSAMPARRAY readPaletteFile(binfile* paletteStream) {
  j_decompress_ptr cinfo = &state.cinfo;
  JSAMPARRAY map = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, 256, 3);
  for (int plane = 0; plane < 3; plane++) {
    int got = paletteStream->read(map[plane], 256);
    if (got < 0) got = 0;
    if (got < 256) std::memset(map[plane] + got, 0, static_cast<size_t>(256 - got));
  }
  return map;
}

void requestQuantisation(JSAMPARRAY fixedMap) {
  j_decompress_ptr cinfo = &state.cinfo;
  cinfo->out_color_space = JCS_RGB;
  cinfo->quantize_colors = TRUE;
  cinfo->desired_number_of_colors = 256;
  if (fixedMap) {
    cinfo->colormap = fixedMap;
    cinfo->actual_number_of_colors = 256;
    cinfo->two_pass_quantize = FALSE;
    cinfo->dither_mode = JDITHER_NONE;
  } else {
    cinfo->two_pass_quantize = TRUE;
    cinfo->dither_mode = JDITHER_FS;
  }
  cinfo->dct_method = JDCT_FLOAT;
}

// Palette entry i = (blue, green, red, 0) from the quantiser's colour map.
void copyColourMap(uint8_t* palette) {
  j_decompress_ptr cinfo = &state.cinfo;
  int count = cinfo->actual_number_of_colors;
  if (count > 256) count = 256;
  for (int i = 0; i < count; i++) {
    palette[4 * i] = cinfo->colormap[2][i];
    palette[4 * i + 1] = cinfo->colormap[1][i];
    palette[4 * i + 2] = cinfo->colormap[0][i];
    palette[4 * i + 3] = 0;
  }
}

Texture* finishTexture(int width, int height, uint8_t* pixels, uint8_t* palette) {
  Texture* texture = static_cast<Texture*>(malloc(sizeof(Texture)));
  texture->width = width;
  texture->height = height;
  texture->pixels = pixels;
  texture->palette = palette;
  texture->base = pixels;
  jpeg_destroy_decompress(&state.cinfo);
  forgetPending();
  return texture;
}

// The decoded picture as RGB, then the two-pass quantiser's palette for it alone (from a
// second decode), then all four copies mapped onto that palette.
Texture* decodeBlurLevels(binfile* stream, int bottomUp) {
  j_decompress_ptr cinfo = &state.cinfo;
  cinfo->out_color_space = JCS_RGB;
  cinfo->dct_method = JDCT_FLOAT;
  jpeg_start_decompress(cinfo);
  int width = static_cast<int>(cinfo->output_width), height = static_cast<int>(cinfo->output_height);
  int64_t rgbBytes = static_cast<int64_t>(width) * height * 3;
  uint8_t* pixels = static_cast<uint8_t*>(allocatePixels(static_cast<int64_t>(width) * height * 4));
  uint8_t* rgb = static_cast<uint8_t*>(allocatePixels(rgbBytes));
  uint8_t* blurred = static_cast<uint8_t*>(allocatePixels(rgbBytes));
  uint8_t* palette = static_cast<uint8_t*>(keep(calloc(TEXTURE_PALETTE_BYTES, 1)));
  readRows(rgb, width * 3, 0);
  jpeg_finish_decompress(cinfo);

  // The two-pass quantiser chooses its colours while decompression starts (its first pass
  // runs over the whole picture); its mapped rows are not needed.
  rewindDecode(stream);
  requestQuantisation(nullptr);
  jpeg_start_decompress(cinfo);
  copyColourMap(palette);
  uint8_t red[256], green[256], blue[256];
  int count = cinfo->actual_number_of_colors;
  for (int i = 0; i < 256; i++) {
    blue[i] = palette[4 * i];
    green[i] = palette[4 * i + 1];
    red[i] = palette[4 * i + 2];
  }
  jpeg_abort_decompress(cinfo);

  PaletteMapper* mapper = static_cast<PaletteMapper*>(keep(createPaletteMapper(red, green, blue, count)));
  RgbImage image = {width, height, rgb};
  mapFloydSteinberg(mapper, image, pixels, 4, bottomUp);
  for (int j = 1; j <= 3; j++) {
    blurCopy(image, j, blurred);
    RgbImage copy = {width, height, blurred};
    mapFloydSteinberg(mapper, copy, pixels + j, 4, bottomUp);
  }
  free(rgb);
  free(blurred);
  destroyPaletteMapper(mapper);
  for (void*& slot : state.pending)
    if (slot == rgb || slot == blurred || slot == mapper) slot = nullptr;
  return finishTexture(width, 4 * height, pixels, palette);
}
}  // namespace

Texture* readJpeg(binfile* stream, binfile* paletteStream, int bottomUp, int blurLevels, int* madeBlurLevels,
                  const char* name) {
  state.name = name;
  createDecompressor();
  j_decompress_ptr cinfo = &state.cinfo;
  JSAMPARRAY fixedMap = paletteStream ? readPaletteFile(paletteStream) : nullptr;
  attachSource(stream);
  jpeg_read_header(cinfo, TRUE);
  int grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
  int blur = !grey && !fixedMap && blurLevels;
  if (madeBlurLevels) *madeBlurLevels = blur;
  if (blur) return decodeBlurLevels(stream, bottomUp);

  if (grey) {
    cinfo->out_color_space = JCS_GRAYSCALE;
    cinfo->quantize_colors = FALSE;
    cinfo->dct_method = JDCT_FLOAT;
  } else {
    requestQuantisation(fixedMap);
  }
  jpeg_start_decompress(cinfo);
  int width = static_cast<int>(cinfo->output_width), height = static_cast<int>(cinfo->output_height);
  uint8_t* pixels = static_cast<uint8_t*>(allocatePixels(static_cast<int64_t>(width) * height));
  uint8_t* palette = static_cast<uint8_t*>(keep(calloc(TEXTURE_PALETTE_BYTES, 1)));
  readRows(pixels, width, bottomUp);
  if (grey) {
    for (int i = 0; i < 256; i++) palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
  } else {
    copyColourMap(palette);
  }
  jpeg_finish_decompress(cinfo);
  return finishTexture(width, height, pixels, palette);
}

uint32_t* readJpegRgb(binfile* stream, int* width, int* height) {
  state.name = nullptr;
  createDecompressor();
  j_decompress_ptr cinfo = &state.cinfo;
  attachSource(stream);
  jpeg_read_header(cinfo, TRUE);
  cinfo->out_color_space = JCS_RGB;
  cinfo->quantize_colors = FALSE;
  cinfo->dct_method = JDCT_FLOAT;
  jpeg_start_decompress(cinfo);
  int w = static_cast<int>(cinfo->output_width), h = static_cast<int>(cinfo->output_height);
  uint8_t* rgb = static_cast<uint8_t*>(allocatePixels(static_cast<int64_t>(w) * h * 3));
  uint32_t* words = static_cast<uint32_t*>(allocatePixels(static_cast<int64_t>(w) * h * 4));
  readRows(rgb, w * 3, 0);
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; i++)
    words[i] = static_cast<uint32_t>(rgb[3 * i]) << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
  free(rgb);
  forgetPending();
  *width = w;
  *height = h;
  return words;
}
