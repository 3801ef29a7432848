// Objects whose picture is missing, unreadable or not 256 pixels wide: the player and "inspect
// render" draw them without the picture, name the picture and the object, and end normally.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/player_run.h"
#include "writers/image_writers.h"
#include "writers/lwo_writer.h"
#include "writers/mp3_writer.h"
#include "writers/scene_writer.h"

namespace {

// A pane of half side 1 at x = centreX, its surface (named after the object) red and mapped
// with fields (texture subchunks).
Bytes paneObject(const std::string& surface, float centreX, const Bytes& fields) {
  LwobObject o;
  const float l = centreX - 1, r = centreX + 1;
  o.points = {{l, -1, 0}, {r, -1, 0}, {r, 1, 0}, {l, 1, 0}};
  o.polygons = {{{0, 3, 2, 1}, 1}};
  o.surfaceNames = {surface};
  Bytes sub;
  lwoSubchunk(sub, "COLR", Bytes{255, 0, 0, 0});
  lwoSubchunk(sub, "DIFF", lwoU16(256));
  lwoSubchunk(sub, "LUMI", lwoU16(256));
  lwoSubchunk(sub, "FLAG", lwoU16(0x100));  // double-sided
  sub.insert(sub.end(), fields.begin(), fields.end());
  o.surfaces = {{surface, sub}};
  return writeLwob(o);
}

Bytes field(const char* id, const Bytes& data) {
  Bytes out;
  lwoSubchunk(out, id, data);
  return out;
}

// A planar colour map (or a bump map) along z of the named picture.
Bytes pictureMap(const char* kind, const char* picture) {
  Bytes out = field(kind, lwoText("Planar Image Map"));
  Bytes name = field("TIMG", lwoText(picture));
  out.insert(out.end(), name.begin(), name.end());
  if (std::string(kind) == "CTEX") {
    Bytes axis = field("TFLG", lwoU16(4));
    out.insert(out.end(), axis.begin(), axis.end());
    Bytes size = field("TSIZ", lwoFloats({2, 2, 2}));
    out.insert(out.end(), size.begin(), size.end());
  }
  return out;
}

// An 8-bit BMP of side x side pixels in a grey ramp.
Bytes squarePicture(int side) {
  std::vector<uint8_t> pixels(size_t(side) * side), palette(1024);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 5);
  for (int i = 0; i < 1024; i++) palette[i] = uint8_t(i / 4);
  Bytes bmp;
  writeBmp8(bmp, side, side, pixels.data(), palette.data(), 256);
  return bmp;
}

// "panes.ngs": ring.lwo left of the middle and disc.lwo right of it, seen from z = -10.
void writePanes(const TempDir& dir, const Bytes& ringFields, const Bytes& discFields) {
  writeWholeFile(dir.file("ring.lwo"), paneObject("RingSkin", -1.2f, ringFields));
  writeWholeFile(dir.file("disc.lwo"), paneObject("DiscSkin", 1.2f, discFields));
  NgsWriter w(2, 0, 1, 1);
  w.chunk("OBJ ", 2).id("FILE").text("ring.lwo").id("KEYS").motion(ngsStill(0, 0, 0));
  w.chunk("OBJ ", 2).id("FILE").text("disc.lwo").id("KEYS").motion(ngsStill(0, 0, 0));
  w.chunk("CAM ", 2).id("KEYS").motion(ngsStill(0, 0, -10)).id("CFOV").envelope(ngsConstant(2.0f));
  w.chunk("LITE", 2).id("KEYS").motion(ngsStill(0, 0, -10)).id("LOPT").u8(0).u8(0).floats({255, 255, 255});
  w.envelope(ngsConstant(1.0f));
  w.options(0, 100, 25, 0.2f, 0.2f, 0.2f);
  writeWholeFile(dir.file("panes.ngs"), w.bytes);
}

void writeShowAround(const TempDir& dir) {
  writeText(dir.file("final.scr"),
            "defscene 0 panes.ngs\r\n"
            "playtune 0 0 tune.mp3\r\n"
            "loadmeta 0 0 { 0 }\r\n"
            "clearscreen 0 0 on\r\n"
            "playscene 0 0\r\n"
            "stoptune 24 0\r\n"
            "stopdemo 0\r\n");
  writeText(dir.file("lyrics.txt"), "; no lyrics\r\n");
  writeMp3File(dir.file("tune.mp3"), synthTone(22050, 1, 22050 * 2, 440, 440, 6000), 64);
}

