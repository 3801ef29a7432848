/*
 * Clips convex polygons against the camera or projector volume in up to three passes, in the order
 * near, sides, top/bottom. clipPolygon ORs the corners' five view bits to pick passes from the
 * table, then runs each chosen pass on the previous pass's output. After a pass it rereads the new
 * codes, because a new vertex can add a pass. Each pass writes its own output array and its own
 * range of pool slots, so its result stays intact while the next pass reads it. New vertices
 * interpolate x, y, z and the table's attribute fields, and get fresh clip bits and, when inside,
 * a screen or map position.
 */
#include "render/clip.h"

#include <cstddef>
#include <initializer_list>

#include "render/render_context.h"

namespace {

// Field positions as float indices into the vertex record, because fields() treats the record as
// an array of floats.
constexpr int kFieldTexU = offsetof(TransformedVertex, texU) / 4;
constexpr int kFieldTexV = offsetof(TransformedVertex, texV) / 4;
constexpr int kFieldShade = offsetof(TransformedVertex, shadeColour) / 4;
constexpr int kFieldProj = offsetof(TransformedVertex, projX) / 4;
constexpr int kFieldEnvU = offsetof(TransformedVertex, envU) / 4;
constexpr int kFieldEnvV = offsetof(TransformedVertex, envV) / 4;
constexpr int kFieldCam = offsetof(TransformedVertex, camX) / 4;

// The projector's 256 x 256 map seen through the projector volume.
constexpr float kMapCentre = 127.875f;
// Twice the centre: the map position on the plane x = z (or y = z), and 0 on x = -z.
constexpr float kMapEdge = 255.75f;

constexpr uint8_t N = CLIP_PASS_NEAR, S = CLIP_PASS_SIDES, T = CLIP_PASS_TOPBOTTOM;

// Entry k runs the passes whose bits k contains: near (1), sides (2, 4), top/bottom (8, 16).
constexpr ClipTable makeTable(std::initializer_list<int> attributes, uint8_t projectorView) {
  // Example: k = 9 (near bit 1 and bit 8) runs the near and top/bottom passes; k = 0 runs none, so
  // an inside polygon is returned as it is.
  ClipTable t{};
  for (int k = 0; k < 32; k++) {
    uint8_t p = 0;
    if (k & 1) p |= N;
    if (k & 6) p |= S;
    if (k & 24) p |= T;
    t.passes[k] = p;
  }
  for (int a : attributes) t.attributes[t.attributeCount++] = uint8_t(a);
  t.projectorView = projectorView;
  return t;
}

inline float* fields(TransformedVertex* v) { return reinterpret_cast<float*>(v); }

// The coordinates a table clips: camera x, y, z or the projector's.
struct View {
  // xyz is the float index of x, with y and z after it; shift is where the view's five bits sit in
  // clipCode; pool supplies the new vertices.
  int xyz;
  int shift;
  bool projector;
  ClipPool* pool;
};

inline View viewOf(const ClipTable& table) {
  // The projector view clips the projector coordinates with its own bits and pool, so a projector
  // clip never overwrites camera-clip results.
  if (table.projectorView) return {kFieldProj, CLIP_PROJECTOR_SHIFT, true, &renderContext.projectorClip};
  return {kFieldCam, 0, false, &renderContext.cameraClip};
}

inline int codeOf(const TransformedVertex* v, const View& view) { return (v->clipCode >> view.shift) & 31; }

// Interpolates x, y, z and the table's attributes from prev towards cur by t into out.
void interpolate(const ClipTable& table, const View& view, TransformedVertex* prev, TransformedVertex* cur,
                 float t, TransformedVertex* out) {
  float* p = fields(prev);
  float* c = fields(cur);
  float* o = fields(out);
  // Linear in t: t = 0 gives prev and t = 1 gives cur.
  for (int i = 0; i < 3; i++) o[view.xyz + i] = p[view.xyz + i] + t * (c[view.xyz + i] - p[view.xyz + i]);
  for (int i = 0; i < table.attributeCount; i++) {
    int f = table.attributes[i];
    o[f] = p[f] + t * (c[f] - p[f]);
  }
}

// Emits into out, never past its end.
struct Emitter {
  TransformedVertex** out;
  int count;
  void put(TransformedVertex* v) {
    // Output past kClipOutputSize entries is dropped silently.
    if (count < kClipOutputSize) out[count++] = v;
  }
};

// Takes the next free slot of a pass's pool range, or null when a non-convex input has used
// them all (the crossing is then dropped).
struct Slots {
  TransformedVertex* base;
  int next, end;
  TransformedVertex* take() { return next < end ? &base[next++] : nullptr; }
};

TransformedVertex* nearVertex(const ClipTable& table, const View& view, TransformedVertex* prev,
                              TransformedVertex* cur, Slots& slots) {
  TransformedVertex* v = slots.take();
  if (!v) return nullptr;
  float* p = fields(prev);
  float* c = fields(cur);
  // t places z on kNearZ. Example with near at 1/256: prev z = -1/256 and cur z = 3/256 give t =
  // (1/256 + 1/256) / (4/256) = 0.5.
  float t = (kNearZ - p[view.xyz + 2]) / (c[view.xyz + 2] - p[view.xyz + 2]);
  interpolate(table, view, prev, cur, t, v);
  float* o = fields(v);
  float x = o[view.xyz], y = o[view.xyz + 1];
  // z is set exactly rather than interpolated, so rounding cannot leave the vertex behind the
  // plane.
  o[view.xyz + 2] = kNearZ;
  int code = 0;
  // At z = kNearZ the side planes are x = -kNearZ and x = kNearZ (and likewise for y), so these
  // tests give the new vertex's bits.
  if (x < -kNearZ) code |= CLIP_LEFT;
  else if (x > kNearZ) code |= CLIP_RIGHT;
  if (y < -kNearZ) code |= CLIP_TOP;
  else if (y > kNearZ) code |= CLIP_BOTTOM;
  v->clipCode = code << view.shift;
  if (code == 0) {
    const RenderContext& rc = renderContext;
    if (view.projector) {
      // Dividing by z = 1/256 is the same as multiplying by 256, so this is centre + centre * x/z.
      v->texU = kMapCentre + x * (256.0f * kMapCentre);
      v->texV = kMapCentre + y * (256.0f * kMapCentre);
    } else {
      v->invZ = 256.0f;
      v->screenX = rc.halfWidth + x * rc.nearScaleX;
      v->screenY = rc.halfHeight + y * rc.nearScaleY;
    }
  }
  return v;
}

// A vertex on the side plane x = -z (left) or x = z.
TransformedVertex* sideVertex(const ClipTable& table, const View& view, TransformedVertex* prev,
                              TransformedVertex* cur, bool left, Slots& slots) {
  TransformedVertex* v = slots.take();
  if (!v) return nullptr;
  float* p = fields(prev);
  float* c = fields(cur);
  float px = p[view.xyz], pz = p[view.xyz + 2], cx = c[view.xyz], cz = c[view.xyz + 2];
  // Solves px + t(cx - px) = -(pz + t(cz - pz)) for the left plane. Example: prev x = -3, z = 1
  // and cur x = 0, z = 1 give t = -2 / -3 = 2/3, so x = -1 = -z.
  float t = left ? (px + pz) / ((px - cx) + (pz - cz)) : (px - pz) / ((px - cx) - (pz - cz));
  interpolate(table, view, prev, cur, t, v);
  float* o = fields(v);
  float x = o[view.xyz], y = o[view.xyz + 1];
  // z is derived from x, so the vertex lies exactly on the plane.
  float z = left ? -x : x;
  o[view.xyz + 2] = z;
  int code = left ? CLIP_LEFT : CLIP_RIGHT;
  if (y < -z) code |= CLIP_TOP;
  else if (y > z) code |= CLIP_BOTTOM;
  v->clipCode = code << view.shift;
  // The vertex gets a screen or map position only when it is inside top and bottom; otherwise the
  // top/bottom pass replaces it.
  if (!(code & (CLIP_TOP | CLIP_BOTTOM))) {
    const RenderContext& rc = renderContext;
    float invZ = 1.0f / z;
    if (view.projector) {
      v->texU = left ? 0.0f : kMapEdge;
      v->texV = kMapCentre + kMapCentre * y / z;
    } else {
      v->invZ = invZ;
      v->screenX = left ? 0.0f : rc.clipMaxX;
      // On a side plane |x| = z, so screen x is known exactly (0 or clipMaxX) and only y needs the
      // division.
      v->screenY = rc.halfHeight + y * rc.halfHeight * invZ;
    }
  }
  return v;
}

// A vertex on the plane y = -z (top) or y = z; corners of the view stay exact through the
// side markers of the edge ends.
TransformedVertex* topBottomVertex(const ClipTable& table, const View& view, TransformedVertex* prev,
                                   TransformedVertex* cur, bool top, Slots& slots) {
  TransformedVertex* v = slots.take();
  if (!v) return nullptr;
  float* p = fields(prev);
  float* c = fields(cur);
  float py = p[view.xyz + 1], pz = p[view.xyz + 2], cy = c[view.xyz + 1], cz = c[view.xyz + 2];
  float t = top ? (py + pz) / ((py - cy) + (pz - cz)) : (py - pz) / ((py - cy) - (pz - cz));
  interpolate(table, view, prev, cur, t, v);
  float* o = fields(v);
  float y = o[view.xyz + 1];
  float z = top ? -y : y;
  o[view.xyz + 2] = z;
  // A bit shared by both ends of the edge: if both carry the left bit, the new vertex is pinned to
  // x = -z and to the left screen or map edge (the right bit works the same way), so the corner of
  // the view is exact instead of rounded.
  int both = codeOf(prev, view) & codeOf(cur, view);
  const RenderContext& rc = renderContext;
  float invZ = 1.0f / z;
  int side = (both & CLIP_LEFT) ? -1 : (both & CLIP_RIGHT) ? 1 : 0;
  if (side) o[view.xyz] = side < 0 ? -z : z;
  float x = o[view.xyz];
  if (view.projector) {
    v->texV = top ? 0.0f : kMapEdge;
    v->texU = side < 0 ? 0.0f : side > 0 ? kMapEdge : kMapCentre + kMapCentre * x / z;
  } else {
    v->invZ = invZ;
    v->screenY = top ? 0.0f : rc.clipMaxY;
    v->screenX = side < 0 ? 0.0f : side > 0 ? rc.clipMaxX : rc.halfWidth + x * rc.halfWidth * invZ;
  }
  return v;
}

}  // namespace

