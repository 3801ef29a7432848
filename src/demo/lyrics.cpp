// The lyric fader: the list file, the picture cache, the placement of each event over its
// fade-in, hold and fade-out, and the bilinear blend of a colour picture through an alpha
// picture onto the screen.
#include "demo/lyrics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

#include "core/log.h"
#include "core/paq.h"
#include "core/thread_pool.h"
#include "platform/video.h"
#include "scene/image.h"

namespace {
// A cache entry per picture file name, kept in a singly linked list with the newest first. Events
// naming the same file share one node, so each file is loaded once and freed once by
// releaseLyrics.
struct PictureNode {
  char name[LYRIC_NAME_SIZE];
  Texture* texture;  // null when the picture could not be loaded
  // Set by prepareLyrics, so a later call does not widen the same palette twice.
  int widened;       // the palette holds four 16-bit words per entry
  // Set by loadLyrics when an event uses this picture as its colour picture. It keeps the palette
  // from being freed and marks it for widening.
  int usedAsColour;
  PictureNode* next;
};

LyricEvent* events = nullptr;
LyricSpan* spans = nullptr;
int eventCount = 0;
PictureNode* cache = nullptr;
// loadLyrics sets these; placeLyric divides the alpha picture's size by them to get the half-size
// on screen.
float widthDivisor = 100, heightDivisor = 75;
uint16_t (*rampTable)[4] = nullptr;            // 257 entries: i in all four words
// Table j, for opacity level 0 to 258, gives for alpha byte i the value (i * j) >> 8 in word 3 and
// 0 in the colour words. With i = 255 and j = 258 the value is 256, which the blend writes as
// opaque.
uint16_t (*opacityTables)[256][4] = nullptr;  // 259 tables: word 3 = (i * j) >> 8

// A miss still caches a node when loadImage fails (texture null), so a missing file is tried only
// once. The name must fit LYRIC_NAME_SIZE with its terminator, as readLine checks.
PictureNode* findOrLoad(paqbinfile* archive, const char* name) {
  for (PictureNode* n = cache; n; n = n->next)
    if (std::strcmp(n->name, name) == 0) return n;
  PictureNode* node = static_cast<PictureNode*>(std::calloc(1, sizeof(PictureNode)));
  std::memcpy(node->name, name, std::strlen(name) + 1);
  node->texture = loadImage(archive, name, 0, 0);
  node->next = cache;
  cache = node;
  return node;
}

// With start = end = 0, drawLyricsInto's range test fails for every clock, so the event is never
// drawn.
void emptySpan(int i) { spans[i].spanStart = spans[i].spanEnd = 0; }

// Reads one line into the next event; the line is already cut at its comment.
void readLine(const char* line) {
  if (eventCount >= MAX_LYRIC_EVENTS) {
    // Counts one past the list so that the warning is written once; parseLyricText cuts back.
    if (eventCount == MAX_LYRIC_EVENTS) logLine("fader: WARNING - more than 256 lyric events, ignoring the rest");
    eventCount = MAX_LYRIC_EVENTS + 1;
    return;
  }
  LyricEvent e{};
  char alpha[LYRIC_NAME_SIZE + 1], texture[LYRIC_NAME_SIZE + 1];
  float angleIn = 0, angleOut = 0;
  // All 16 fields are needed: tune, start, alpha and colour names, x, y, scale, fade-in, zoom-in,
  // hold, fade-out, zoom-out, style and angle in, style and angle out.
  int fields = std::sscanf(line, "%d %f %80s %80s %d %d %f %f %f %f %f %f %d %f %d %f", &e.tune, &e.start, alpha, texture,
                           &e.x, &e.y, &e.scale, &e.fadeIn, &e.zoomIn, &e.hold, &e.fadeOut, &e.zoomOut, &e.styleIn,
                           &angleIn, &e.styleOut, &angleOut);
  if (fields != 16) {
    logLine("fader: WARNING - lyric line with missing fields, skipping line");
    return;
  }
  // A name of LYRIC_NAME_SIZE characters or more would leave no room for its terminator.
  if (std::strlen(alpha) >= LYRIC_NAME_SIZE || std::strlen(texture) >= LYRIC_NAME_SIZE) {
    logLine("fader: WARNING - bitmap name too long, skipping line");
    return;
  }
  std::memcpy(e.alphaName, alpha, std::strlen(alpha) + 1);
  std::memcpy(e.textureName, texture, std::strlen(texture) + 1);
  // Degrees become radians; 90 becomes about 1.571.
  e.angleIn = static_cast<float>(angleIn * M_PI / 180);
  e.angleOut = static_cast<float>(angleOut * M_PI / 180);
  // List times are scaled by 65536 into the clock's units, so 1.5 becomes 98304.
  e.start *= 65536;
  e.fadeIn *= 65536;
  e.hold *= 65536;
  e.fadeOut *= 65536;
  events[eventCount] = e;
  spans[eventCount].tune = e.tune;
  // The span stays empty until loadLyrics has both pictures and fills it.
  emptySpan(eventCount);
  eventCount++;
}
}  // namespace

