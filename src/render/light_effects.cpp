// Particles, the projector beam and lens flares.
#include "render/light_effects.h"

#include <cmath>
#include <cstring>

#include "core/engine_tables.h"
#include "render/beam_fill.h"
#include "render/render_context.h"
#include "scene/matrix.h"
#include "scene/scene.h"

int flareLimit = 10;

namespace {

uint32_t randomState = 1;

// Depth stamps are inverse depth times 2^22, so a larger stamp is nearer; the depth targets are
// compared only through kStampMask, which drops the top bit.
constexpr float kStampScale = 4194304.0f;  // 2^22
constexpr uint32_t kStampMask = 0x7FFFFFFF;

// Adds two colour words per byte with saturation.
inline uint32_t addSaturated(uint32_t a, uint32_t b) {
  // Each byte is added on its own and clamped, so no carry crosses into the next channel: 0x10F0
  // plus 0x0020 gives 0x10FF, not 0x1110.
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t s = (a >> shift & 255) + (b >> shift & 255);
    out |= (s > 255 ? 255u : s) << shift;
  }
  return out;
}

inline void transformPoint(float out[3], const float m[12], const float p[3]) {
  // The matrix is 3 rows of 4, with the translation in the fourth column of each row.
  for (int r = 0; r < 3; r++) out[r] = m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3];
}

// The drift direction: the drift object's world rotation applied to its mesh's first face
// normal (zero without one).
void driftVector(const ParticleSystem& ps, float drift[3]) {
  // Cleared first, so a missing object, mesh or face leaves no drift; only the rotation part of
  // the matrix is applied, because the normal is a direction.
  drift[0] = drift[1] = drift[2] = 0.0f;
  const SceneObject* o = ps.driftObject;
  if (!o || !o->mesh || o->mesh->polygonCount < 1) return;
  const float* n = o->mesh->polygons[0].normal;
  const float* m = o->worldMatrix;
  for (int r = 0; r < 3; r++) drift[r] = m[r * 4] * n[0] + m[r * 4 + 1] * n[1] + m[r * 4 + 2] * n[2];
}

void emitParticles(Light* light, ParticleSystem& ps, float dt) {
  int32_t oldCount = ps.count;
  // The new count is the old one plus rate times dt, truncated: with 2 particles, a rate of 30 and
  // dt 0.1 it becomes 5. The first-live index is pulled down before the capacity cap.
  int32_t count = static_cast<int32_t>(std::trunc(float(ps.emissionRate) * dt + float(oldCount)));
  if (count < 0) count = 0;
  if (count < ps.first) ps.first = count;
  if (count > ps.capacity) count = ps.capacity;
  const float* now = light->worldPosition;
  if (count > oldCount) {
    float start[3];
    // New particles are spread along the path from the last emission point to the light's current
    // position; with no particles yet, they all start at the current position.
    for (int i = 0; i < 3; i++) start[i] = oldCount == 0 ? now[i] : ps.lastEmission[i];
    int n = count - oldCount;
    for (int k = 1; k <= n; k++) {
      float* p = ps.particles + size_t(oldCount + k - 1) * 4;
      // t is k / n, so the last new particle lands on the current position: for n = 3, t is 1/3,
      // 2/3 and 1.
      float t = float(k) / float(n);
      for (int i = 0; i < 3; i++) {
        // effectRandom gives 0 .. 32767, so the jitter on each axis lies within about plus or
        // minus 0.085.
        float jitter = float(effectRandom() - 16384) * 5.208333333333334e-06f;
        p[i] = start[i] + (now[i] - start[i]) * t + jitter;
      }
      // The fourth float holds the particle's remaining life, which updateParticles counts down.
      p[3] = ps.lifetime;
    }
  }
  ps.count = count;
  // Stored on every call, even when nothing was emitted, so the next emission starts from this
  // position.
  for (int i = 0; i < 3; i++) ps.lastEmission[i] = now[i];
}

