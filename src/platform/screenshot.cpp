// The screenshot writer: a 54-byte header (file header and BITMAPINFOHEADER), then the rows
// bottom-up, each pixel blue, green, red, each row as it stands (no padding to 4 bytes).
#include "platform/screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/binfile.h"
#include "core/log.h"

namespace {
// A screenshot that cannot be written is said once a run on standard error (the log has its
// line each time).
void sayScreenshotFailure(const char* name, int error) {
  static bool said = false;
  if (said) return;
  said = true;
  std::fprintf(stderr, "cannot write the screenshot \"%s\": %s\n", name, std::strerror(error));
  std::fflush(stderr);
}
}  // namespace

int writeScreenshot(const char* name, const uint32_t* pixels, int width, int height) {
  sbinfile file;
  errno = 0;
  if (file.openFile(name, FO_WRITE_SEQUENTIAL | FO_CREATE_OR_CUT) != 0) {
    int error = errno != 0 ? errno : EIO;
    logLine("file creation failed!");
    sayScreenshotFailure(name, error);
    return 0;
  }
  bool written = true;
  int error = 0;
  auto put = [&](const void* bytes, int count) {
    errno = 0;
    if (written && file.write(bytes, count) != count) {
      written = false;
      error = errno != 0 ? errno : EIO;
    }
  };
  uint8_t header[54] = {};
  auto put32 = [&](int at, uint32_t v) {
    for (int k = 0; k < 4; k++) header[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  uint32_t imageBytes = static_cast<uint32_t>(width) * height * 3;
  header[0] = 'B';
  header[1] = 'M';
  put32(2, imageBytes + 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  header[26] = 1;
  header[28] = 24;
  put32(34, imageBytes);
  put(header, 54);
  uint8_t* row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 3 + 1));
  for (int y = height - 1; y >= 0; y--) {
    const uint32_t* src = pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; x++) {
      row[x * 3] = static_cast<uint8_t>(src[x]);
      row[x * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(src[x] >> 16);
    }
    put(row, width * 3);
  }
  std::free(row);
  file.close();
  if (!written) {
    // A full disk: the part written is no picture.
    std::remove(name);
    logLine("file write failed!");
    sayScreenshotFailure(name, error);
    return 0;
  }
  return 1;
}
