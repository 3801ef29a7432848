// inspect render: one frame of a scene written by our own writers, drawn to a PNG file.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "programs.h"
#include "test_util.h"
#include "writers/file_util.h"
#include "writers/lwo_writer.h"
#include "writers/scene_writer.h"

namespace {

int runInspect(const std::string& args) {
  std::string command = builtProgram("inspect") + " " + args + " >/dev/null 2>&1";
  int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A scene "NAME.ngs" of one square of half side h in the plane z = 0 (object "NAME.lwo", one
// surface named NAME: surface names are shared within a meta-scene), seen by a camera at
// (0, 0, cameraZ) and lit from behind it. Returns the scene file.
Bytes writePaneScene(TempDir& dir, const std::string& name, float h, const Bytes& surface, float cameraZ) {
  LwobObject o;
  o.points = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
  o.polygons = {{{0, 3, 2, 1}, 1}};
  o.surfaceNames = {name};
  o.surfaces = {{name, surface}};
  writeWholeFile(dir.file(name + ".lwo"), writeLwob(o));
  NgsWriter w(1, 0, 1, 1);
  w.chunk("OBJ ", 2).id("FILE").text(name + ".lwo").id("KEYS").motion(ngsStill(0, 0, 0));
  w.chunk("CAM ", 2).id("KEYS").motion(ngsStill(0, 0, cameraZ)).id("CFOV").envelope(ngsConstant(2.0f));
  w.chunk("LITE", 2).id("KEYS").motion(ngsStill(0, 0, -10)).id("LOPT").u8(0).u8(0).floats({255, 255, 255});
  w.envelope(ngsConstant(1.0f));
  w.options(0, 100, 25, 0.2f, 0.2f, 0.2f);
  writeWholeFile(dir.file(name + ".ngs"), w.bytes);
  return w.bytes;
}

// "shot": a red square of side 2 facing a camera 10 in front of it.
Bytes writeSquareScene(TempDir& dir) {
  Bytes surface;
  lwoSubchunk(surface, "COLR", Bytes{255, 0, 0, 0});
  lwoSubchunk(surface, "DIFF", lwoU16(256));
  lwoSubchunk(surface, "LUMI", lwoU16(256));
  lwoSubchunk(surface, "FLAG", lwoU16(0x100));  // double-sided
  return writePaneScene(dir, "shot", 1.0f, surface, -10.0f);
}

TEST(InspectRender, WritesTheFrameAsPng) {
  TempDir dir;
  writeSquareScene(dir);
  std::string out = dir.file("frame.png");
  ASSERT_EQ(runInspect("render " + dir.path() + " shot.lws --frame 3 --size 80x60 --png " + out), 0);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, out.c_str()));
  image.format = PNG_FORMAT_RGB;
  ASSERT_EQ(image.width, 80u);
  ASSERT_EQ(image.height, 60u);
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  auto at = [&](int x, int y) { return &rgb[(size_t(y) * 80 + x) * 3]; };
  // Clear mode 1 leaves the background black; the square covers the middle in red.
  EXPECT_EQ(at(0, 0)[0] | at(0, 0)[1] | at(0, 0)[2], 0);
  EXPECT_GT(at(40, 30)[0], 100);
  EXPECT_EQ(at(40, 30)[1], 0);
  EXPECT_EQ(at(40, 30)[2], 0);
}

// Reads a PNG written by inspect render as RGB bytes.
std::vector<unsigned char> readRgb(const std::string& path, unsigned width, unsigned height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()) || image.width != width || image.height != height) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

// "screen": a dark square showing the tv map (a render-map surface that carries the tv map),
// filling most of the view of a camera 6 in front of it.
Bytes writeScreenScene(TempDir& dir) {
  Bytes surface;
  lwoSubchunk(surface, "COLR", Bytes{20, 20, 20, 0});
  lwoSubchunk(surface, "REFL", lwoU16(256));
  lwoSubchunk(surface, "FLAG", lwoU16(0x8));
  return writePaneScene(dir, "screen", 2.0f, surface, -6.0f);
}

TEST(InspectRender, TvSourceFromSceneFilesOrAMetaFile) {
  TempDir dir;
  Bytes shot = writeSquareScene(dir);
  Bytes screen = writeScreenScene(dir);
  writeWholeFile(dir.file("pair.met"), writeMeta({screen, shot}));
  std::string base = "render " + dir.path() + " screen.lws --frame 0 --size 80x60 --png ";
  const std::string plain = dir.file("plain.png"), files = dir.file("files.png"), meta = dir.file("meta.png");
  ASSERT_EQ(runInspect(base + plain), 0);
  ASSERT_EQ(runInspect(base + files + " --tv shot.lws"), 0);
  ASSERT_EQ(runInspect(base + meta + " --tv shot.lws --meta pair.met --list screen.lws,shot.lws"), 0);
  std::vector<unsigned char> a = readRgb(plain, 80, 60), b = readRgb(files, 80, 60), c = readRgb(meta, 80, 60);
  ASSERT_FALSE(a.empty());
  const unsigned char* centreA = &a[(30 * 80 + 40) * 3];
  const unsigned char* centreB = &b[(30 * 80 + 40) * 3];
  // The screen shows the red square of the other scene only when it is the tv source.
  EXPECT_LT(centreA[0], 60);
  EXPECT_GT(centreB[0], centreA[0] + 100);
  EXPECT_EQ(b, c);  // the same scenes from their META file
}

TEST(InspectRender, UsageErrors) {
  TempDir dir;
  writeSquareScene(dir);
  std::string base = "render " + dir.path() + " shot.lws ";
  std::string png = " --png " + dir.file("x.png");
  const std::string bad[] = {"--frame 3 --size 80x60",         "--frame x --size 80x60" + png,
                             "--frame 3 --size 80" + png,       "--frame 3 --size 0x60" + png,
                             "--size 80x60" + png,              "--frame 3 --size 80x60 --other" + png,
                             "--frame 3 --size 80x60 --meta m.met" + png,
                             "--frame 3 --size 80x60 --list shot.lws" + png,
                             "--frame 3 --size 80x60 --project shot.lws:x" + png,
                             "--frame 3 --size 80x60 --tv a.lws --meta m.met --list shot.lws" + png,
                             "--frame 3 --size 80x60 --mirror" + png};
  for (const std::string& args : bad) EXPECT_EQ(runInspect(base + args), 2) << args;
  // A scene that cannot be loaded fails (the loader's fatal path).
  EXPECT_NE(runInspect("render " + dir.path() + " missing.lws --frame 0 --size 8x8" + png), 0);
}

}  // namespace
