// Whether the engine can read a picture file, without reading it through the engine's loader
// (which ends the process on a picture it cannot read): the same choice of reader by name,
// the same refusals of a BMP header, and a whole JPEG decode through libjpeg with an error
// exit that returns here.
#include "makeshow/pictures.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <jpeglib.h>

namespace {

uint32_t u16At(const unsigned char* p) { return p[0] | p[1] << 8; }
uint32_t u32At(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool readBmpInfo(const std::vector<unsigned char>& bytes, PictureInfo& info) {
  constexpr size_t HEADER = 54;
  if (bytes.size() < HEADER || u16At(bytes.data()) != 0x4D42) {
    info.problem = "not a BMP (the engine reads 8-bit BMP files, and JPEG files named .jpg)";
    return false;
  }
  const unsigned char* h = bytes.data();
  uint32_t depth = u16At(h + 28);
  if (depth != 8) {
    info.problem = "a BMP of " + std::to_string(depth) + " bits per pixel; the engine reads 8-bit BMP files only";
    return false;
  }
  uint32_t colours = u32At(h + 46);
  if (colours == 0) colours = 256;
  int32_t width = static_cast<int32_t>(u32At(h + 18));
  int32_t height = static_cast<int32_t>(u32At(h + 22));
  if (height < 0 && height != INT32_MIN) height = -height;
  if (colours > 256 || u32At(h + 10) != HEADER + 4 * colours || u16At(h + 26) != 1 || u32At(h + 30) != 0 ||
      width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > INT32_MAX - 3 * static_cast<int64_t>(height)) {
    info.problem = "a BMP layout the engine does not read (it reads uncompressed 8-bit BMP files, palette right "
                   "after the 54-byte header)";
    return false;
  }
  info.width = width;
  info.height = height;
  uint64_t need = HEADER + 4ull * colours + (static_cast<uint64_t>(width) + (-width & 3)) * height;
  if (bytes.size() < need) {
    info.problem = "the BMP ends " + std::to_string(need - bytes.size()) + " bytes before its last pixel row";
    return false;
  }
  return true;
}

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo) {
  JpegError* error = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}
// Warnings (shown once each): the first is kept.
void jpegWarning(j_common_ptr cinfo) {
  JpegError* error = reinterpret_cast<JpegError*>(cinfo->err);
  if (!error->message[0]) (*cinfo->err->format_message)(cinfo, error->message);
}

bool readJpegInfo(const std::vector<unsigned char>& bytes, PictureInfo& info) {
  if (bytes.empty()) {
    info.problem = "an empty file";
    return false;
  }
  jpeg_decompress_struct cinfo;
  JpegError error;
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = jpegErrorExit;
  error.pub.output_message = jpegWarning;
  error.message[0] = 0;
  if (setjmp(error.jump)) {
    info.problem = std::string("not a JPEG the engine reads: ") + error.message;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  info.width = static_cast<int>(cinfo.output_width);
  info.height = static_cast<int>(cinfo.output_height);
  // The row comes from libjpeg's own pool: an error exit jumps over this frame, so it holds
  // nothing that needs a destructor.
  JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               cinfo.output_width * cinfo.output_components, 1);
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
  jpeg_finish_decompress(&cinfo);
  // libjpeg decodes damaged data and a file that ends early with a warning, as the engine does;
  // the picture then shows what could be decoded.
  bool damaged = error.pub.num_warnings > 0;
  if (damaged) {
    info.problem = std::string("a damaged JPEG: ") + error.message;
  }
  jpeg_destroy_decompress(&cinfo);
  return !damaged;
}

}  // namespace

bool readsAsJpeg(const std::string& name) {
  return name.size() >= 3 && strncasecmp(name.c_str() + name.size() - 3, "jpg", 3) == 0;
}

PictureInfo pictureInfo(const std::string& name, const std::vector<unsigned char>& bytes) {
  PictureInfo info;
  info.readable = readsAsJpeg(name) ? readJpegInfo(bytes, info) : readBmpInfo(bytes, info);
  return info;
}
