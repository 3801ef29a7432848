// Whether the engine can read a picture file, found without the engine's loader, which ends the
// process on a picture it cannot read.
#pragma once
#include <string>
#include <vector>

struct PictureInfo {
  bool readable = false;
  int width = 0, height = 0;  // when the header could be read
  std::string problem;        // why the engine cannot read it, or why it is incomplete
};

// A name ending in "jpg" (any case) is read as JPEG, every other name as an 8-bit BMP, as the
// engine chooses. A BMP is refused as the engine refuses it (signature, depth, layout) and
// when its pixel rows run past the file; a JPEG when libjpeg cannot decode it to its end.
PictureInfo pictureInfo(const std::string& name, const std::vector<unsigned char>& bytes);
bool readsAsJpeg(const std::string& name);
