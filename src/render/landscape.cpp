// The landscape marcher. Each screen line runs in the direction in which the world's up axis
// appears on screen, so the nearest ground comes first; along a line the flat-ground point is
// tracked in homogeneous form (S, U, R) with one perspective division per 4 pixels, terrain
// samples are lifted by their altitude and painted front to back, and what a nearer sample
// already covered stays hidden. This file lays out the lines, runs the first-hit search and
// holds the scalar twin's march (one sample at a time); the painter's own march, which samples
// ahead of the painting, is in landscape_march.cpp.
#include "render/landscape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/engine_tables.h"
#include "core/log.h"
#include "render/landscape_local.h"
#include "render/render_context.h"
#include "core/thread_pool.h"
#include "scene/heightfield.h"
#include "scene/matrix.h"
#include "scene/scene.h"

namespace {

constexpr int kMaxLine = 8192;  // longest screen line the layout tables hold
constexpr int64_t kMaxBacktrack = int64_t(1) << 24;  // pixels the first-hit search may move back
constexpr int64_t kMaxSearchSteps = int64_t(1) << 20;

uint32_t saturateByte(int32_t v) { return v < 0 ? 0u : v > 255 ? 255u : uint32_t(v); }

// Per-line layout: pixel i of a line lies at line base + offsets[i].
struct LineLayout {
  int length;           // pixels per line
  int lines;            // lines side by side
  int minorStride;      // address change of one minor step
  int32_t offsets[kMaxLine];
  int32_t minorAt[kMaxLine];  // minor steps taken before pixel i
};

LineLayout layout;

// Level-0 altitude byte at a map position, with the sampler's mirrored tiling.
uint32_t searchAltitude(const uint32_t* field, float px, float pz) {
  uint32_t x = uint32_t(ceilInt(px)) & 0x3FFFF;
  if (x >= 0x20000) x = 0x3FFFF - x;
  uint32_t y = uint32_t(ceilInt(pz)) & 0x7FFFF;
  if (y >= 0x40000) y = 0x7FFFF - y;
  return field[heightFieldLevelStart(0) + (y >> 8) * HEIGHT_FIELD_WIDTH + (x >> 8)] >> 24;
}

}  // namespace

// Walks the ray of the march's first pixel from where it enters the range of altitudes to its
// ground point and returns how many pixels the march must start before it so that nearer
// terrain rising into the line is not missed (0 when no search applies).
int32_t firstHitBacktrack(const Landscape& L, const float dk[3], float Sk, float Uk, float Rk) {
  if (!(L.O <= -1.0f / 8388608.0f) || !(Rk > 0.0f)) return 0;
  float sk = 1.0f / Rk;
  if (!(sk >= 1.0f)) return 0;
  float w = (L.hc - L.h) / dk[1];
  if (!(w > 1.0f)) w = 1.0f;
  float px = 9.5f * (L.eye[0] + w * dk[0]), pz = 9.5f * (L.eye[2] + w * dk[2]);
  float gx = sk * Sk, gz = sk * Uk;
  float top = L.hc / 10.0f;
  float bL = 1.0f / (w - top * L.uz);
  int64_t m = ceilInt((Rk - bL) / L.O);
  int64_t n = ceilInt(std::fmax(std::fabs(gx - px), std::fabs(gz - pz))) >> 8;
  if (m < n) n = m;
  if (n < 1) return 0;
  if (n > kMaxSearchSteps) n = kMaxSearchSteps;
  float base = Rk - float(m) * L.O;
  float qx = (Sk - float(m) * L.sS) / base, qz = (Uk - float(m) * L.sU) / base;
  float alt = float(m) / (L.u * bL);
  float fn = float(n);
  float stepX = (gx - qx) / fn, stepZ = (gz - qz) / fn, stepAlt = -alt / fn;
  float param = w, stepParam = (sk - w) / fn, g = top, stepG = -top / fn;
  float hitParam = sk, hitG = 0.0f;
  for (int64_t i = 0; i < n; i++) {
    if (float(searchAltitude(L.field, qx, qz)) >= alt) {
      hitParam = param;
      hitG = g;
      break;
    }
    qx += stepX;
    qz += stepZ;
    alt += stepAlt;
    param += stepParam;
    g += stepG;
  }
  int64_t a = ceilInt((Rk - 1.0f / (hitParam - hitG * L.uz)) / L.O);
  if (a < 0) a = 0;
  if (a > kMaxBacktrack) a = kMaxBacktrack;
  // Align the march's 4-pixel grid to the horizon pixel.
  a = (a | 3) + 4 - (ceilInt(-Rk / L.O) & 3);
  return int32_t(a);
}

uint16_t* landscapeWriteCounts;

