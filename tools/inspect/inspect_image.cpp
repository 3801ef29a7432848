// inspect image DIR NAME [--bottom-up] [--blur] [--png OUT]: the texture loadImage makes of a
// picture in the data folder DIR, as JSON, and optionally the picture through its palette.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/binfile.h"
#include "core/paq.h"
#include "inspect/inspect.h"
#include "platform/png_writer.h"
#include "scene/image.h"

namespace {
// Level 0 of the texture (byte 0 of each texel of a blur-level texture) as RGB rows, top row
// first.
std::vector<unsigned char> pictureRgb(const Texture* t, int blur, int bottomUp, int& width, int& height) {
  int bytesPerTexel = blur ? 4 : 1;
  width = t->width;
  height = t->height / bytesPerTexel;
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; y++) {
    int stored = bottomUp ? height - 1 - y : y;
    for (int x = 0; x < width; x++) {
      int index = t->pixels[(static_cast<size_t>(stored) * width + x) * bytesPerTexel];
      unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = t->palette[4 * index + 2];
      p[1] = t->palette[4 * index + 1];
      p[2] = t->palette[4 * index];
    }
  }
  return rgb;
}

int inspectImage(int argc, char** argv) {
  const char* dir = nullptr;
  const char* name = nullptr;
  const char* pngPath = nullptr;
  int bottomUp = 0, blur = 0;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--bottom-up")) bottomUp = 1;
    else if (!std::strcmp(argv[i], "--blur")) blur = 1;
    else if (!std::strcmp(argv[i], "--png") && i + 1 < argc) pngPath = argv[++i];
    else if (argv[i][0] == '-') return 2;
    else if (!dir) dir = argv[i];
    else if (!name) name = argv[i];
    else return 2;
  }
  if (!dir || !name) return 2;

  // The data folder as the player reads it: plain files in DIR, then DIR/demo.paq.
  setPlainFileFolder(dir);
  static sbinfile archiveFile;
  static paqbinfile archive;
  std::string paqPath = std::string(dir) + "/demo.paq";
  struct stat st;
  if (stat(paqPath.c_str(), &st) == 0 && archiveFile.openFile(paqPath.c_str(), FO_READ_SEEKABLE) == 0)
    archive.setArchive(&archiveFile);

  // A blur request makes a blur-level texture of colour JPEG pictures only; the loader says
  // which it made.
  int isBlur = 0;
  Texture* texture = loadImage(&archive, name, bottomUp, blur, &isBlur);
  if (!texture) {
    std::fprintf(stderr, "inspect image: %s: could not be loaded\n", name);
    return 1;
  }
  std::string out = "{\"name\": " + jsonString(name) + ", \"width\": " + std::to_string(texture->width) +
                    ", \"height\": " + std::to_string(texture->height) + ", \"blur\": " + (isBlur ? "true" : "false") +
                    ", \"palette\": [";
  for (int i = 0; i < 256; i++) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%s[%d, %d, %d]", i ? ", " : "", texture->palette[4 * i + 2],
                  texture->palette[4 * i + 1], texture->palette[4 * i]);
    out += entry;
  }
  out += "]}\n";
  std::fputs(out.c_str(), stdout);
  int status = 0;
  if (pngPath) {
    int width, height;
    std::vector<unsigned char> rgb = pictureRgb(texture, isBlur, bottomUp, width, height);
    if (!writePngFile(pngPath, {rgb.data(), width, height, PngPixels::kRgb})) {
      std::fprintf(stderr, "inspect image: %s: cannot write the PNG file\n", pngPath);
      status = 1;
    }
  }
  freeTexture(texture);
  archive.closeArchive();
  archiveFile.close();
  return status;
}

InspectCommand command("image", "image DIR NAME [--bottom-up] [--blur] [--png OUT]", inspectImage);
}  // namespace