// A plus-shaped splat: the centre gets c + (b, b, b), its four neighbours c.
void drawSplat(const float camera[3], float life, float lifetime, const float colour[3]) {
  RenderContext& rc = renderContext;
  if (camera[2] < kNearZ) return;
  float invZ = 1.0f / camera[2];
  int sx = int(std::ceil(rc.halfWidth + camera[0] * rc.halfWidth * invZ));
  int sy = int(std::ceil(rc.halfHeight + camera[1] * rc.halfHeight * invZ));
  // The pixel is kept one pixel in from each edge, so the four neighbours written below stay
  // inside the target.
  if (sx < 1 || sx > rc.width - 2 || sy < 1 || sy > rc.height - 2) return;
  size_t at = size_t(sy) * size_t(rc.width) + size_t(sx);
  uint32_t stamp = uint32_t(std::ceil(invZ * kStampScale));
  // Nothing is drawn when the depth there holds an equal or larger stamp, meaning something at
  // least as near.
  if ((rc.depthTarget[at] & kStampMask) >= stamp) return;
  // The brightness falls with remaining life over lifetime and with distance, and is clamped to 0
  // .. 96.
  int32_t b = int32_t(std::ceil(life / lifetime * 192.0f * invZ));
  if (b > 96) b = 96;
  if (b < 0) b = 0;
  uint32_t c = 0;
  for (int ch = 0; ch < 3; ch++) {
    int32_t level = int32_t(std::ceil(colour[ch] * 8.0f / 3.0f));
    // This is b times level over 256: b = 96 with a colour of 3 gives level 8, and 96 x 256 x 8 >>
    // 16 = 3. Channel 0 goes in bits 16 .. 23.
    uint32_t v = uint32_t((b * 256 * level) >> 16);
    c |= (v > 255 ? 255u : v) << (16 - 8 * ch);
  }
  uint32_t* px = rc.colourTarget + at;
  uint32_t grey = uint32_t(b) * 0x010101u;
  px[0] = addSaturated(addSaturated(px[0], c), grey);
  px[-1] = addSaturated(px[-1], c);
  px[1] = addSaturated(px[1], c);
  px[-rc.width] = addSaturated(px[-rc.width], c);
  px[rc.width] = addSaturated(px[rc.width], c);
}

// A camera-space corner for the filler: clip code, and the projection when inside.
void cornerAt(TransformedVertex& v, const float cam[3], float r, float g, float b) {
  const RenderContext& rc = renderContext;
  // Everything is zeroed first, so a clipped corner keeps zero screen values and inverse depth.
  std::memset(&v, 0, sizeof v);
  v.camX = cam[0];
  v.camY = cam[1];
  v.camZ = cam[2];
  v.shadeColour[0] = r;
  v.shadeColour[1] = g;
  v.shadeColour[2] = b;
  v.clipCode = clipCodeOf(cam[0], cam[1], cam[2]);
  if (v.clipCode == 0) {
    v.invZ = 1.0f / cam[2];
    v.screenX = rc.halfWidth + cam[0] * v.invZ * rc.halfWidth;
    v.screenY = rc.halfHeight + cam[1] * v.invZ * rc.halfHeight;
  }
}

struct FlareElement {
  float size;
  float position;
  int table;
};
// Element 0 sits on the light at size 1 and uses the light's gradient. The others sit on the line
// from the screen centre through the light, with position 1 at the light and negative values on
// the opposite side, and use block table - 1 of the streak tables.
constexpr FlareElement kFlareElements[kFlareElementCount] = {
    {1.0f, 0.0f, 0},        {0.027f, -0.7199f, 1}, {0.01f, -0.4692f, 1}, {0.005f, -0.2612f, 1},
    {0.031f, 0.039f, 2},    {0.022f, 0.1603f, 2},  {0.025f, 0.3603f, 2}, {0.058f, 0.8603f, 2},
    {0.017f, -0.1112f, 2},  {0.2f, 1.896f, 2},     {0.5f, 2.596f, 2}};

// Pixels of the 5 x 5 block around (sx, sy) inside the target whose depth is behind stamp.
int flareVisibility(int sx, int sy, uint32_t stamp) {
  const RenderContext& rc = renderContext;
  int v = 0;
  for (int y = sy - 2; y <= sy + 2; y++) {
    if (y < 0 || y >= rc.height) continue;
    for (int x = sx - 2; x <= sx + 2; x++) {
      if (x < 0 || x >= rc.width) continue;
      // Pixels outside the target are skipped, so a light near an edge counts fewer than 25.
      v += (rc.depthTarget[size_t(y) * size_t(rc.width) + size_t(x)] & kStampMask) < stamp;
    }
  }
  return v;
}

