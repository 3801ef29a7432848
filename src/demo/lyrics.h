// The lyric fader: partly transparent pictures (song texts, titles) laid over the picture at
// times given by the list file "lyrics.txt", with fades, zooms and glides.
#pragma once
#include <cstdint>

struct Texture;
class paqbinfile;

constexpr int MAX_LYRIC_EVENTS = 256;
constexpr int LYRIC_NAME_SIZE = 80;

// One line of the list. Times are stored in clock units (1/65536 s), angles in radians.
struct LyricEvent {
  int32_t tune;
  float start;
  char alphaName[LYRIC_NAME_SIZE];
  char textureName[LYRIC_NAME_SIZE];
  Texture* alphaImage;    // an 8-bit picture whose bytes are the opacity
  Texture* textureImage;  // an 8-bit paletted picture
  int32_t x, y;           // centre in percent of the screen width and height
  float scale;
  float fadeIn, zoomIn, hold, fadeOut, zoomOut;
  float angleIn, angleOut;
  int32_t styleIn, styleOut;  // FadeStyle
};

// 1 glide on an easing curve, 2 swing out and back, 3 linear glide, 4 double-speed opacity;
// any other value: opacity only.
enum FadeStyle : int { FS_EASE = 1, FS_SWING = 2, FS_LINEAR = 3, FS_DOUBLE = 4 };

// The compact list: an event whose pictures could not be used has an empty span and never shows.
struct LyricSpan {
  int32_t tune;
  int32_t spanStart;
  int32_t spanEnd;
};

// Reads the list and loads its pictures through the picture cache. Returns the number of
// events read (lines refused with a warning are not counted).
int loadLyrics(paqbinfile* archive, const char* name, float widthDivisor, float heightDivisor);
// Parses the list's text (the part of loadLyrics that needs no archive); the text is changed.
int parseLyricText(char* text, int length);
// Widens the colour pictures' palettes and builds the blending tables (main loop entry).
void prepareLyrics();
// Draws every event of tune number tune whose span holds clock into the screen.
void drawLyrics(int tune, int32_t clock);
void drawLyricsInto(uint32_t* frame, int width, int height, int tune, int32_t clock);
void releaseLyricTables();
void releaseLyrics();

// Inspection for tests and tools.
int lyricEventCount();
const LyricEvent* lyricEvent(int index);
const LyricSpan* lyricSpan(int index);

// The placement and opacity of one event at an age (clock units since its span start).
struct LyricPlacement {
  float x, y, halfWidth, halfHeight;  // half percent of the screen
  int opacity;                        // 0..255
};
LyricPlacement placeLyric(const LyricEvent& event, int32_t age, float alphaWidth, float alphaHeight);

// Draws one picture pair at a placement (the blend of the fader). widePalette: 256 entries of
// four 16-bit words (blue, green, red, and a fourth word the blend ignores: the opacity takes
// its place).
struct LyricPicture {
  int width, height;            // the alpha picture's size
  const uint8_t* alpha;         // rows of width bytes
  const uint8_t* colour;        // rows of colourWidth bytes, at least width x height
  int colourWidth;
  const uint16_t* widePalette;
};
void drawLyricPicture(uint32_t* frame, int width, int height, const LyricPicture& picture,
                      const LyricPlacement& place);
// The blend of one row run, SSE2 and the scalar twin (tables must be built).
struct BlendSetup {
  int32_t u, uStep, v, vStep;  // 16.16
  int rows, columns;
  int opacityLevel;            // 0..258
};
void blendLyric(uint32_t* target, int pitch, const LyricPicture& picture, const BlendSetup& setup);
void blendLyricScalar(uint32_t* target, int pitch, const LyricPicture& picture, const BlendSetup& setup);
// Builds only the blending tables (prepareLyrics does this as its last step).
void buildLyricTables();
