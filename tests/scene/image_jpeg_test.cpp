/*
 * Checks jpegFromBytes, which decodes a JPEG through libjpeg into an 8-bit paletted texture; its
 * arguments choose row order, blur levels and an optional palette file. Pictures are made in
 * memory with writeJpeg, decoded, and compared with the source through the palette by mean error.
 * With blur each texel holds four indices, so the reported height is four times the picture's,
 * while grey pictures and palette files give one copy. Decoder failures must end the run with
 * libjpeg's message and a log line, and a heap counter checks that failed loads leave no growing
 * memory behind.
 */
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "core/alloc.h"
#include "image_test_util.h"

namespace {
// Colour of texel index through a loaded palette (blue, green, red, 0).
void paletteColour(const Texture* t, int index, int rgb[3]) {
  rgb[0] = t->palette[4 * index + 2];
  rgb[1] = t->palette[4 * index + 1];
  rgb[2] = t->palette[4 * index];
}

// Mean absolute difference per channel between the source and the picture through its palette.
double meanError(const Texture* t, const std::vector<uint8_t>& rgb, int bytesPerTexel, int copy, bool bottomUp) {
  // Blurred textures report four times the picture height, so dividing by bytesPerTexel gives the
  // picture rows: 256 x 256 with blur reports 1024, giving 256. Each texel's copy is picked at
  // offset copy inside its bytesPerTexel bytes.
  int width = t->width, height = t->height / bytesPerTexel;
  double total = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      int stored = bottomUp ? height - 1 - y : y;
      int c[3];
      paletteColour(t, t->pixels[(stored * width + x) * bytesPerTexel + copy], c);
      for (int k = 0; k < 3; k++) total += std::abs(c[k] - rgb[(y * width + x) * 3 + k]);
    }
  // Averages over the three channels of every pixel, so 6.0 means about 6 units per channel.
  return total / (3.0 * width * height);
}

TEST(Jpeg, ColourPictureIsQuantisedTo256Colours) {
  std::vector<uint8_t> rgb = gradientRgb(40, 24);
  std::vector<unsigned char> file;
  writeJpeg(file, 40, 24, 3, rgb.data(), 95);
  for (int bottomUp = 0; bottomUp < 2; bottomUp++) {
    Texture* t = jpegFromBytes(file, bottomUp, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 40);
    EXPECT_EQ(t->height, 24);
    EXPECT_EQ(t->base, t->pixels);
    // Every one of the 256 palette entries must keep its fourth byte zero.
    for (int i = 0; i < 256; i++) ASSERT_EQ(t->palette[4 * i + 3], 0);
    EXPECT_LT(meanError(t, rgb, 1, 0, bottomUp), 6.0);
    freeTexture(t);
  }
}

TEST(Jpeg, GreyPictureKeepsGreyValuesWithRampAndNoBlurLevels) {
  std::vector<uint8_t> grey(32 * 16);
  // Column x has grey value 8 * x, from 0 to 248, across all 16 rows.
  for (int i = 0; i < 32 * 16; i++) grey[i] = static_cast<uint8_t>((i % 32) * 8);
  std::vector<unsigned char> file;
  writeJpeg(file, 32, 16, 1, grey.data(), 100);
  Texture* t = jpegFromBytes(file, 1, 1);
  EXPECT_EQ(t->width, 32);
  EXPECT_EQ(t->height, 16);
  // A grey picture gets the ramp palette i, i, i and only one copy even with blur 1, hence height
  // 16.
  for (int i = 0; i < 256; i++) {
    ASSERT_EQ(t->palette[4 * i], i);
    ASSERT_EQ(t->palette[4 * i + 1], i);
    ASSERT_EQ(t->palette[4 * i + 2], i);
    ASSERT_EQ(t->palette[4 * i + 3], 0);
  }
  // Bottom row first; values within a few units of the source.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 32; x++) ASSERT_NEAR(t->pixels[(15 - y) * 32 + x], grey[y * 32 + x], 4) << x << "," << y;
  freeTexture(t);
}