// Colour interpolates the three shade words; the other camera tables add texture, environment or
// projector coordinates.
const ClipTable clipTableColour = makeTable({kFieldShade, kFieldShade + 1, kFieldShade + 2}, 0);
const ClipTable clipTableTexture = makeTable({kFieldTexU, kFieldTexV, kFieldShade, kFieldShade + 1, kFieldShade + 2}, 0);
const ClipTable clipTableHighlight =
    makeTable({kFieldTexU, kFieldTexV, kFieldShade, kFieldShade + 1, kFieldShade + 2, kFieldEnvU, kFieldEnvV}, 0);
const ClipTable clipTableProjected = makeTable(
    {kFieldTexU, kFieldTexV, kFieldShade, kFieldShade + 1, kFieldShade + 2, kFieldProj, kFieldProj + 1, kFieldProj + 2},
    0);
// The projector-view table interpolates only x, y, z; its new vertices get map positions, not
// screen positions.
const ClipTable clipTableProjectorView = makeTable({}, 1);

TransformedVertex** clipNear(const ClipTable& table, TransformedVertex** corners, int& count) {
  View view = viewOf(table);
  Emitter out{view.pool->out[0], 0};
  // Near uses slots 0-1, because a convex polygon crosses one plane at most twice; sides use 2-5
  // and top/bottom 6-9, two crossings for each of two planes.
  Slots slots{view.pool->slots, 0, 2};
  // Starting with the last corner makes the closing edge, from the last corner to the first, the
  // first edge tested.
  TransformedVertex* prev = corners[count - 1];
  for (int i = 0; i < count; i++) {
    TransformedVertex* cur = corners[i];
    int pc = codeOf(prev, view), cc = codeOf(cur, view);
    // The edge crosses the plane when its ends differ in the near bit. Example: A in, B behind, C
    // in gives A, X(A,B), X(B,C), C.
    if ((pc ^ cc) & CLIP_NEAR) {
      if (TransformedVertex* v = nearVertex(table, view, prev, cur, slots)) out.put(v);
    }
    if (!(cc & CLIP_NEAR)) out.put(cur);
    prev = cur;
  }
  count = out.count;
  return out.out;
}