// Control characters become 0; a line runs to the next 0 or ";". After a line every 0 (the
// line end, also a bare line feed) is skipped, so lists with either line end read the same.
int parseLyricText(char* text, int length) {
  // The lists are allocated on the first parse and reused by later ones.
  if (!events) {
    events = static_cast<LyricEvent*>(std::calloc(MAX_LYRIC_EVENTS, sizeof(LyricEvent)));
    spans = static_cast<LyricSpan*>(std::calloc(MAX_LYRIC_EVENTS, sizeof(LyricSpan)));
  }
  eventCount = 0;
  for (int i = 0; i < length; i++)
    if (static_cast<unsigned char>(text[i]) < 32) text[i] = 0;
  int at = 0;
  while (at < length) {
    while (at < length && text[at] == 0) at++;
    if (at >= length) break;
    int end = at;
    while (end < length && text[end] != 0 && text[end] != ';') end++;
    int lineEnd = end;
    while (lineEnd < length && text[lineEnd] != 0) lineEnd++;
    if (end > at) {
      // When the line runs to the text's end, this writes text[length], so the buffer needs one
      // byte past length, which loadLyrics allocates.
      text[end] = 0;
      readLine(text + at);
    }
    at = lineEnd;
  }
  if (eventCount > MAX_LYRIC_EVENTS) eventCount = MAX_LYRIC_EVENTS;
  return eventCount;
}