TEST(Jpeg, PaletteFileGivesFixedMapWithoutDitherOrBlur) {
  // A flat picture of one palette colour among 256 well separated ones.
  uint8_t red[256], green[256], blue[256];
  for (int i = 0; i < 256; i++) {
    // Red comes from the low three bits times 36, green from the next three, blue from the top two
    // times 85, so any two entries differ by at least 36 in some channel.
    red[i] = static_cast<uint8_t>((i & 7) * 36);
    green[i] = static_cast<uint8_t>((i >> 3 & 7) * 36);
    blue[i] = static_cast<uint8_t>((i >> 6) * 85);
  }
  std::vector<unsigned char> palette;
  writePaletteFile(palette, red, green, blue);
  // 256 entries of three bytes each.
  ASSERT_EQ(palette.size(), 768u);
  const int chosen = 3 + 8 * 5 + 64 * 2;  // (108, 180, 170)
  std::vector<uint8_t> rgb(16 * 16 * 3);
  for (int i = 0; i < 16 * 16; i++) {
    rgb[3 * i] = red[chosen];
    rgb[3 * i + 1] = green[chosen];
    rgb[3 * i + 2] = blue[chosen];
  }
  std::vector<unsigned char> file;
  writeJpeg(file, 16, 16, 3, rgb.data(), 100);
  Texture* t = jpegFromBytes(file, 1, 1, &palette);
  EXPECT_EQ(t->height, 16);
  for (int i = 0; i < 256; i++) {
    ASSERT_EQ(t->palette[4 * i], blue[i]);
    ASSERT_EQ(t->palette[4 * i + 1], green[i]);
    ASSERT_EQ(t->palette[4 * i + 2], red[i]);
  }
  // Every texel must be exactly the chosen index, so no dithering moved any pixel to a
  // neighbouring colour.
  for (int i = 0; i < 16 * 16; i++) ASSERT_EQ(t->pixels[i], chosen) << i;
  freeTexture(t);
}

TEST(Jpeg, BlurTextureOf256x256ReportsHeight1024) {
  std::vector<uint8_t> rgb = gradientRgb(256, 256);
  std::vector<unsigned char> file;
  writeJpeg(file, 256, 256, 3, rgb.data(), 90);
  Texture* t = jpegFromBytes(file, 1, 1);
  EXPECT_EQ(t->width, 256);
  EXPECT_EQ(t->height, 1024);
  // 256 * 256 texels of four bytes each need 262144 bytes.
  EXPECT_GE(malloc_usable_size(t->base), 262144u);
  // Copy 0 follows the picture; the blurred copies stay close to it on a smooth gradient.
  EXPECT_LT(meanError(t, rgb, 4, 0, true), 6.0);
  // Copy 3 gets a looser bound than copy 0.
  EXPECT_LT(meanError(t, rgb, 4, 3, true), 10.0);
  freeTexture(t);
}

TEST(Jpeg, BlurCopiesOfFlatColourEqualThePicture) {
  std::vector<uint8_t> rgb(64 * 32 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 200;
    rgb[i + 1] = 120;
    rgb[i + 2] = 40;
  }
  std::vector<unsigned char> file;
  writeJpeg(file, 64, 32, 3, rgb.data(), 100);
  Texture* t = jpegFromBytes(file, 0, 1);
  EXPECT_EQ(t->height, 128);
  for (int i = 0; i < 64 * 32; i++) {
    const uint8_t* texel = t->pixels + 4 * i;
    // On a flat colour all four copies of each texel must carry the same index.
    ASSERT_EQ(texel[1], texel[0]) << i;
    ASSERT_EQ(texel[2], texel[0]) << i;
    ASSERT_EQ(texel[3], texel[0]) << i;
  }
  int c[3];
  paletteColour(t, t->pixels[0], c);
  EXPECT_NEAR(c[0], 200, 5);
  EXPECT_NEAR(c[1], 120, 5);
  EXPECT_NEAR(c[2], 40, 5);
  freeTexture(t);
}

