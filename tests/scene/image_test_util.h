// Helpers of the image tests: pictures made in memory and read through a memory stream, and
// the outcome of a fatal path with its message.
#pragma once
#include <string>
#include <vector>

#include "core/binfile.h"
#include "core/fatal.h"
#include "scene/image_read.h"
#include "test_util.h"
#include "writers/image_writers.h"

inline std::string& lastFatalBox() {
  static std::string text;
  return text;
}

struct FatalOutcome {
  int status;           // exit status of the fatal path, -1 when the body returned
  std::string message;  // the termination message's text
};

template <class F>
FatalOutcome fatalOutcome(F body) {
  lastFatalBox().clear();
  setMessageBoxHook([](const char*, const char* text) { lastFatalBox() = text; });
  int status = fatalStatusOf(body);
  setMessageBoxHook(nullptr);
  return {status, lastFatalBox()};
}

// The streams are static: a fatal path leaves these functions by a jump, which must not skip
// destructors.
inline Texture* bmpFromBytes(std::vector<unsigned char>& bytes, int bottomUp) {
  static mbinfile stream;
  stream.openBlock(bytes.data(), static_cast<int>(bytes.size()), 0);
  return readBmp(&stream, bottomUp);
}

inline Texture* jpegFromBytes(std::vector<unsigned char>& bytes, int bottomUp, int blurLevels,
                              std::vector<unsigned char>* paletteFile = nullptr) {
  static mbinfile stream, palette;
  stream.openBlock(bytes.data(), static_cast<int>(bytes.size()), 0);
  if (paletteFile) palette.openBlock(paletteFile->data(), static_cast<int>(paletteFile->size()), 0);
  return readJpeg(&stream, paletteFile ? &palette : nullptr, bottomUp, blurLevels);
}

// A smooth colour picture: red rises to the right, green downwards, blue is constant.
inline std::vector<uint8_t> gradientRgb(int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      p[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      p[2] = 96;
    }
  return rgb;
}