int loadLyrics(paqbinfile* archive, const char* name, float wDivisor, float hDivisor) {
  widthDivisor = wDivisor;
  heightDivisor = hDivisor;
  eventCount = 0;
  if (archive->openMember(name) != 0) {
    logLine("fader: WARNING - could not read the lyric list");
    return 0;
  }
  int length = archive->size();
  if (length < 0) length = 0;
  // One byte more than the member holds, for the terminator and for parseLyricText's write at
  // text[length].
  char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  int got = archive->read(text, length);
  archive->close();
  if (got < 0) got = 0;
  text[got] = 0;
  parseLyricText(text, got);
  std::free(text);
  for (int i = 0; i < eventCount; i++) {
    LyricEvent& e = events[i];
    PictureNode* colour = findOrLoad(archive, e.textureName);
    PictureNode* alpha = findOrLoad(archive, e.alphaName);
    // The warnings name the pictures, so that the show maker knows which file to mend.
    char message[3 * LYRIC_NAME_SIZE];
    // A skipped event keeps its empty span and null pictures, so it is never drawn.
    if (!colour->texture || !alpha->texture) {
      bool both = !colour->texture && !alpha->texture;
      std::snprintf(message, sizeof message, "fader: WARNING - could not load bitmap \"%s\"%s%s%s, skipping event",
                    colour->texture ? alpha->name : colour->name, both ? " and \"" : "", both ? alpha->name : "",
                    both ? "\"" : "");
      logLine(message);
      continue;
    }
    e.textureImage = colour->texture;
    e.alphaImage = alpha->texture;
    // The blend reads the colour picture at the alpha picture's coordinates, so the colour picture
    // must be at least as wide and as high.
    if (colour->texture->width < alpha->texture->width || colour->texture->height < alpha->texture->height) {
      std::snprintf(message, sizeof message,
                    "fader: WARNING - alpha image \"%s\" is larger than texture \"%s\", skipping event", alpha->name,
                    colour->name);
      logLine(message);
      continue;
    }
    colour->usedAsColour = 1;
    spans[i].spanStart = static_cast<int32_t>(e.start);
    // The span covers fade-in, hold and fade-out: start 65536 with 32768, 65536 and 32768 gives
    // [65536, 196608).
    spans[i].spanEnd = static_cast<int32_t>(e.start + e.fadeIn + e.hold + e.fadeOut);
  }
  // The alpha pictures' palettes are not needed, unless the same picture is also some event's
  // colour picture.
  for (PictureNode* n = cache; n; n = n->next) {
    // The blend reads an alpha picture's pixels directly as opacity indices, not through a
    // palette.
    bool alphaOnly = !n->usedAsColour;
    if (n->texture && alphaOnly && n->texture->palette) {
      std::free(n->texture->palette);
      n->texture->palette = nullptr;
    }
  }
  return eventCount;
}

void buildLyricTables() {
  // Allocated once; rebuilding fills the same arrays.
  if (!rampTable) rampTable = static_cast<uint16_t(*)[4]>(std::malloc(257 * sizeof *rampTable));
  if (!opacityTables) opacityTables = static_cast<uint16_t(*)[256][4]>(std::malloc(259 * sizeof *opacityTables));
  for (int i = 0; i <= 256; i++)
    for (int k = 0; k < 4; k++) rampTable[i][k] = static_cast<uint16_t>(i);
  for (int j = 0; j < 259; j++)
    for (int i = 0; i < 256; i++) {
      opacityTables[j][i][0] = opacityTables[j][i][1] = opacityTables[j][i][2] = 0;
      opacityTables[j][i][3] = static_cast<uint16_t>((i * j) >> 8);
    }
}

// Must run after loadLyrics and before drawing. It widens each colour picture's 1024 palette bytes
// into 16-bit words, the form the blend loads as four lanes, and builds the opacity tables;
// without those tables, drawing does nothing.
void prepareLyrics() {
  for (PictureNode* n = cache; n; n = n->next) {
    if (!n->texture || !n->usedAsColour || n->widened || !n->texture->palette) continue;
    uint16_t* wide = static_cast<uint16_t*>(std::malloc(256 * 4 * sizeof(uint16_t)));
    for (int i = 0; i < 256 * 4; i++) wide[i] = n->texture->palette[i];
    std::free(n->texture->palette);
    n->texture->palette = reinterpret_cast<uint8_t*>(wide);
    n->widened = 1;
  }
  buildLyricTables();
}

void releaseLyricTables() {
  std::free(rampTable);
  std::free(opacityTables);
  rampTable = nullptr;
  opacityTables = nullptr;
}

// Frees the pictures, the cache and the event lists; the tables have their own release.
void releaseLyrics() {
  while (cache) {
    PictureNode* next = cache->next;
    freeTexture(cache->texture);
    std::free(cache);
    cache = next;
  }
  std::free(events);
  std::free(spans);
  events = nullptr;
  spans = nullptr;
  eventCount = 0;
}

int lyricEventCount() { return eventCount; }
const LyricEvent* lyricEvent(int i) { return i >= 0 && i < eventCount ? &events[i] : nullptr; }
const LyricSpan* lyricSpan(int i) { return i >= 0 && i < eventCount ? &spans[i] : nullptr; }

