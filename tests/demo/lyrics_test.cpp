// The lyric fader: the list's lines, placement over fade-in, hold and fade-out, the blend
// (SSE2 against the scalar twin, exact values, the last row and column), and loading with the
// picture cache from a data folder.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/paq.h"
#include "core/thread_pool.h"
#include "demo/lyrics.h"
#include "scene/texture.h"
#include "test_util.h"
#include "writers/image_writers.h"

namespace {
int parse(std::string text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  return parseLyricText(buffer.data(), static_cast<int>(text.size()));
}

const char* kLine = "1 2.5 a.bmp t.bmp 50 40 1.5 0.5 0.2 3 1 0.1 1 90 2 180";

struct LyricTest : ::testing::Test {
  void TearDown() override {
    releaseLyricTables();
    releaseLyrics();
  }
};
}  // namespace

TEST_F(LyricTest, LineFieldsAndUnits) {
  LogCapture log;
  ASSERT_EQ(parse(std::string(kLine) + "\r\n"), 1);
  const LyricEvent* e = lyricEvent(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->tune, 1);
  EXPECT_FLOAT_EQ(e->start, 2.5f * 65536);
  EXPECT_STREQ(e->alphaName, "a.bmp");
  EXPECT_STREQ(e->textureName, "t.bmp");
  EXPECT_EQ(e->x, 50);
  EXPECT_EQ(e->y, 40);
  EXPECT_FLOAT_EQ(e->scale, 1.5f);
  EXPECT_FLOAT_EQ(e->fadeIn, 0.5f * 65536);
  EXPECT_FLOAT_EQ(e->zoomIn, 0.2f);
  EXPECT_FLOAT_EQ(e->hold, 3.0f * 65536);
  EXPECT_FLOAT_EQ(e->fadeOut, 65536.0f);
  EXPECT_FLOAT_EQ(e->zoomOut, 0.1f);
  EXPECT_EQ(e->styleIn, 1);
  EXPECT_NEAR(e->angleIn, M_PI / 2, 1e-6);
  EXPECT_EQ(e->styleOut, 2);
  EXPECT_NEAR(e->angleOut, M_PI, 1e-6);
}

