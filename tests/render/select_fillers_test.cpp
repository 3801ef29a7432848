#include "render/select_fillers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/clip.h"
#include "render/fill_iface.h"
#include "scene/resources.h"

namespace {

struct TestTexture {
  std::vector<uint8_t> pixels, palette = std::vector<uint8_t>(1024, 0);
  Texture texture{};
  TestTexture(int height) : pixels(size_t(256) * (height == 1024 ? 1024 : 256), 0) {
    texture.width = 256;
    texture.height = height;
    texture.pixels = pixels.data();
    texture.palette = palette.data();
  }
};

// A 256 x 256 render map of 32-bit pixels without a palette (the mirror and tv maps).
struct TestMap {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(256 * 256, 0);
  Texture texture{};
  TestMap() {
    texture.width = texture.height = 256;
    texture.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  }
};

Surface surfaceWith(uint32_t flags, Texture* colour) {
  Surface s{};
  s.flags = flags;
  s.colourTexture = colour;
  s.diffuse = 1.0f;
  return s;
}

TEST(SelectFillers, TableRowByRow) {
  TestTexture plain(256), mip(1024);
  TestMap map;
  const uint32_t T = SF_TEXTURED;
  const ClipTable *colour = &clipTableColour, *texture = &clipTableTexture, *highlight = &clipTableHighlight,
                  *projected = &clipTableProjected;
  struct Row {
    uint32_t flags;
    bool mip;
    Filler main, dissolve, seam, projectedSlot;
    const ClipTable *clipMain, *clipProjected;
  } rows[] = {
      {SF_MAP | T, false, fillMapAdd, fillMapAdd, fillMapAdd, fillMapAdd, texture, texture},
      {SF_MAP, false, fillMapAdd, fillMapAdd, fillMapAdd, fillMapAdd, texture, texture},
      {SF_ADDITIVE | SF_TRANSLUCENT, false, fillGouraudAdd, fillGouraudAdd, fillGouraudAdd, fillGouraudAdd, colour, colour},
      {SF_TRANSLUCENT, false, fillGouraudBlend, fillGouraudBlend, fillGouraudBlend, fillGouraudBlend, colour, colour},
      {0, false, fillGouraud, fillGouraudBlend, fillGouraud, fillGouraud, colour, colour},
      {T | SF_CUTOUT | SF_ADDITIVE, true, fillCutout, fillCutout, fillCutout, fillCutout, texture, texture},
      {T | SF_ADDITIVE, false, fillTextureAdd, fillTextureAdd, fillTextureAdd, fillTextureAdd, texture, texture},
      {T | SF_ADDITIVE, true, fillMipAdd, fillMipAdd, fillMipAdd, fillMipAdd, texture, texture},
      {T | SF_TRANSLUCENT | SF_HIGHLIGHT, false, fillQuarterHighlight, fillQuarter, fillQuarter, fillQuarterHighlight,
       highlight, highlight},
      {T | SF_TRANSLUCENT | SF_HIGHLIGHT, true, fillMipQuarterHighlight, fillMipBlend, fillMipBlend,
       fillMipQuarterHighlight, highlight, highlight},
      {T | SF_TRANSLUCENT, false, fillQuarter, fillQuarter, fillQuarter, fillQuarter, texture, texture},
      {T | SF_TRANSLUCENT, true, fillMipBlend, fillMipBlend, fillMipBlend, fillMipBlend, texture, texture},
      {T | SF_BUMP | SF_HIGHLIGHT, false, fillBumpHighlight, fillTexture, fillTexture, fillBumpHighlight, highlight,
       highlight},
      {T | SF_BUMP, true, fillMipBumpHighlight, fillMipBlend, fillMipTexture, fillMipBumpHighlight, highlight, highlight},
      {T | SF_HIGHLIGHT, false, fillTextureHighlight, fillTexture, fillTexture, fillTextureHighlight, highlight,
       highlight},
      {T | SF_HIGHLIGHT, true, fillMipHighlight, fillMipBlend, fillMipTexture, fillMipHighlight, highlight, highlight},
      {T, false, fillTexture, fillTexture, fillTexture, fillProjected, texture, projected},
      {T | SF_SCROLL | SF_TVMAP, true, fillMipTexture, fillMipBlend, fillMipTexture, fillMipProjected, texture,
       projected},
  };
  int index = 0;
  for (const Row& r : rows) {
    Surface s = surfaceWith(r.flags, (r.flags & SF_MAP) ? &map.texture : r.mip ? &mip.texture : &plain.texture);
    selectSurfaceFillers(&s);
    EXPECT_EQ(s.fillMain, r.main) << index;
    EXPECT_EQ(s.fillDissolve, r.dissolve) << index;
    EXPECT_EQ(s.fillSeam, r.seam) << index;
    EXPECT_EQ(s.fillProjected, r.projectedSlot) << index;
    EXPECT_EQ(s.clipMain, r.clipMain) << index;
    EXPECT_EQ(s.clipProjected, r.clipProjected) << index;
    index++;
  }
}

// A surface keeps its flags when its picture is missing, narrower than 256 texels, or a render
// map on a surface that is not a mirror (and a
// mirror surface whose map is a picture): it is drawn with the untextured filler of its other
// flags, which reads no texture.
TEST(SelectFillers, UnreadableTextureDrawsUntextured) {
  TestTexture plain(256);
  TestMap map;
  std::vector<uint8_t> narrowPixels(128 * 512, 0), palette(1024, 0);
  Texture narrow{128, 512, narrowPixels.data(), palette.data(), nullptr};
  Texture noPixels{256, 1024, nullptr, palette.data(), nullptr};
  Texture noPalette{256, 1024, narrowPixels.data(), nullptr, nullptr};
  struct Case {
    const char* name;
    Texture* texture;
    bool forMirror;  // unusable on a mirror surface, otherwise on a textured one
  } cases[] = {{"missing", nullptr, false},         {"128 wide", &narrow, false},
               {"no pixels", &noPixels, false},     {"no palette", &noPalette, false},
               {"render map", &map.texture, false}, {"mirror missing", nullptr, true},
               {"mirror picture", &plain.texture, true}};
  const uint32_t T = SF_TEXTURED;
  struct Row {
    uint32_t flags;
    Filler main, dissolve;
  } rows[] = {{T, fillGouraud, fillGouraudBlend},
              {T | SF_CUTOUT | SF_HIGHLIGHT | SF_BUMP, fillGouraud, fillGouraudBlend},
              {T | SF_ADDITIVE, fillGouraudAdd, fillGouraudAdd},
              {T | SF_TRANSLUCENT | SF_HIGHLIGHT, fillGouraudBlend, fillGouraudBlend},
              {T | SF_SCROLL | SF_TVMAP, fillGouraud, fillGouraudBlend}};
  for (const Case& c : cases)
    for (const Row& r : rows) {
      const uint32_t flags = c.forMirror ? (r.flags | SF_MAP) & ~uint32_t(T) : r.flags;
      Surface s = surfaceWith(flags, c.texture);
      selectSurfaceFillers(&s);
      SCOPED_TRACE(testing::Message() << c.name << ", flags " << flags);
      EXPECT_EQ(s.flags, flags);
      EXPECT_EQ(s.colourTexture, c.texture);
      EXPECT_EQ(s.fillMain, r.main);
      EXPECT_EQ(s.fillDissolve, r.dissolve);
      EXPECT_EQ(s.fillSeam, r.main);
      EXPECT_EQ(s.fillProjected, r.main);
      EXPECT_EQ(s.clipMain, &clipTableColour);
      EXPECT_EQ(s.clipProjected, &clipTableColour);
    }
}

// A 256-wide picture of fewer than 64 rows (its blur-level texture under 256 rows of 1024
// bytes) is read as 256 rows of 256 bytes: its bytes are repeated to that size, so the rows it
// has keep their bytes and no filler reads past them. Textures of 256 rows or more are kept.
TEST(SelectFillers, ShortPictureIsRepeatedToTheRowsTheFillersRead) {
  for (int height : {4, 100, 252}) {
    SCOPED_TRACE(height);
    const size_t have = size_t(256) * height;
    uint8_t* pixels = static_cast<uint8_t*>(sceneAlloc(have));
    for (size_t i = 0; i < have; i++) pixels[i] = uint8_t(i * 7 + i / 251);
    std::vector<uint8_t> original(pixels, pixels + have), palette(1024, 0);
    Texture t{256, height, pixels, palette.data(), pixels};
    Surface s = surfaceWith(SF_TEXTURED, &t);
    selectSurfaceFillers(&s);
    EXPECT_EQ(s.fillMain, fillTexture);
    EXPECT_EQ(t.height, height);
    ASSERT_EQ(t.base, t.pixels);
    for (size_t i = 0; i < 65536; i++) ASSERT_EQ(t.pixels[i], original[i % have]) << i;
    selectSurfaceFillers(&s);  // a second surface of the same picture
    for (size_t i = 0; i < 65536; i++) ASSERT_EQ(t.pixels[i], original[i % have]) << i;
    sceneFree(t.base);
  }
  TestTexture full(256);
  const uint8_t* before = full.texture.pixels;
  Surface s = surfaceWith(SF_TEXTURED, &full.texture);
  selectSurfaceFillers(&s);
  EXPECT_EQ(full.texture.pixels, before);
}

TEST(SelectFillers, LuminosityTerm) {
  Surface s = surfaceWith(0, nullptr);
  s.luminosity = 0.5f;
  s.diffuse = 0.25f;
  selectSurfaceFillers(&s);
  EXPECT_FLOAT_EQ(s.luminosityTerm, 510.0f);
}

TEST(BumpTable, FlatHeightsGiveZero) {
  TestTexture bump(256);
  for (size_t i = 0; i < bump.pixels.size(); i++) bump.pixels[i] = uint8_t(i * 7);
  for (int i = 0; i < 256; i++) bump.palette[i * 4] = 90;  // every index the same height
  Surface s = surfaceWith(SF_TEXTURED | SF_BUMP, nullptr);
  s.bumpTexture = &bump.texture;
  s.bumpAmplitude = 3.0f;
  selectSurfaceFillers(&s);
  ASSERT_NE(s.bumpTable, nullptr);
  for (int i = 0; i < 65536; i++) ASSERT_EQ(s.bumpTable[i], 0u) << i;
  sceneFree(s.bumpTable);
}

TEST(BumpTable, SlopesWrapAndTruncate) {
  TestTexture bump(256);
  // Height = column * 2 (blue of the palette entry = index * 2): fx = s * 4, except at the
  // wrap columns 0 and 255.
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) bump.pixels[y * 256 + x] = uint8_t(x & 127);
  for (int i = 0; i < 256; i++) bump.palette[i * 4] = uint8_t(i * 2);
  std::vector<uint32_t> table(65536);
  buildBumpTable(&bump.texture, 1.0f, table.data());
  const double s = 0.00784313725490196, pi = 3.14159265358979323846;
  auto entry = [&](double fx) {
    uint32_t a = uint32_t(int32_t(std::atan2(0.0, std::sqrt(fx * fx + 1.0)) * 255.0 / pi)) & 255;
    uint32_t b = uint32_t(int32_t(std::atan(fx) * 127.5 / pi)) & 255;
    return a + 256 * b;
  };
  EXPECT_EQ(table[10 * 256 + 50], entry(s * 4));
  // Column 127 sees 252 on the left and 0 (index 128 & 127) on the right: a steep negative slope.
  EXPECT_EQ(table[3 * 256 + 127], entry(s * (0 - 252)));
  EXPECT_EQ(table[3 * 256 + 127] >> 8, uint32_t(int32_t(std::atan(s * -252) * 127.5 / pi)) & 255);
  EXPECT_GT(table[3 * 256 + 127] >> 8, 128u);  // negative, truncated toward zero, masked
}

}  // namespace