// age counts clock units from the span's start. Doubling x and y makes a list value of 50 the
// screen's middle in spanAxis, where 200 spans the whole screen.
LyricPlacement placeLyric(const LyricEvent& e, int32_t age, float alphaWidth, float alphaHeight) {
  LyricPlacement p;
  p.x = 2.0f * e.x;
  p.y = 2.0f * e.y;
  p.halfWidth = alphaWidth * e.scale / widthDivisor;
  p.halfHeight = alphaHeight * e.scale / heightDivisor;
  auto clampLevel = [](float f) { return f <= 0 ? 0 : f >= 255 ? 255 : static_cast<int>(f); };
  // The age from drawLyricsInto is never negative, so a zero fade-in goes straight to the hold and
  // is never divided by.
  if (age < e.fadeIn) {
    // With fadeIn 65536 and age 32768, the level is 127, the opacity 127 and w 128.
    int level = clampLevel(static_cast<float>(static_cast<int64_t>(age) * 255) / e.fadeIn);
    int w = 255 - level;
    p.opacity = level;
    float zoom = 1 - e.zoomIn * w / 255;
    p.halfWidth *= zoom;
    p.halfHeight *= zoom;
    // s runs from 0 at level 0 to 1 at level 255. Ease's offset c * w * (1 - s) shrinks to 0,
    // swing's c * w * s is 0 at both ends, and linear's c * w falls with w.
    double s = std::sin(level * M_PI / 510);
    double c = std::cos(e.angleIn), n = std::sin(e.angleIn);
    switch (e.styleIn) {
      case FS_EASE: p.x -= static_cast<float>(c * w * (1 - s)); p.y -= static_cast<float>(n * w * (1 - s)); break;
      case FS_SWING: p.x += static_cast<float>(c * w * s); p.y += static_cast<float>(n * w * s); break;
      case FS_LINEAR: p.x -= static_cast<float>(c * w); p.y -= static_cast<float>(n * w); break;
      // Opacity rises twice as fast, so level 128 already gives 255.
      case FS_DOUBLE: p.opacity = 2 * level > 255 ? 255 : 2 * level; break;
      default: break;
    }
    return p;
  }
  int u = static_cast<int>(age - e.fadeIn);
  if (u < e.hold) {
    p.opacity = 255;
    return p;
  }
  int v = static_cast<int>(u - e.hold);
  // A zero fade-out has an empty tail; the level is then full (no division by zero).
  int level = e.fadeOut > 0 ? clampLevel(static_cast<float>(static_cast<int64_t>(v) * 255) / e.fadeOut) : 255;
  // Opacity falls from 255 to 0 as the fade-out level rises.
  p.opacity = 255 - level;
  float zoom = 1 - e.zoomOut * level / 255;
  p.halfWidth *= zoom;
  p.halfHeight *= zoom;
  // Every offset scales with level, so each style starts the fade-out at the hold's position; ease
  // moves little until the opacity has fallen.
  double s = std::sin(p.opacity * M_PI / 510);
  double c = std::cos(e.angleOut), n = std::sin(e.angleOut);
  switch (e.styleOut) {
    case FS_EASE: p.x -= static_cast<float>(c * level * (1 - s)); p.y -= static_cast<float>(n * level * (1 - s)); break;
    case FS_SWING: p.x += static_cast<float>(c * level * s); p.y += static_cast<float>(n * level * s); break;
    case FS_LINEAR: p.x -= static_cast<float>(c * level); p.y -= static_cast<float>(n * level); break;
    case FS_DOUBLE: p.opacity = 2 * p.opacity > 255 ? 255 : 2 * p.opacity; break;
    default: break;
  }
  return p;
}