TEST(Jpeg, TruncatedPictureDecodesToItsEndWithOneWarning) {
  std::vector<uint8_t> rgb = gradientRgb(64, 64);
  std::vector<unsigned char> file;
  writeJpeg(file, 64, 64, 3, rgb.data(), 90);
  // Cut half way through the entropy-coded data after the start-of-scan marker.
  size_t sos = 0;
  // The loop stops at the first 0xFF 0xDA pair; sos stays 0 when none is found, which position 0
  // cannot be since the file starts with its start-of-image marker.
  for (size_t i = 0; i + 1 < file.size() && !sos; i++)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) sos = i;
  ASSERT_GT(sos, 0u);
  // Keeps the headers and half of the bytes from the marker on.
  file.resize(sos + (file.size() - sos) / 2);
  for (int blur = 0; blur < 2; blur++) {
    LogCapture log;
    Texture* t = jpegFromBytes(file, 0, blur);
    EXPECT_EQ(t->width, 64);
    EXPECT_EQ(t->height, blur ? 256 : 64);
    std::string text = log.text();
    std::string warning = "jpeg: Premature end of JPEG file\r\n";
    size_t at = text.find(warning);
    EXPECT_NE(at, std::string::npos) << text;
    // Searching again from at + 1 must find nothing: the warning is logged once even when blur
    // copies are made.
    EXPECT_EQ(text.find(warning, at + 1), std::string::npos) << "warned twice: " << text;
    freeTexture(t);
  }
}

struct Broken {
  const char* what;
  std::vector<unsigned char> bytes;
  const char* logged;
};

TEST(Jpeg, LibjpegErrorsAreFatalWithTheirMessage) {
  std::vector<unsigned char> good;
  std::vector<uint8_t> rgb = gradientRgb(16, 16);
  writeJpeg(good, 16, 16, 3, rgb.data());
  // The file's first two bytes (start of image) followed directly by an end-of-image marker.
  std::vector<unsigned char> noFrame(good.begin(), good.begin() + 2);
  noFrame.push_back(0xFF);
  noFrame.push_back(0xD9);
  Broken cases[] = {
      {"empty", {}, "jpeg: Empty input file"},
      {"not a JPEG", {'B', 'M', 0, 0}, "jpeg: Not a JPEG file: starts with 0x42 0x4d"},
      {"only SOI", {0xFF, 0xD8}, "jpeg: "},
      {"no image", noFrame, "jpeg: JPEG datastream contains no image\r\n"},
  };
  for (Broken& b : cases) {
    for (int blur = 0; blur < 2; blur++) {
      LogCapture log;
      FatalOutcome outcome = fatalOutcome([&] { freeTexture(jpegFromBytes(b.bytes, 0, blur)); });
      EXPECT_EQ(outcome.status, 7) << b.what;
      std::string text = log.text();
      EXPECT_NE(text.find(b.logged), std::string::npos) << b.what << ": " << text;
      // The text after the last "jpeg: " up to its line end must be the fatal message after the
      // prefix; using the last line keeps earlier warnings out of the comparison.
      std::string firstLine = text.substr(text.rfind("jpeg: ") + 6);
      firstLine = firstLine.substr(0, firstLine.find("\r\n"));
      EXPECT_EQ(outcome.message, "ZYN terminated - " + firstLine) << b.what;
    }
  }
}

