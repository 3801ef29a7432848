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

Surface surfaceWith(uint32_t flags, Texture* colour) {
  Surface s{};
  s.flags = flags;
  s.colourTexture = colour;
  s.diffuse = 1.0f;
  return s;
}

TEST(SelectFillers, TableRowByRow) {
  TestTexture plain(256), mip(1024);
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
    Surface s = surfaceWith(r.flags, r.mip ? &mip.texture : &plain.texture);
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