TransformedVertex** clipSides(const ClipTable& table, TransformedVertex** corners, int& count) {
  View view = viewOf(table);
  Emitter out{view.pool->out[1], 0};
  Slots slots{view.pool->slots, 2, 6};
  TransformedVertex* prev = corners[count - 1];
  for (int i = 0; i < count; i++) {
    TransformedVertex* cur = corners[i];
    int pc = codeOf(prev, view), cc = codeOf(cur, view);
    TransformedVertex* left = nullptr;
    TransformedVertex* right = nullptr;
    if ((pc ^ cc) & CLIP_LEFT) left = sideVertex(table, view, prev, cur, true, slots);
    // An edge that runs from outside left to outside right crosses both planes and yields two
    // vertices.
    if ((pc ^ cc) & CLIP_RIGHT) right = sideVertex(table, view, prev, cur, false, slots);
    // Both crossings in the direction of travel: towards a current corner on the left the
    // right plane is crossed first.
    if (cc & CLIP_LEFT) {
      if (right) out.put(right);
      if (left) out.put(left);
    } else {
      if (left) out.put(left);
      if (right) out.put(right);
    }
    // A corner that carries either side bit is dropped; only crossings replace it.
    if (!(cc & (CLIP_LEFT | CLIP_RIGHT))) out.put(cur);
    prev = cur;
  }
  count = out.count;
  return out.out;
}