// A fatal path taken through a jump leaves the load's blocks behind; the next load releases
// them, so repeated failures do not pile up memory.
TEST(Jpeg, FailedLoadsDoNotAccumulateMemory) {
  if (!allocInterposed()) GTEST_SKIP() << "heap not accounted in this build";
  std::vector<uint8_t> rgb = gradientRgb(128, 128);
  std::vector<unsigned char> file;
  writeJpeg(file, 128, 128, 3, rgb.data(), 90);
  std::vector<unsigned char> broken = file;
  // Damage the entropy-coded data so the decoder fails part way (after the pixels exist).
  for (size_t i = broken.size() / 2; i < broken.size() - 2; i++) broken[i] = 0xFF;
  // One good load runs before the baseline, so whatever a first load leaves allocated is already
  // counted in before.
  freeTexture(jpegFromBytes(file, 0, 1));
  int32_t before = allocatedBytes.load();
  for (int round = 0; round < 5; round++) {
    fatalOutcome([&] { freeTexture(jpegFromBytes(broken, 0, 1)); });
    freeTexture(jpegFromBytes(file, 0, 1));
  }
  // After five failed and five good loads, the heap may have grown by less than 4096 bytes.
  EXPECT_LT(allocatedBytes.load() - before, 4096);
}

TEST(JpegSamples, RealFilesLoadOrStopCleanly) {
  std::string dir = testdataDir("jpeg");
  if (dir.empty()) GTEST_SKIP() << "no sample folder";
  struct Expect {
    const char* file;
    // Width 0 marks a file that must stop fatally; grey pictures get no blur copies.
    int width, height;  // 0: fatal
    bool grey;
  } cases[] = {
      {"ijg_testorig.jpg", 227, 149, false},   {"ijg_testimgp.jpg", 227, 149, false},
      {"ijg_testimggray.jpg", 227, 149, true}, {"ijg_testimgari.jpg", 227, 149, false},
      {"j3d_earth.jpg", 256, 256, false},      {"j3d_stone.jpg", 256, 256, false},
      {"moz_jpg-progressive.jpg", 32, 32, false}, {"jd_restarts.jpg", 33, 33, false},
      {"imagers_progressive_cat.jpg", 320, 240, false}, {"pillow_truncated_jpeg.jpg", 100, 100, false},
      {"ijg_testorig12.jpg", 0, 0, false},     {"earthSpherical.jpg", 2048, 1024, false},
  };
  for (const Expect& e : cases) {
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(readWholeFile(dir + "/" + e.file, bytes)) << e.file;
    for (int blur = 0; blur < 2; blur++) {
      int width = -1, height = -1;
      FatalOutcome outcome = fatalOutcome([&] {
        Texture* t = jpegFromBytes(bytes, 1, blur);
        width = t->width;
        height = t->height;
        freeTexture(t);
      });
      if (!e.width) {
        EXPECT_EQ(outcome.status, 7) << e.file;
        continue;
      }
      EXPECT_EQ(outcome.status, -1) << e.file;
      EXPECT_EQ(width, e.width) << e.file;
      // Blur multiplies the reported height by 4 except for grey pictures.
      EXPECT_EQ(height, e.height * (blur && !e.grey ? 4 : 1)) << e.file;
    }
  }
  // CMYK pictures cannot be converted to RGB by libjpeg: fatal with its message, no crash.
  std::vector<unsigned char> cmyk;
  ASSERT_TRUE(readWholeFile(dir + "/moz_jpg-cmyk-1.jpg", cmyk));
  for (int blur = 0; blur < 2; blur++) {
    FatalOutcome outcome = fatalOutcome([&] { freeTexture(jpegFromBytes(cmyk, 0, blur)); });
    EXPECT_EQ(outcome.status, 7);
    EXPECT_EQ(outcome.message, "ZYN terminated - Unsupported color conversion request");
  }
  std::vector<unsigned char> twelve;
  ASSERT_TRUE(readWholeFile(dir + "/ijg_testorig12.jpg", twelve));
  FatalOutcome outcome = fatalOutcome([&] { freeTexture(jpegFromBytes(twelve, 1, 1)); });
  // The 12-bit sample is checked again for libjpeg's precision message.
  EXPECT_EQ(outcome.message, "ZYN terminated - Unsupported JPEG data precision 12");
}
}  // namespace