TEST_F(LyricTest, CommentsEmptyLinesAndLineEnds) {
  LogCapture log;
  std::string text = std::string("; a comment line\r\n\r\n") + kLine + " ; trailing comment\r\n" + "\r\n" + kLine + "\n" +
                     kLine + "\n\n;" + kLine + "\n\t" + kLine;
  ASSERT_EQ(parse(text), 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(lyricEvent(i)->tune, 1) << i;
  EXPECT_EQ(parse(""), 0);
  EXPECT_EQ(parse(";;;\r\n   \r\n"), 0) << "a line of blanks has no fields and is refused";
}

TEST_F(LyricTest, RefusedLines) {
  LogCapture log;
  std::string longName(80, 'n');
  std::string text = std::string("1 2.5 a.bmp t.bmp 50 40\r\n") +                                    // missing fields
                     "1 2.5 " + longName + " t.bmp 50 40 1 1 0 1 1 0 0 0 0 0\r\n" +                  // 80 characters
                     "1 2.5 a.bmp " + std::string(79, 't') + " 50 40 1 1 0 1 1 0 0 0 0 0\r\n" +     // 79: fine
                     "x 2.5 a.bmp t.bmp 50 40 1 1 0 1 1 0 0 0 0 0\r\n";                              // not a number
  ASSERT_EQ(parse(text), 1);
  EXPECT_EQ(std::strlen(lyricEvent(0)->textureName), 79u);
  std::string logText = log.text();
  EXPECT_NE(logText.find("fader: WARNING - lyric line with missing fields, skipping line\r\n"), std::string::npos);
  EXPECT_NE(logText.find("fader: WARNING - bitmap name too long, skipping line\r\n"), std::string::npos);
}

TEST_F(LyricTest, AtMost256Events) {
  LogCapture log;
  std::string text;
  for (int i = 0; i < 300; i++) text += std::string(kLine) + "\r\n";
  EXPECT_EQ(parse(text), 256);
  EXPECT_EQ(lyricEventCount(), 256);
  std::string logText = log.text();
  size_t first = logText.find("fader: WARNING - more than 256 lyric events, ignoring the rest\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(logText.find("more than 256", first + 20), std::string::npos) << "written once";
}

namespace {
LyricEvent event(float fadeIn, float hold, float fadeOut, int styleIn = 0, int styleOut = 0) {
  LyricEvent e{};
  e.x = 50;
  e.y = 50;
  e.scale = 1;
  e.fadeIn = fadeIn * 65536;
  e.hold = hold * 65536;
  e.fadeOut = fadeOut * 65536;
  e.styleIn = styleIn;
  e.styleOut = styleOut;
  return e;
}
}  // namespace

TEST_F(LyricTest, PlacementOverTheSpan) {
  // Fade-in 0: full opacity from the start.
  LyricEvent e = event(0, 1, 1);
  EXPECT_EQ(placeLyric(e, 0, 100, 75).opacity, 255);
  // Hold 0: straight from the fade-in to the fade-out.
  e = event(1, 0, 1);
  EXPECT_EQ(placeLyric(e, 32768, 100, 75).opacity, 127);  // 32768 * 255 / 65536 = 127.5
  EXPECT_EQ(placeLyric(e, 65536, 100, 75).opacity, 255);  // u = 0 is not below hold 0: level 0
  EXPECT_EQ(placeLyric(e, 65536 + 32768, 100, 75).opacity, 128);
  // Placement without movement: X = 2x, HW = width * scale / 100, HH = height * scale / 75.
  LyricPlacement p = placeLyric(event(1, 1, 1), 65536, 100, 75);
  EXPECT_FLOAT_EQ(p.x, 100);
  EXPECT_FLOAT_EQ(p.y, 100);
  EXPECT_FLOAT_EQ(p.halfWidth, 1);
  EXPECT_FLOAT_EQ(p.halfHeight, 1);
  // Double-speed opacity and a linear glide.
  e = event(1, 1, 1, FS_DOUBLE, FS_LINEAR);
  EXPECT_EQ(placeLyric(e, 16384, 100, 75).opacity, 126);  // level 63 doubled
  p = placeLyric(e, 2 * 65536 + 32768, 100, 75);
  EXPECT_EQ(p.opacity, 128);
  EXPECT_FLOAT_EQ(p.x, 100 - 127);  // angle 0: X -= cos(0) * level
  // Zoom: the fade-in grows the picture from (1 - zoomIn) of its size.
  e = event(1, 1, 1);
  e.zoomIn = 0.5f;
  EXPECT_FLOAT_EQ(placeLyric(e, 0, 100, 75).halfWidth, 0.5f);
}

namespace {
struct Pictures {
  int width, height, colourWidth;
  std::vector<uint8_t> alpha, colour;
  std::vector<uint16_t> palette;
  LyricPicture view() const { return LyricPicture{width, height, alpha.data(), colour.data(), colourWidth, palette.data()}; }
};

Pictures randomPictures(int w, int h, int cw, uint32_t seed) {
  std::mt19937 rng(seed);
  Pictures p{w, h, cw, std::vector<uint8_t>(static_cast<size_t>(w) * h), std::vector<uint8_t>(static_cast<size_t>(cw) * (h + 3)),
             std::vector<uint16_t>(1024)};
  for (auto& a : p.alpha) a = static_cast<uint8_t>(rng());
  for (auto& c : p.colour) c = static_cast<uint8_t>(rng());
  // The fourth word is a BMP's reserved byte as stored: anything, which the blend must ignore.
  for (int i = 0; i < 256; i++)
    for (int k = 0; k < 4; k++) p.palette[i * 4 + k] = static_cast<uint16_t>(rng() & 255);
  return p;
}
}  // namespace

TEST_F(LyricTest, BlendSse2MatchesScalarTwin) {
  buildLyricTables();
  std::mt19937 rng(99);
  for (int round = 0; round < 40; round++) {
    int w = 1 + rng() % 40, h = 1 + rng() % 30;
    Pictures pic = randomPictures(w, h, w + rng() % 5, round);
    std::vector<uint32_t> a(64 * 48), b;
    for (auto& px : a) px = rng();
    b = a;
    BlendSetup s{static_cast<int32_t>(rng() % 65536), static_cast<int32_t>(rng() % 100000),
                 static_cast<int32_t>(rng() % 65536), static_cast<int32_t>(rng() % 100000), 48, 64,
                 static_cast<int>(rng() % 259)};
    blendLyric(a.data(), 64, pic.view(), s);
    blendLyricScalar(b.data(), 64, pic.view(), s);
    ASSERT_EQ(a, b) << round;
  }
}

// A blend large enough to be shared between three threads, rows split in bands: the scalar
// twin's pixels.
TEST_F(LyricTest, BlendSharedBetweenThreadsMatchesScalarTwin) {
  buildLyricTables();
  std::mt19937 rng(7);
  Pictures pic = randomPictures(97, 61, 99, 3);
  const int w = 517, h = 389;
  std::vector<uint32_t> a(size_t(w) * h), b;
  for (auto& px : a) px = rng();
  b = a;
  BlendSetup s{12345, 97 * 65536 / w, 999, 61 * 65536 / h, h, w, 200};
  poolStart(3);
  blendLyric(a.data(), w, pic.view(), s);
  poolStop();
  blendLyricScalar(b.data(), w, pic.view(), s);
  EXPECT_TRUE(a == b);
}

TEST_F(LyricTest, BlendExactValues) {
  buildLyricTables();
  Pictures pic{2, 2, 2, {255, 255, 255, 255}, {7, 7, 7, 7}, std::vector<uint16_t>(1024)};
  pic.palette[7 * 4 + 0] = 10;
  pic.palette[7 * 4 + 1] = 20;
  pic.palette[7 * 4 + 2] = 200;
  uint32_t screen = 0xAA405060;
  // Full opacity (level 258): word 3 = (255 * 258) >> 8 = 257, the colour replaces the pixel.
  BlendSetup s{0, 0, 0, 0, 1, 1, 258};
  uint32_t px = screen;
  blendLyric(&px, 1, pic.view(), s);
  EXPECT_EQ(px, 0x00C8140Au);
  // Level 128: A = (255 * 128) >> 8 = 127; lane = d + ((16 (c - d)) (16 A)) >> 16.
  px = screen;
  s.opacityLevel = 128;
  blendLyric(&px, 1, pic.view(), s);
  auto lane = [](int d, int c) { return d + (((16 * (c - d)) * (16 * 127)) >> 16); };
  EXPECT_EQ(px, static_cast<uint32_t>(lane(0x40, 200) << 16 | lane(0x50, 20) << 8 | lane(0x60, 10)));
  // Alpha 0: the pixel stays, fourth byte included.
  pic.alpha.assign(4, 0);
  px = screen;
  blendLyric(&px, 1, pic.view(), s);
  EXPECT_EQ(px, screen);
}

TEST_F(LyricTest, BlendIgnoresThePalettesFourthWord) {
  // Palette entry 7 is blue 10, green 20, red 200 with a reserved byte of 0xFF: word 3 of every
  // sample is (alpha * level) >> 8 alone. Screen bytes: blue 0x60, green 0x50, red 0x40.
  buildLyricTables();
  const uint32_t screen = 0xAA405060;
  struct Case {
    uint8_t alphaLeft, alphaRight;
    int32_t u;
    int level;
    uint32_t expected;
  } cases[] = {
      {0, 0, 0, 258, screen},              // A = 0: the screen pixel stays
      {128, 128, 0, 258, 0x00843134u},     // A = (128 * 258) >> 8 = 129: 96 -> 52, 80 -> 49, 64 -> 132
      {0, 255, 0x8000, 258, 0x00843235u},  // A = 0 + ((16 * 257) * (16 * 128)) >> 16 = 128
      {255, 255, 0, 258, 0x00C8140Au},     // A = 257: the colour replaces the pixel
  };
  for (const Case& c : cases) {
    Pictures pic{2, 2, 2, {c.alphaLeft, c.alphaRight, c.alphaLeft, c.alphaRight}, {7, 7, 7, 7},
                 std::vector<uint16_t>(1024, 0xFF)};
    pic.palette[7 * 4 + 0] = 10;
    pic.palette[7 * 4 + 1] = 20;
    pic.palette[7 * 4 + 2] = 200;
    BlendSetup s{c.u, 0, 0, 0, 1, 1, c.level};
    uint32_t a = screen, b = screen;
    blendLyric(&a, 1, pic.view(), s);
    blendLyricScalar(&b, 1, pic.view(), s);
    EXPECT_EQ(a, c.expected) << int(c.alphaLeft) << " " << int(c.alphaRight);
    EXPECT_EQ(b, c.expected) << int(c.alphaLeft) << " " << int(c.alphaRight) << " (scalar)";
  }
}

TEST_F(LyricTest, LastRowAndColumnStayInsideThePicture) {
  buildLyricTables();
  // A 1 x 1 picture stretched over the screen: every neighbour is the picture's one pixel.
  Pictures pic{1, 1, 1, {255}, {3}, std::vector<uint16_t>(1024)};
  pic.palette[3 * 4 + 1] = 255;
  std::vector<uint32_t> frame(40 * 30, 0);
  drawLyricPicture(frame.data(), 40, 30, pic.view(), LyricPlacement{100, 100, 100, 100, 255});
  for (uint32_t px : frame) ASSERT_EQ(px, 0x0000FF00u);
  // The bottom-right pixel of a 3 x 3 picture interpolates with itself (clamped), not with
  // bytes after the picture: make those bytes differ and compare with a padded copy.
  Pictures small = randomPictures(3, 3, 3, 5);
  small.colour.resize(9);
  Pictures padded{4, 4, 4, std::vector<uint8_t>(16), std::vector<uint8_t>(16), small.palette};
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      int sx = x < 3 ? x : 2, sy = y < 3 ? y : 2;
      padded.alpha[y * 4 + x] = small.alpha[sy * 3 + sx];
      padded.colour[y * 4 + x] = small.colour[sy * 3 + sx];
    }
  BlendSetup s{2 * 65536 + 40000, 0, 2 * 65536 + 30000, 0, 1, 1, 200};
  uint32_t a = 0x11223344, b = a;
  blendLyric(&a, 1, small.view(), s);
  blendLyricScalar(&b, 1, padded.view(), s);
  EXPECT_EQ(a, b);
}

TEST_F(LyricTest, ClippedPlacementsNeverLeaveTheScreen) {
  buildLyricTables();
  Pictures pic = randomPictures(16, 12, 16, 8);
  std::vector<uint32_t> frame(32 * 24 + 32, 0x12345678);
  LyricPlacement places[] = {{0, 0, 50, 50, 255},      {200, 200, 50, 50, 255}, {-100, 50, 10, 10, 255},
                             {100, 100, -5, 10, 255},   {100, 100, 1e30f, 1e30f, 255}, {100, 100, 0.01f, 0.01f, 255},
                             {100, 100, 100, 100, 0}};
  for (const auto& p : places) drawLyricPicture(frame.data(), 32, 24, pic.view(), p);
  for (int i = 32 * 24; i < 32 * 24 + 32; i++) EXPECT_EQ(frame[i], 0x12345678u) << "wrote past the frame";
}

TEST_F(LyricTest, BmpPaletteWithReservedBytesDrawsTheSame) {
  // Many editors write 0xFF into the palette's reserved bytes: the transparent picture paints
  // nothing and the half-transparent one has the opacity its alpha bytes give.
  LogCapture log;
  TempDir dir;
  std::vector<uint8_t> palette(1024, 0xFF), pixels(8 * 6, 1);
  palette[4 + 0] = 0;
  palette[4 + 1] = 0;  // entry 1: red 255
  std::vector<unsigned char> bmp;
  writeBmp8(bmp, 8, 6, pixels.data(), palette.data(), 256);
  writeWholeFile(dir.file("t.bmp"), bmp);
  for (uint8_t alpha : {0, 128}) {
    std::vector<uint8_t> alphaPixels(4 * 3, alpha);
    bmp.clear();
    writeBmp8(bmp, 4, 3, alphaPixels.data(), palette.data(), 256);
    writeWholeFile(dir.file("a" + std::to_string(alpha) + ".bmp"), bmp);
  }
  std::string list = "0 0 a0.bmp t.bmp 50 50 1 0 0 1 0 0 0 0 0 0\r\n1 0 a128.bmp t.bmp 50 50 1 0 0 1 0 0 0 0 0 0\r\n";
  writeWholeFile(dir.file("lyrics.txt"), std::vector<unsigned char>(list.begin(), list.end()));
  std::string previous = plainFileFolder();
  setPlainFileFolder(dir.path().c_str());
  paqbinfile archive;
  EXPECT_EQ(loadLyrics(&archive, "lyrics.txt", 100, 75), 2);
  setPlainFileFolder(previous.c_str());
  prepareLyrics();
  std::vector<uint32_t> frame(40 * 30, 0);
  drawLyricsInto(frame.data(), 40, 30, 0, 0);  // alpha 0 at full opacity
  EXPECT_EQ(frame, std::vector<uint32_t>(40 * 30, 0));
  drawLyricsInto(frame.data(), 40, 30, 1, 0);  // alpha 128 at level 258: A = 129, red 0 -> 128
  EXPECT_EQ(frame[15 * 40 + 20], 0x00800000u);
}

TEST_F(LyricTest, LoadFromDataFolderWithCacheAndSpans) {
  LogCapture log;
  TempDir dir;
  std::vector<uint8_t> palette(1024, 0), pixels(8 * 6, 1), alphaPixels(4 * 3, 255);
  palette[4 + 2] = 255;
  std::vector<unsigned char> bmp;
  writeBmp8(bmp, 8, 6, pixels.data(), palette.data(), 256);
  writeWholeFile(dir.file("t.bmp"), bmp);
  bmp.clear();
  writeBmp8(bmp, 4, 3, alphaPixels.data(), palette.data(), 256);
  writeWholeFile(dir.file("a.bmp"), bmp);
  bmp.clear();
  writeBmp8(bmp, 16, 16, std::vector<uint8_t>(256, 0).data(), palette.data(), 256);
  writeWholeFile(dir.file("big.bmp"), bmp);
  std::string list =
      "0 1 a.bmp t.bmp 50 50 1 1 0 1 1 0 0 0 0 0\r\n"          // shows in tune 0 from 1 s to 4 s
      "1 0 a.bmp t.bmp 50 50 1 0 0 1 0 0 0 0 0 0\r\n"          // tune 1, full at once
      "0 0 missing.bmp t.bmp 50 50 1 1 0 1 1 0 0 0 0 0\r\n"    // picture missing
      "0 0 big.bmp t.bmp 50 50 1 1 0 1 1 0 0 0 0 0\r\n";       // alpha larger than colour
  writeWholeFile(dir.file("lyrics.txt"), std::vector<unsigned char>(list.begin(), list.end()));
  std::string previous = plainFileFolder();
  setPlainFileFolder(dir.path().c_str());
  paqbinfile archive;
  EXPECT_EQ(loadLyrics(&archive, "lyrics.txt", 100, 75), 4);
  setPlainFileFolder(previous.c_str());
  EXPECT_EQ(lyricSpan(0)->spanStart, 65536);
  EXPECT_EQ(lyricSpan(0)->spanEnd, 4 * 65536);
  EXPECT_EQ(lyricSpan(1)->tune, 1);
  EXPECT_EQ(lyricSpan(2)->spanEnd, 0);
  EXPECT_EQ(lyricSpan(3)->spanEnd, 0);
  EXPECT_EQ(lyricEvent(0)->textureImage, lyricEvent(1)->textureImage) << "one cached picture";
  EXPECT_EQ(lyricEvent(0)->alphaImage->palette, nullptr) << "the alpha picture's palette is released";
  std::string text = log.text();
  EXPECT_NE(text.find("fader: WARNING - could not load bitmap \"missing.bmp\", skipping event\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("fader: WARNING - alpha image \"big.bmp\" is larger than texture \"t.bmp\", skipping event\r\n"),
            std::string::npos)
      << text;

  prepareLyrics();
  std::vector<uint32_t> frame(40 * 30, 0);
  drawLyricsInto(frame.data(), 40, 30, 1, 65536);  // tune 1's span holds 0 .. 1 s, without its end
  EXPECT_EQ(frame, std::vector<uint32_t>(40 * 30, 0));
  drawLyricsInto(frame.data(), 40, 30, 1, 65535);
  EXPECT_EQ(frame[15 * 40 + 20], 0x00FF0000u) << "palette entry 1 is red";
  std::fill(frame.begin(), frame.end(), 0);
  drawLyricsInto(frame.data(), 40, 30, 1, 0);
  EXPECT_EQ(frame[15 * 40 + 20], 0x00FF0000u);
  std::fill(frame.begin(), frame.end(), 0);
  drawLyricsInto(frame.data(), 40, 30, 0, 0);  // tune 0 before its span: nothing
  EXPECT_EQ(frame, std::vector<uint32_t>(40 * 30, 0));
  drawLyricsInto(frame.data(), 40, 30, 2, 2 * 65536);  // no event of tune 2
  EXPECT_EQ(frame, std::vector<uint32_t>(40 * 30, 0));
  drawLyricsInto(frame.data(), 40, 30, 0, 2 * 65536);  // tune 0 in its hold
  EXPECT_EQ(frame[15 * 40 + 20], 0x00FF0000u);
}