TransformedVertex** clipTopBottom(const ClipTable& table, TransformedVertex** corners, int& count) {
  View view = viewOf(table);
  Emitter out{view.pool->out[2], 0};
  Slots slots{view.pool->slots, 6, 10};
  TransformedVertex* prev = corners[count - 1];
  for (int i = 0; i < count; i++) {
    TransformedVertex* cur = corners[i];
    int pc = codeOf(prev, view), cc = codeOf(cur, view);
    TransformedVertex* top = nullptr;
    TransformedVertex* bottom = nullptr;
    if ((pc ^ cc) & CLIP_TOP) top = topBottomVertex(table, view, prev, cur, true, slots);
    if ((pc ^ cc) & CLIP_BOTTOM) bottom = topBottomVertex(table, view, prev, cur, false, slots);
    if (cc & CLIP_TOP) {
      if (bottom) out.put(bottom);
      if (top) out.put(top);
    } else {
      if (top) out.put(top);
      if (bottom) out.put(bottom);
    }
    if (!(cc & (CLIP_TOP | CLIP_BOTTOM))) out.put(cur);
    prev = cur;
  }
  count = out.count;
  return out.out;
}

TransformedVertex** clipPolygon(const ClipTable& table, TransformedVertex** corners, int& count) {
  View view = viewOf(table);
  int all = 0;
  for (int i = 0; i < count; i++) all |= codeOf(corners[i], view);
  // passes has 32 entries, indexed by every combination of the five bits.
  int passes = table.passes[all];
  if (passes & CLIP_PASS_NEAR) {
    corners = clipNear(table, corners, count);
    // Nothing survives the near plane, so the later passes are skipped.
    if (count < 3) return corners;
    // Rounding may put a new vertex a hair outside a plane that no input corner was outside;
    // such a vertex was not projected, so the pass for that plane must run as well.
    for (int i = 0; i < count; i++) all |= codeOf(corners[i], view);
    passes |= table.passes[all & 30];
  }
  if (passes & CLIP_PASS_SIDES) {
    corners = clipSides(table, corners, count);
    if (count < 3) return corners;
    for (int i = 0; i < count; i++) all |= codeOf(corners[i], view);
    // The & 24 keeps only the top/bottom bits, since the sides pass has already run.
    passes |= table.passes[all & 24];
  }
  // Top/bottom is the last pass, so its result is returned without rereading codes.
  if (passes & CLIP_PASS_TOPBOTTOM) corners = clipTopBottom(table, corners, count);
  return corners;
}