// One element: the 512 x 512 image stretched over w x h pixels centred on (cx, cy), each texel
// looked up in the colour table and added.
void drawFlareElement(const uint8_t* image, const uint32_t* table, float cx, float cy, int w, int h) {
  const RenderContext& rc = renderContext;
  if (w <= 0 || h <= 0 || !image || !table) return;
  int left = int(std::trunc(cx - float(w) * 0.5f)), top = int(std::trunc(cy - float(h) * 0.5f));
  // 2^25 / w is the 16.16 step that spans the image's 512 texels over w pixels: w = 256 gives
  // 131072, which is 2 texels per pixel.
  int32_t du = int32_t(33554432LL / w), dv = int32_t(33554432LL / h);
  int x0 = left < 0 ? 0 : left, y0 = top < 0 ? 0 : top;
  int x1 = left + w > rc.width ? rc.width : left + w, y1 = top + h > rc.height ? rc.height : top + h;
  for (int y = y0; y < y1; y++) {
    uint32_t v = uint32_t(y - top) * uint32_t(dv);
    const uint8_t* row = image + size_t((v >> 16) & 511) * 512;
    uint32_t* px = rc.colourTarget + size_t(y) * size_t(rc.width);
    // The texture coordinate starts from x0 - left, so clipping on the left keeps the image
    // aligned; the & 511 masks keep lookups inside the image.
    uint32_t u = uint32_t(x0 - left) * uint32_t(du);
    for (int x = x0; x < x1; x++, u += uint32_t(du)) px[x] = addSaturated(px[x], table[row[(u >> 16) & 511]]);
  }
}

void drawLightFlare(const Scene* scene, const Light& light, const float view[12]) {
  const RenderContext& rc = renderContext;
  float cam[3];
  transformPoint(cam, view, light.worldPosition);
  if (cam[2] < kNearZ) return;
  float invZ = 1.0f / cam[2];
  float px = cam[0] * invZ, py = cam[1] * invZ;
  int sx = int(std::trunc(rc.halfWidth + rc.halfWidth * px));
  int sy = int(std::trunc(rc.halfHeight + rc.halfHeight * py));
  // The stamp is truncated here, while drawSplat rounds up.
  uint32_t stamp = uint32_t(std::trunc(invZ * kStampScale));
  int v = flareVisibility(sx, sy, stamp);
  if (v == 0) return;
  float ox = rc.halfWidth * px, oy = rc.halfHeight * py;
  // The streak size grows with the light's distance from the screen centre in normalised units: 3
  // at the centre, 10 at distance 1.
  float g = 7.0f * std::sqrt(px * px + py * py) + 3.0f;
  float W = float(rc.width), H = float(rc.height);
  // Visibility scales the base width by v x 2 / 15, so a fully visible 25-pixel block gives 10/3.
  float wb = light.flareIntensity * (float(v) * 2.0f / 15.0f) * light.intensityValue * invZ * W;
  float hb = wb * (H * 4.0f / 3.0f) / W;
  // The element count is the smallest of the light's own count, flareLimit and the table size.
  int count = light.flareElements < flareLimit ? light.flareElements : flareLimit;
  if (count > kFlareElementCount) count = kFlareElementCount;
  const uint8_t* radial = scene->radialMap ? scene->radialMap : radialMap;
  const uint8_t* rays = scene->rayMap ? scene->rayMap : rayMap;
  for (int k = 0; k < count; k++) {
    const FlareElement& e = kFlareElements[k];
    float size = k == 0 ? 1.0f : g * e.size;
    float cx = k == 0 ? float(sx) : rc.halfWidth + e.position * ox;
    float cy = k == 0 ? float(sy) : rc.halfHeight + e.position * oy;
    const uint8_t* image = (k == 0 && (light.flareFlags & 8)) ? rays : radial;
    const uint32_t* table = e.table == 0 ? light.flareGradient
                            : light.streakTables ? light.streakTables + (e.table - 1) * 256 : nullptr;
    float w = wb * size, h = hb * size;
    // The negated comparison also skips NaN sizes.
    if (!(w < 65536.0f) || !(h < 65536.0f)) continue;
    drawFlareElement(image, table, cx, cy, int(std::trunc(w)), int(std::trunc(h)));
  }
}

}  // namespace

float beamRayLength(int x0, int y0, int x1, int y1) {
  const uint32_t* depth = renderContext.projectorDepth;
  // The larger stamp is the nearer of the two depths, so the ray ends at the nearer surface.
  uint32_t a = depth[y0 * kMapSide + x0] & kStampMask, b = depth[y1 * kMapSide + x1] & kStampMask;
  uint32_t stamp = a > b ? a : b;
  // An empty stamp gives a fixed length of 20; otherwise the length is 2^22 over the stamp.
  return stamp == 0 ? 20.0f : kStampScale / float(stamp);
}

void resetLightEffects() { flareLimit = 10; }

void seedEffectRandom(uint32_t seed) { randomState = seed; }

int effectRandom() {
  // This is a linear congruential step on state shared by every caller, so the order of calls
  // decides the jitter; only the 15 bits from bit 16 up are returned.
  randomState = randomState * 1103515245u + 12345u;
  return int((randomState >> 16) & 0x7FFF);
}