namespace {

inline __m128i sampleWords(const uint32_t* field, int32_t X, int32_t Y, int level) {
  return bilinearWords(field, texelSpot(X, Y, level));
}

// The scalar twin's march over `count` pixels whose first pixel has the ray dk, one sample at a
// time. The loop is long because it keeps the whole per-pixel state in locals; splitting it
// would spill that state every sample.
void marchScalar(const Landscape& L, const float dk[3], uint32_t* base, const int32_t* offsets, int count) {
  float S, U, R;
  groundPoint(L, dk, S, U, R);
  int32_t back = firstHitBacktrack(L, dk, S, U, R);
  S -= float(back) * L.sS;
  U -= float(back) * L.sU;
  R -= float(back) * L.O;
  int32_t d = -back;

  float r4 = R - 4.0f * L.O;
  int32_t scale = ceilInt(L.b * r4);
  int64_t x4 = int64_t(ceilInt((S - 4.0f * L.sS) / r4)) * 4;
  int64_t y4 = int64_t(ceilInt((U - 4.0f * L.sU) / r4)) * 4;
  int level = 0;
  int64_t threshold4 = 4 * 6144;
  int64_t smoothX4 = 0, smoothY4 = 0, smoothStepX = 0, smoothStepY = 0;
  int64_t stepX = 0, stepY = 0;

  int32_t sample[4];
  sampleLandscape(L.field, int32_t(x4 >> 2), int32_t(y4 >> 2), 0, sample);
  int32_t prev[4] = {int32_t(saturateByte(sample[0])), int32_t(saturateByte(sample[1])),
                     int32_t(saturateByte(sample[2])), 0};
  int32_t prevPos = d - 1 + altitudeOffset(sample[3], scale);
  if (prevPos > -1) prevPos = -1;
  int32_t flat = d - 4;  // flat-ground pixel of the current sample
  int k = 0;

  for (uint32_t iteration = 0;; iteration++) {
    if (scale <= 0) {
      paintBlack<false>(base, offsets, k, count);
      return;
    }
    if ((iteration & 3) == 0) {
      int64_t tx = ceilInt(S / R), ty = ceilInt(U / R);
      stepX = tx - (x4 >> 2);
      stepY = ty - (y4 >> 2);
      S += 4.0f * L.sS;
      U += 4.0f * L.sU;
      R += 4.0f * L.O;
      d += 4;
      // The smoothed lengths (kept times 4) reach 4 x |4-iteration step| after 4 iterations.
      smoothStepX = 4 * std::llabs(stepX) - smoothX4 / 4;
      smoothStepY = 4 * std::llabs(stepY) - smoothY4 / 4;
    }
    scale = int32_t(uint32_t(scale) + uint32_t(L.q));
    x4 += stepX;
    y4 += stepY;
    smoothX4 += smoothStepX;
    smoothY4 += smoothStepY;
    flat++;
    while ((smoothX4 > threshold4 || smoothY4 > threshold4) && level < kLandscapeTopLevel) {
      level++;
      threshold4 *= 2;
    }
    int32_t colour[4];
    sampleLandscape(L.field, int32_t(x4 >> 2), int32_t(y4 >> 2), level, sample);
    for (int c = 0; c < 4; c++) colour[c] = int32_t(saturateByte(sample[c]));
    int32_t p = flat + 3 + altitudeOffset(sample[3], scale);
    if (p >= k) {
      uint32_t recip = reciprocalTable[uint32_t(p - prevPos - 1) & (RECIPROCAL_COUNT - 1)].value;
      int32_t step[4], value[4];
      for (int c = 0; c < 4; c++) {
        int32_t s = ((colour[c] - prev[c]) * 128 * int32_t(recip)) >> 16;
        if (s < 0) s += 1;
        step[c] = s;
        value[c] = int32_t(uint32_t(prev[c] * 32) + uint32_t(k - prevPos) * uint32_t(s));  // wraps, never UB
      }
      int last = p < count - 1 ? p : count - 1;
      for (int i = k; i <= last; i++) {
        putPixel<false>(base + offsets[i], saturateByte(value[0] >> 5) | saturateByte(value[1] >> 5) << 8 |
                                               saturateByte(value[2] >> 5) << 16 | saturateByte(value[3] >> 5) << 24);
        for (int c = 0; c < 4; c++) value[c] += step[c];
      }
      if (p >= count - 1) return;
      k = p + 1;
    }
    prev[0] = colour[0];
    prev[1] = colour[1];
    prev[2] = colour[2];
    prev[3] = 0;
    prevPos = p;
  }
}

// Bresenham minor steps of one line and the address offset of each of its pixels.
void buildLayout(int length, int lines, int majorStride, int minorStride, int64_t majorAbs, int64_t minorAbs) {
  layout.length = length;
  layout.lines = lines;
  layout.minorStride = minorStride;
  int64_t e = 2 * minorAbs - majorAbs;
  int32_t minor = 0;
  for (int i = 0; i < length; i++) {
    layout.minorAt[i] = minor;
    layout.offsets[i] = i * majorStride + minor * minorStride;
    if (e > 0) {
      minor++;
      e -= 2 * majorAbs;
    }
    e += 2 * minorAbs;
  }
}

}  // namespace