namespace {
// One axis of the picture on the screen: the first pixel, the count, and the picture position
// of the first pixel and per pixel. Returns 0 when nothing of it is on the screen.
struct Span1D {
  int first, count;
  float startPos, step;
};
// Maps centre ± half on the 0-to-200 scale to screen pixels. Centre 100 and half 20 on a 640-pixel
// screen give low 256 and high 384, so pixels 256 to 383.
int spanAxis(float centre, float half, int screenSize, int pictureSize, Span1D* out) {
  float low = static_cast<float>((centre - half) * screenSize * 0.005);
  float high = static_cast<float>((centre + half) * screenSize * 0.005);
  // Far outside any screen: nothing to draw (and no float to int conversion out of range).
  if (!(low > -1e8f && low < 1e8f && high > -1e8f && high < 1e8f)) return 0;
  int first = static_cast<int>(std::ceil(low));
  int count = static_cast<int>(std::ceil(high) - first);
  if (count <= 0 || first >= screenSize || first + count < 0) return 0;
  // Each screen pixel steps through the picture so that low maps to its first pixel and high to
  // its last.
  float step = (pictureSize - 1) / (high - low);
  // The span starts at the first whole pixel at or past low, so the picture is sampled where that
  // pixel lies.
  float startPos = (std::ceil(low) - low) * step;
  // Each pixel clipped on the left advances the start by one step.
  if (first < 0) {
    count += first;
    startPos -= step * first;
    first = 0;
  }
  if (first + count > screenSize) count = screenSize - first;
  if (count <= 0) return 0;
  *out = Span1D{first, count, startPos, step};
  return 1;
}

// 16.16 fixed point, saturating at the int32 range; NaN gives the maximum.
int32_t toFixed(float f) {
  double d = static_cast<double>(f) * 65536.0;
  if (!(d < 2147483647.0)) return 2147483647;
  if (!(d > -2147483648.0)) return -2147483647 - 1;
  return static_cast<int32_t>(d);
}

// Positions are clamped into the picture: the right and lower neighbours of the last column
// and row repeat that column and row, so no read leaves the picture.
inline int clampIndex(int64_t fixed, int size) {
  int64_t i = fixed >> 16;
  return i < 0 ? 0 : i >= size ? size - 1 : static_cast<int>(i);
}

struct Corners {
  int x0, x1, y0, y1;
};

// Computes a + (b - a) * f / 256 for f from 0 to 255, in the scaled form that _mm_mulhi_epi16
// computes, and floors the same way: a 0, b 255, f 128 gives 127.
inline int lane(int a, int b, int f) { return a + (((16 * (b - a)) * (16 * f)) >> 16); }
inline uint32_t clampByte(int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
}  // namespace

// The same per-pixel steps as blendLyricRows without SSE2, over all rows in one thread.
void blendLyricScalar(uint32_t* target, int pitch, const LyricPicture& pic, const BlendSetup& s) {
  const uint16_t(*opacity)[4] = opacityTables[s.opacityLevel];
  for (int r = 0; r < s.rows; r++) {
    int64_t v = s.v + static_cast<int64_t>(s.vStep) * r;
    // Bits 8 to 15 of the 16.16 position, the fraction as 0 to 255.
    int fv = static_cast<int>((v >> 8) & 255);
    int y0 = clampIndex(v, pic.height), y1 = clampIndex(v + 65536, pic.height);
    uint32_t* out = target + static_cast<size_t>(r) * pitch;
    for (int c = 0; c < s.columns; c++) {
      int64_t u = s.u + static_cast<int64_t>(s.uStep) * c;
      int fu = static_cast<int>((u >> 8) & 255);
      int x0 = clampIndex(u, pic.width), x1 = clampIndex(u + 65536, pic.width);
      const int xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
      int sample[4][4];
      // Word 3 of a sample is the opacity alone: the palette's fourth word (a BMP's reserved
      // byte, often 0xFF) is replaced, never mixed in.
      for (int k = 0; k < 4; k++) {
        const uint16_t* entry = pic.widePalette + 4 * pic.colour[static_cast<size_t>(ys[k]) * pic.colourWidth + xs[k]];
        for (int w = 0; w < 3; w++) sample[k][w] = entry[w];
        sample[k][3] = opacity[pic.alpha[static_cast<size_t>(ys[k]) * pic.width + xs[k]]][3];
      }
      int res[4];
      for (int w = 0; w < 4; w++) {
        int top = lane(sample[0][w], sample[1][w], fu), bottom = lane(sample[2][w], sample[3][w], fu);
        res[w] = lane(top, bottom, fv);
      }
      int a = res[3];
      // A zero opacity leaves the screen pixel as it is; 256 or more writes the colour outright,
      // with the fourth byte 0.
      if (a == 0) continue;
      if (a >= 256) {
        out[c] = clampByte(res[0]) | clampByte(res[1]) << 8 | clampByte(res[2]) << 16;
        continue;
      }
      uint32_t d = out[c];
      // Each byte moves from the screen's value toward the colour by a / 256.
      out[c] = clampByte(lane(d & 255, res[0], a)) | clampByte(lane((d >> 8) & 255, res[1], a)) << 8 |
               clampByte(lane((d >> 16) & 255, res[2], a)) << 16;
    }
  }
}

namespace {
// One pixel per step in 16-bit lanes: the upper and lower sample pairs are interpolated
// across in one register, then down; the screen pixel is blended by word 3 of the result.
// Rows [first, last) of the setup's rows; each row depends on its own index alone.
void blendLyricRows(uint32_t* target, int pitch, const LyricPicture& pic, const BlendSetup& s, int first, int last) {
  const uint16_t(*opacity)[4] = opacityTables[s.opacityLevel];
  const __m128i zero = _mm_setzero_si128();
  const __m128i keepColour = _mm_set1_epi32(0x00FFFFFF);
  // Keeps words 0 to 2 of a palette entry: word 3 is the opacity table's alone.
  const __m128i paletteColour = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  for (int r = first; r < last; r++) {
    int64_t v = s.v + static_cast<int64_t>(s.vStep) * r;
    int fv = static_cast<int>((v >> 8) & 255);
    int y0 = clampIndex(v, pic.height), y1 = clampIndex(v + 65536, pic.height);
    const uint8_t* c0 = pic.colour + static_cast<size_t>(y0) * pic.colourWidth;
    const uint8_t* c1 = pic.colour + static_cast<size_t>(y1) * pic.colourWidth;
    const uint8_t* a0 = pic.alpha + static_cast<size_t>(y0) * pic.width;
    const uint8_t* a1 = pic.alpha + static_cast<size_t>(y1) * pic.width;
    // Scaled by 16 like lane's f, so mulhi of a difference shifted left by 4 yields (diff * f) >>
    // 8.
    const __m128i fvv = _mm_set1_epi16(static_cast<short>(16 * fv));
    uint32_t* out = target + static_cast<size_t>(r) * pitch;
    for (int c = 0; c < s.columns; c++) {
      int64_t u = s.u + static_cast<int64_t>(s.uStep) * c;
      int fu = static_cast<int>((u >> 8) & 255);
      int x0 = clampIndex(u, pic.width), x1 = clampIndex(u + 65536, pic.width);
      auto sample = [&](const uint8_t* colourRow, const uint8_t* alphaRow, int x) {
        __m128i p = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pic.widePalette + 4 * colourRow[x])),
                                  paletteColour);
        return _mm_or_si128(p, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(opacity[alphaRow[x]])));
      };
      // The low half holds the upper-row sample and the high half the lower-row sample, so one
      // multiply interpolates both rows across.
      __m128i left = _mm_unpacklo_epi64(sample(c0, a0, x0), sample(c1, a1, x0));
      __m128i right = _mm_unpacklo_epi64(sample(c0, a0, x1), sample(c1, a1, x1));
      __m128i fuv = _mm_set1_epi16(static_cast<short>(16 * fu));
      __m128i across = _mm_add_epi16(left, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(right, left), 4), fuv));
      // The lower row's result is moved to the low half, to interpolate down against the upper
      // row's.
      __m128i bottom = _mm_unpackhi_epi64(across, across);
      __m128i res = _mm_add_epi16(across, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(bottom, across), 4), fvv));
      int a = _mm_extract_epi16(res, 3);
      if (a == 0) continue;
      __m128i pixel;
      if (a >= 256) {
        pixel = _mm_packus_epi16(res, zero);
      } else {
        // The screen pixel's four bytes are widened to words; its word 3 is masked away at the
        // end.
        __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(out[c])), zero);
        __m128i av = _mm_set1_epi16(static_cast<short>(16 * a));
        pixel = _mm_packus_epi16(_mm_add_epi16(d, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(res, d), 4), av)), zero);
      }
      // The fourth byte of the written pixel is always 0.
      out[c] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_and_si128(pixel, keepColour)));
    }
  }
}