int runInspect(const std::string& args, std::string& output) {
  TempDir out;
  std::string command = builtProgram("inspect") + " " + args + " > '" + out.file("out.txt") + "' 2>&1";
  int raw = std::system(command.c_str());
  output = readText(out.file("out.txt"));
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The RGB pixel at x, y of a PNG file ({-1, -1, -1} when it cannot be read).
std::vector<int> pngPixel(const std::string& path, int x, int y) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {-1, -1, -1};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {-1, -1, -1};
  const unsigned char* p = &rgb[(size_t(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

}  // namespace

// Each case: the picture file written (or none), the surfaces' texture fields, and the lines
// the log must hold. The panes are drawn in their own red wherever their picture is unusable.
TEST(BadPictureE2E, PlayerAndInspectDrawWithoutThePicture) {
  const std::string missingLine = "loadLWO: ERROR - could not load texture \"stone.bmp\" of object \"ring.lwo\"";
  const std::string narrowLine = "loadLWO: ERROR - image width != 256 (\"stone.bmp\" of object \"ring.lwo\")";
  struct Case {
    const char* name;
    Bytes picture;  // empty: no stone.bmp, or a folder of that name when unreadable
    bool unreadable;
    Bytes ringFields, discFields;
    std::vector<std::string> lines, absent;
  } cases[] = {
      {"missing picture", {}, false, pictureMap("CTEX", "stone.bmp"), {}, {missingLine}, {}},
      // The name is there but cannot be read as a file.
      {"unreadable picture", {}, true, pictureMap("CTEX", "stone.bmp"), {}, {missingLine}, {}},
      // The second object is handed the 128-wide picture from the table, without a message.
      {"128 wide, asked for twice",
       squarePicture(128),
       false,
       pictureMap("CTEX", "Pictures\\stone.bmp"),
       pictureMap("CTEX", "stone.bmp"),
       {narrowLine},
       {"of object \"disc.lwo\""}},
      {"128 wide bump picture",
       squarePicture(128),
       false,
       pictureMap("BTEX", "stone.bmp"),
       pictureMap("CTEX", "stone.bmp"),
       {narrowLine},
       {"of object \"disc.lwo\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeShowAround(dir);
    writePanes(dir, c.ringFields, c.discFields);
    if (!c.picture.empty()) writeWholeFile(dir.file("stone.bmp"), c.picture);
    if (c.unreadable) std::filesystem::create_directory(dir.file("stone.bmp"));

    PlayerRun run = runPlayer(dir, "--data . --headless --fps 10 --frames 12");
    std::string log = readText(dir.file("log.txt"));
    EXPECT_EQ(run.status, 0) << run.err << log;
    for (const std::string& line : c.lines) EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << log;
    for (const std::string& words : c.absent) EXPECT_EQ(log.find(words), std::string::npos) << log;
    EXPECT_NE(log.find("memory after event 3 (playscene)"), std::string::npos) << log;

    std::string said;
    const std::string png = dir.file("frame.png");
    EXPECT_EQ(runInspect("render " + dir.path() + " panes.ngs --frame 2 --size 80x60 --png " + png, said), 0) << said;
    for (const std::string& line : c.lines) EXPECT_NE(said.find(line), std::string::npos) << said;
    // Both panes (columns 27-38 and 42-53 of rows 24-35) are drawn in their own red; the corner
    // stays black.
    std::vector<int> ring = pngPixel(png, 32, 30), disc = pngPixel(png, 47, 30), corner = pngPixel(png, 0, 0);
    EXPECT_GT(ring[0], 100);
    EXPECT_EQ(ring[1], 0);
    EXPECT_EQ(ring[2], 0);
    EXPECT_EQ(corner, (std::vector<int>{0, 0, 0}));
    EXPECT_GT(disc[0], 100);
    EXPECT_EQ(disc[1], 0);
  }
}