void sampleLandscape(const uint32_t* field, int32_t X, int32_t Y, int level, int32_t out[4]) {
  const TexelSpot spot = texelSpot(X, Y, level);
  const uint32_t* t = field + spot.index;
  uint32_t t00 = t[0], t01 = t[1], t10 = t[spot.width], t11 = t[spot.width + 1];
  for (int c = 0; c < 4; c++) {
    int shift = 8 * c;
    int32_t a00 = int32_t(t00 >> shift & 255), a01 = int32_t(t01 >> shift & 255);
    int32_t a10 = int32_t(t10 >> shift & 255), a11 = int32_t(t11 >> shift & 255);
    int32_t r0 = 64 * a00 + (((a01 - a00) * 128 * spot.fx128) >> 16);
    int32_t r1 = 64 * a10 + (((a11 - a10) * 128 * spot.fx128) >> 16);
    out[c] = (r0 >> 6) + (((r1 - r0) * spot.fy4) >> 16);
  }
}

namespace {

// Where the lines start and how their rays move: the ray of the first pixel of line 0, the
// change from one line to the next, and the first pixel's address.
struct LineStarts {
  float d0[3];
  float minorStep[3];
  uint32_t* start;
};

// The eye and the camera's axes in landscape space: the view matrix with its translation
// times 256 (V), inverted (Vi).
void eyeAndAxes(const float viewMatrix[12], Landscape& L, float V[12], float Vi[12]) {
  for (int i = 0; i < 12; i++) V[i] = viewMatrix[i];
  V[3] *= 256.0f;
  V[7] *= 256.0f;
  V[11] *= 256.0f;
  matrixInverse(Vi, V);
  L.eye[0] = Vi[3];
  L.eye[1] = Vi[7];
  L.eye[2] = Vi[11];
  L.h = L.eye[1];
  // An eye exactly at height 0 would divide by zero; it is taken a hair above the ground.
  if (L.h == 0.0f) L.h = 1.0f / 256.0f;
  L.hc = L.h < 0.0f ? 0.0f : L.h > 2550.0f ? 2550.0f : L.h;
}

// The line layout (major axis, directions, Bresenham minor steps) and the march's per-pixel
// constants along a line.
LineStarts layOutLines(Landscape& L, const float V[12], const float Vi[12]) {
  const RenderContext& rc = renderContext;
  const int W = rc.width, H = rc.height;
  const float c0[3] = {Vi[0], Vi[4], Vi[8]}, c1[3] = {Vi[1], Vi[5], Vi[9]}, c2[3] = {Vi[2], Vi[6], Vi[10]};
  const float hw = rc.halfWidth, hh = rc.halfHeight;
  float ux = 10.0f * hw * V[1], uy = 10.0f * hh * V[5];
  L.uz = 10.0f * V[9];
  int64_t J = ceilInt(512.0f * ux), K = ceilInt(512.0f * uy);
  if (J == 0 && K == 0) {
    ux = 1.0f / 512.0f;
    J = 1;
  }
  // Lines advance in the direction in which the up axis appears on screen.
  const int xDir = J < 0 ? -1 : 1, yDir = K < 0 ? -1 : 1;
  const int xStart = J < 0 ? W - 1 : 0, yStart = K < 0 ? H - 1 : 0;
  const float rayX = J < 0 ? rc.clipMaxX : 0.0f, rayY = K < 0 ? rc.clipMaxY : 0.0f;
  LineStarts starts;
  float dx[3], dy[3];
  for (int i = 0; i < 3; i++) {
    dx[i] = c0[i] / hw * float(xDir);
    dy[i] = c1[i] / hh * float(yDir);
    starts.d0[i] = c2[i] + (rayX / hw - 1.0f) * c0[i] + (rayY / hh - 1.0f) * c1[i];
  }
  const bool yMajor = std::llabs(J) < std::llabs(K);
  const int64_t majorAbs = yMajor ? std::llabs(K) : std::llabs(J);
  const int64_t minorAbs = yMajor ? std::llabs(J) : std::llabs(K);
  const float* majorStep = yMajor ? dy : dx;
  const float* minorStep = yMajor ? dx : dy;
  if (yMajor) {
    buildLayout(H, W, yDir * W, xDir, majorAbs, minorAbs);
  } else {
    buildLayout(W, H, xDir, yDir * W, majorAbs, minorAbs);
  }
  L.u = std::fabs(yMajor ? uy : ux);
  const float slope = float(minorAbs) / float(majorAbs);
  for (int i = 0; i < 3; i++) L.delta[i] = majorStep[i] + slope * minorStep[i];
  for (int i = 0; i < 3; i++) starts.minorStep[i] = minorStep[i];
  L.O = -L.delta[1] / L.h;
  L.sS = 9.5f * (L.delta[0] + L.eye[0] * L.O);
  L.sU = 9.5f * (L.delta[2] + L.eye[2] * L.O);
  L.b = L.u * 33554432.0f;
  L.q = int32_t(uint32_t(ceilInt(L.b * L.O)) - 1u);
  starts.start = rc.colourTarget + yStart * W + xStart;
  return starts;
}

// One line of the painter: its segments, each a march from the segment's first pixel.
template <bool kCount, bool kSimd>
void paintLine(const Landscape& L, const LineStarts& starts, int j) {
  const int length = layout.length, lines = layout.lines;
  // Pixels of line j whose minor coordinate passed the edge wrap to the starting edge and
  // start a new march with the ray moved back by the width of all lines.
  int from = 0;
  int wraps = 0;
  while (from < length) {
    int limit = (wraps + 1) * lines - j;  // minor steps at which this segment leaves the screen
    // The minor steps grow along the line: the segment ends at the first pixel at the limit.
    int to = int(std::lower_bound(layout.minorAt + from, layout.minorAt + length, limit) - layout.minorAt);
    float shift = float(j - wraps * lines);
    float dk[3];
    for (int i = 0; i < 3; i++) dk[i] = starts.d0[i] + shift * starts.minorStep[i] + float(from) * L.delta[i];
    uint32_t* base = starts.start + (j - wraps * lines) * layout.minorStride;
    if constexpr (kSimd) {
      marchAhead<kCount>(L, dk, base, layout.offsets + from, to - from);
    } else {
      marchScalar(L, dk, base, layout.offsets + from, to - from);
    }
    from = to;
    wraps++;
  }
}

// Lines shared between the drawing threads in groups of kLineGroup neighbouring lines, taken
// in turn: the lines paint disjoint pixels, one 32-bit store each, and depend on nothing
// painted, so any split paints the same pixels. Neighbouring lines march over much the same
// part of the height field, so a group keeps its part in one core's cache: groups of 64 lines
// painted the 1920x1080 landscape on two threads about 10 % faster than groups of 16 (and as
// fast as groups of 256, which balance worse), and a multiple of 16 columns keeps the threads
// off each other's cache lines.
constexpr int kLineGroup = 64;

struct SharedLines {
  const Landscape* L;
  const LineStarts* starts;
};

template <bool kCount>
void paintSharedLines(void* arg, int first, int last) {
  const SharedLines& s = *static_cast<const SharedLines*>(arg);
  for (int j = first; j < last; j++) paintLine<kCount, true>(*s.L, *s.starts, j);
}

}  // namespace

