// inspect render DIR NAME --frame F --size WxH --png OUT: one frame of one scene, loaded as a
// one-scene meta-scene and drawn with clear mode 1 (black picture, cleared depth) into a
// W x H target, written as an RGB PNG.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "demo/engine_tables.h"
#include "demo/script.h"
#include "inspect/inspect.h"
#include "inspect/inspect_data.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "scene/meta.h"

namespace {

constexpr int kMaxSide = 8192;

bool writePng(const char* path, const uint32_t* frame, int width, int height) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Pixels are the bytes blue, green, red and an unused fourth byte.
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < height; y++) png_write_row(png, reinterpret_cast<png_const_bytep>(frame + size_t(y) * width));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool parseSize(const char* text, int* w, int* h) {
  char* end = nullptr;
  long a = std::strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* second = end + 1;
  long b = std::strtol(second, &end, 10);
  if (end == second || *end != 0 || a < 1 || b < 1 || a > kMaxSide || b > kMaxSide) return false;
  *w = int(a);
  *h = int(b);
  return true;
}

int usageError() {
  std::fprintf(stderr, "usage: inspect render DIR NAME --frame F --size WxH --png OUT\n");
  return 2;
}

int inspectRender(int argc, char** argv) {
  if (argc < 3) return usageError();
  double frame = 0.0;
  int width = 0, height = 0;
  const char* pngPath = nullptr;
  bool haveFrame = false, haveSize = false;
  for (int i = 3; i < argc; i++) {
    if (!std::strcmp(argv[i], "--frame") && i + 1 < argc) {
      char* end = nullptr;
      const char* text = argv[++i];
      frame = std::strtod(text, &end);
      if (end == text || *end != 0 || !std::isfinite(frame)) return usageError();
      haveFrame = true;
    } else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
      if (!parseSize(argv[++i], &width, &height)) return usageError();
      haveSize = true;
    } else if (!std::strcmp(argv[i], "--png") && i + 1 < argc) {
      pngPath = argv[++i];
    } else {
      return usageError();
    }
  }
  if (!haveFrame || !haveSize || !pngPath) return usageError();

  auto data = std::make_unique<InspectData>(argv[1]);
  initEngineTables();
  auto slots = std::make_unique<SceneSlot[]>(1);
  std::snprintf(slots[0].name, sizeof slots[0].name, "%s", argv[2]);
  slots[0].inMeta = 1;
  MetaSlot meta = {};
  meta.sceneCount = 1;
  int status = 1;
  rendererStart(width, height);
  if (loadMeta(&data->archive, slots.get(), 1, &meta)) {
    std::vector<uint32_t> picture(size_t(width) * size_t(height), 0);
    Scene& s = slots[0].scene;
    s.renderTarget = picture.data();
    s.depthBuffer = renderContext.mainDepth;
    s.depthParity = &renderContext.mainDepthParity;
    s.targetWidth = width;
    s.targetHeight = height;
    s.clearMode = 1;
    s.clearDepth = 1;
    s.time = frame;
    renderScene(&s, 0);
    if (writePng(pngPath, picture.data(), width, height)) {
      status = 0;
    } else {
      std::fprintf(stderr, "inspect render: %s: cannot write the PNG file\n", pngPath);
    }
  } else {
    std::fprintf(stderr, "inspect: %s: the scene could not be loaded\n", argv[2]);
  }
  freeMeta(&data->archive, slots.get(), 1, &meta);
  rendererStop();
  releaseEngineTables();
  return status;
}

}  // namespace

static InspectCommand cmd("render", "render DIR NAME --frame F --size WxH --png OUT", inspectRender);