void updateParticles(Light* light, const float cameraMatrix[12], double frame, double previousFrame) {
  ParticleSystem* ps = light->particles;
  if (!ps || !ps->particles) return;
  float dt = float(frame - previousFrame);
  emitParticles(light, *ps, dt);
  float drift[3];
  driftVector(*ps, drift);
  // Only particles from the first-live index onward are visited; each expired one sets that index
  // to its own position for later calls.
  for (int32_t i = ps->first; i < ps->count; i++) {
    float* p = ps->particles + size_t(i) * 4;
    p[3] -= dt;
    if (p[3] <= 0.0f) {
      ps->first = i;
      continue;
    }
    // The drift is scaled by 1 / (remaining life x dt); the dt != 0 check keeps a repeated frame
    // from dividing by zero.
    if (dt != 0.0f) {
      float f = 1.0f / (p[3] * dt);
      for (int a = 0; a < 3; a++) p[a] += drift[a] * f;
    }
    // Particles still age and drift while nothing is drawn.
    if (renderContext.pixelsOff) continue;
    float cam[3];
    transformPoint(cam, cameraMatrix, p);
    drawSplat(cam, p[3], ps->lifetime, light->colour);
  }
}

// Rings of rays from the projector: each ring step is a triangle from the apex to two map
// points, r - 4 and r from the map centre, reaching as far as the projector depth says.
void drawBeam(Scene* scene, int projectorIndex, const float projectorView[12]) {
  const Light& light = scene->lights[projectorIndex];
  if (!light.spotTable || !renderContext.projectorDepth) return;
  float inverse[12], toCamera[12];
  matrixInverse(inverse, projectorView);
  // This maps projector space into the first camera's space; the apex is the projector origin
  // taken through it.
  matrixProduct(toCamera, scene->cameras[0].viewMatrix, inverse);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  float apex[3];
  transformPoint(apex, toCamera, origin);
  const float turn = 6.28318530717958647692f / 256.0f;
  for (float r = kBeamRingStart; r < kBeamRingEnd; r += kBeamRingStep) {
    // The angular step, in 256ths of a turn, shrinks as r grows, so outer rings get more
    // triangles: at r = 64.4375 the step is 25.6, giving 10 triangles.
    float step = (128.875f - r) * 0.2f / 128.875f * 256.0f;
    for (float a = 0.0f; a < 256.0f; a += step) {
      int ix = int(127.875f + (r - 4.0f) * std::sin(a * turn));
      int iy = int(127.875f + (r - 4.0f) * std::cos(a * turn));
      int ox = int(127.875f + r * std::sin((a + step) * turn));
      int oy = int(127.875f + r * std::cos((a + step) * turn));
      float length = beamRayLength(ix, iy, ox, oy);
      // Map offsets from the centre are normalised by 127.875 and scaled by the ray length, with
      // the length itself as depth.
      float pin[3] = {(float(ix) - 127.875f) / 127.875f * length, (float(iy) - 127.875f) / 127.875f * length, length};
      float pout[3] = {(float(ox) - 127.875f) / 127.875f * length, (float(oy) - 127.875f) / 127.875f * length, length};
      float cin[3], cout[3];
      transformPoint(cin, toCamera, pin);
      transformPoint(cout, toCamera, pout);
      uint32_t spot = light.spotTable[iy * kMapSide + ix];
      int R = int(spot >> 16 & 255), G = int(spot >> 8 & 255), B = int(spot & 255);
      TransformedVertex corners[3];
      // The colour comes from the spot table at the inner point: full at the apex and a quarter at
      // the two far corners.
      cornerAt(corners[0], apex, float(R), float(G), float(B));
      cornerAt(corners[1], cin, float(R / 4), float(G / 4), float(B / 4));
      cornerAt(corners[2], cout, float(R / 4), float(G / 4), float(B / 4));
      drawBeamTriangle(corners);
    }
  }
}

void drawFlares(Scene* scene) {
  const float* view = scene->cameras[0].viewMatrix;
  for (int i = 0; i < scene->lightCount; i++) {
    const Light& light = scene->lights[i];
    if (light.hasFlare) drawLightFlare(scene, light, view);
  }
}

void drawLightEffects(Scene* scene, int projectorIndex, const float projectorView[12]) {
  const float* view = scene->cameras[0].viewMatrix;
  for (int i = 0; i < scene->lightCount; i++) {
    Light* light = &scene->lights[i];
    // Particles are updated before the pixelsOff check, so they keep moving in unseen frames.
    if (light->hasParticles && light->particles) updateParticles(light, view, scene->time, scene->previousTime);
  }
  // A frame run unseen: the particles move on, nothing is drawn.
  if (renderContext.pixelsOff) return;
  if (projectorIndex >= 0 && scene->lights[projectorIndex].lightOptionB) drawBeam(scene, projectorIndex, projectorView);
  // Flares are drawn last, so they add on top of the beam and the particles.
  drawFlares(scene);
}