template <bool kCount, bool kSimd>
static void paintLines(const float viewMatrix[12], const uint32_t* field) {
  renderRoundingOn();  // every conversion below is a ceil, as in the rest of the renderer
  const int W = renderContext.width, H = renderContext.height;
  if (W <= 0 || H <= 0) return;
  if (W > kMaxLine || H > kMaxLine) {
    logLine("drawHeightField: ERROR - target too large");
    return;
  }
  Landscape L;
  L.field = field;
  float V[12], Vi[12];
  eyeAndAxes(viewMatrix, L, V, Vi);
  const LineStarts starts = layOutLines(L, V, Vi);
  // The scalar twin, the reference of the tests, paints on one thread.
  if (kSimd && poolParticipants() > 1) {
    SharedLines shared{&L, &starts};
    poolShare(layout.lines, kLineGroup, paintSharedLines<kCount>, &shared);
    return;
  }
  for (int j = 0; j < layout.lines; j++) paintLine<kCount, kSimd>(L, starts, j);
}

void paintLandscape(const float viewMatrix[12], const uint32_t* field) { paintLines<false, true>(viewMatrix, field); }

void paintLandscapeScalar(const float viewMatrix[12], const uint32_t* field) { paintLines<false, false>(viewMatrix, field); }

void sampleLandscapeSimd(const uint32_t* field, int32_t x, int32_t y, int level, int32_t out[4]) {
  __m128i words = sampleWords(field, x, y, level);
  alignas(16) int16_t w[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), words);
  for (int c = 0; c < 4; c++) out[c] = w[c];
}

void paintLandscapeCounted(const float viewMatrix[12], const uint32_t* field, uint16_t* counts) {
  landscapeWriteCounts = counts;
  paintLines<true, true>(viewMatrix, field);
  landscapeWriteCounts = nullptr;
}

void drawHeightField(Scene* scene, SceneObject* object) {
  if (!object->heightData || scene->cameraCount < 1) return;
  paintLandscape(scene->cameras[0].viewMatrix, object->heightData);
}