// Points at blendLyric's arguments for each band of rows.
struct BlendJob {
  uint32_t* target;
  int pitch;
  const LyricPicture* picture;
  const BlendSetup* setup;
};

void blendBand(void* arg, int first, int last) {
  const BlendJob& j = *static_cast<const BlendJob*>(arg);
  blendLyricRows(j.target, j.pitch, *j.picture, *j.setup, first, last);
}
}  // namespace

void blendLyric(uint32_t* target, int pitch, const LyricPicture& pic, const BlendSetup& s) {
  BlendJob job{target, pitch, &pic, &s};
  // Rows are independent, so any split into row bands gives the same pixels.
  poolBands(s.rows, int64_t(s.rows) * s.columns, blendBand, &job);
}

void drawLyricPicture(uint32_t* frame, int width, int height, const LyricPicture& pic, const LyricPlacement& place) {
  // Level 0 to 255 becomes 0 to 258, so 255 gives 258 and 128 gives 129. At 258 a full alpha byte
  // reaches 256 and takes the opaque path; 257 would give only 255.
  int j = place.opacity * 258 / 255;
  if (j > 258) j = 258;
  // Nothing is drawn at opacity 0, before the tables are built, or for an empty picture.
  if (j <= 0 || !opacityTables || pic.width <= 0 || pic.height <= 0) return;
  Span1D rows, columns;
  if (!spanAxis(place.y, place.halfHeight, height, pic.height, &rows)) return;
  if (!spanAxis(place.x, place.halfWidth, width, pic.width, &columns)) return;
  BlendSetup setup{toFixed(columns.startPos), toFixed(columns.step), toFixed(rows.startPos), toFixed(rows.step),
                   rows.count, columns.count, j};
  // The target is the first visible pixel, and the frame's width is the row pitch.
  blendLyric(frame + static_cast<size_t>(rows.first) * width + columns.first, width, pic, setup);
}

void drawLyricsInto(uint32_t* frame, int width, int height, int tune, int32_t clock) {
  if (!frame || !opacityTables) return;
  for (int i = 0; i < eventCount; i++) {
    const LyricSpan& span = spans[i];
    // Events are drawn in list order, so later events cover earlier ones where they overlap.
    if (span.tune != tune || clock < span.spanStart || clock >= span.spanEnd) continue;
    const LyricEvent& e = events[i];
    if (!e.alphaImage || !e.textureImage || !e.textureImage->palette) continue;
    LyricPlacement place = placeLyric(e, clock - span.spanStart, static_cast<float>(e.alphaImage->width),
                                      static_cast<float>(e.alphaImage->height));
    // The alpha picture's size bounds the sampling; the colour picture is read at the same
    // coordinates with its own row width.
    LyricPicture pic{e.alphaImage->width, e.alphaImage->height, e.alphaImage->pixels, e.textureImage->pixels,
                     e.textureImage->width, reinterpret_cast<const uint16_t*>(e.textureImage->palette)};
    drawLyricPicture(frame, width, height, pic, place);
  }
}

void drawLyrics(int tune, int32_t clock) { drawLyricsInto(screenFrame, screenWidth, screenHeight, tune, clock); }
