#include "render/render_scene.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/approx.h"
#include "render/fill_queue.h"
#include "render/fill_raster.h"
#include "render/pixel_depends.h"
#include "render/shadow_maps.h"
#include "core/thread_pool.h"
#include "render/transform.h"
#include "render/walk_faces.h"
#include "scene/animation.h"
#include "scene/deform.h"
#include "scene/matrix.h"
#include "scene/ngs_layout.h"

int visibilityStep(double t, int count) {
  int step = int(std::trunc(t)) / 8;
  if (step >= count) step = count - 1;
  if (step < 0) step = 0;
  return step;
}

float drawListKey(bool inProjectorView, float largestProjectorZ, bool translucent, float largestCameraZ) {
  if (inProjectorView) return -approxRecip(largestProjectorZ);
  return translucent ? approxRecip(largestCameraZ) : -approxRecip(largestCameraZ);
}

namespace {

void quicksort(DrawEntry* e, int lo, int hi) {
  while (lo < hi) {
    float pivot = e[lo + (hi - lo) / 2].key;
    int i = lo, j = hi;
    while (i <= j) {
      while (i <= hi && e[i].key < pivot) i++;
      while (j >= lo && e[j].key > pivot) j--;
      if (i <= j) std::swap(e[i++], e[j--]);
    }
    // Recurse into the smaller part, loop on the larger: the depth stays logarithmic.
    if (j - lo < hi - i) {
      quicksort(e, lo, j);
      lo = i;
    } else {
      quicksort(e, i, hi);
      hi = j;
    }
  }
}

}  // namespace

void sortDrawList(DrawEntry* entries, int count) {
  if (count >= 2) quicksort(entries, 0, count - 1);
}

namespace {

// Rows [y0, y1) of clearTarget. The copper gradient's channels are stepped from row 0 whatever
// y0 is, so every row gets the bits of a clear on one thread.
void clearRows(uint32_t* colour, uint32_t* depth, int width, int height, int clearMode, int clearDepth, int y0,
               int y1) {
  const size_t first = size_t(y0) * size_t(width), pixels = size_t(y1 - y0) * size_t(width);
  if (clearMode == CLEAR_COPPER) {
    // Copper: each channel starts at its top value and grows by its share per row.
    float r = 36.0f, g = 35.0f, b = 50.0f;
    float dr = 37.0f / float(height), dg = 36.0f / float(height), db = 49.0f / float(height);
    for (int y = 0; y < y1; y++) {
      if (y >= y0) {
        uint32_t c = uint32_t(int32_t(r)) << 16 | uint32_t(int32_t(g)) << 8 | uint32_t(int32_t(b));
        uint32_t* row = colour + size_t(y) * width;
        for (int x = 0; x < width; x++) row[x] = c;
      }
      r += dr;
      g += dg;
      b += db;
    }
  } else if (clearMode != CLEAR_NONE) {
    std::memset(colour + first, 0, pixels * 4);
  }
  if (clearDepth) std::memset(depth + first, 0, pixels * 4);
}

struct SharedClear {
  uint32_t* colour;
  uint32_t* depth;
  int width, height, clearMode, clearDepth;
};

void clearBand(void* arg, int y0, int y1) {
  const SharedClear& c = *static_cast<const SharedClear*>(arg);
  clearRows(c.colour, c.depth, c.width, c.height, c.clearMode, c.clearDepth, y0, y1);
}

}  // namespace

void clearTarget(uint32_t* colour, uint32_t* depth, int width, int height, int clearMode, int clearDepth) {
  if (clearMode == CLEAR_NONE && !clearDepth) return;
  // Small targets (the maps) are cleared on the calling thread alone.
  SharedClear shared{colour, depth, width, height, clearMode, clearDepth};
  poolBands(height, int64_t(width) * height, clearBand, &shared);
}

void drawPointCloud(const Mesh* mesh, const float* toCamera) {
  RenderContext& rc = renderContext;
  if (mesh->pointCount < 2) return;
  int count = mesh->pointCount < kMaxMeshPoints ? mesh->pointCount : kMaxMeshPoints;
  std::memset(rc.pointVisible, 1, size_t(count));
  transformClassify(mesh, toCamera);
  const float maxX = float(rc.width - 1), maxY = float(rc.height - 1);
  for (int i = 0; i < count; i++) {
    const TransformedVertex& v = rc.vertexTable[i];
    if (v.clipCode != 0 || !(v.screenY <= maxY) || !(v.screenX <= maxX)) continue;
    int32_t x = fill::roundUp(v.screenX), y = fill::roundUp(v.screenY);
    rc.colourTarget[size_t(y) * rc.width + x] = 0x707070u;
  }
}

// ---------------------------------------------------------------------------------------------
// The render of one scene.

namespace {

// out = the 3 x 3 parts of a x b (translations ignored, out's set to 0).
void matrixProduct3x3(float* out, const float* a, const float* b) {
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c];
    out[4 * r + 3] = 0.0f;
  }
}

constexpr float kLightThreshold = 0.005f;
constexpr uint32_t kTranslucentFlags = SF_TRANSLUCENT | SF_ADDITIVE;

// Draw-list state of one render. Held on the caller's stack: a map render nested in the
// draw-list step builds its own list without touching the outer one.
struct FrameList {
  DrawEntry entries[kDrawListSize];
  int count;
  float projectorView[12];
};

// Index of the light of the given type with the greatest intensity above the threshold among
// those not excluded; ties keep the earlier light. -1 for none.
int chooseLight(const Scene* s, int type, bool environment) {
  int best = -1;
  float bestIntensity = kLightThreshold;
  for (int i = 0; i < s->lightCount; i++) {
    const Light& l = s->lights[i];
    if (l.type != type || (environment ? l.noLookupTable : l.lightOptionA)) continue;
    if (l.intensityValue > bestIntensity) {
      best = i;
      bestIntensity = l.intensityValue;
    }
  }
  return best;
}

// The projector's view: the spot light's heading, pitch and bank (turned by its parent's
// rotation) at its world position, both zooms 1 / tan(cone angle), y negated.
void buildProjectorView(Light* light, double t, float* view) {
  float cone = 0.0f;
  evalEnvelope(&light->coneAngle, &cone, t, 1);
  float zoom = float(1.0 / std::tan(double(cone) * 3.14159265358979323846 / 180.0));
  float own[12], r[12];
  rotationFromIndices(own, light->rotationIndex);
  // A parented projector turns with its parent, as its light direction does.
  if (light->parent) matrixProduct3x3(r, light->parent->worldMatrix, own);
  else std::memcpy(r, own, sizeof r);
  const float rowScale[3] = {zoom, -zoom, 1.0f};
  const float* p = light->worldPosition;
  for (int row = 0; row < 3; row++) {
    float* out = view + 4 * row;
    for (int c = 0; c < 3; c++) out[c] = r[4 * c + row] * rowScale[row];
    out[3] = -(out[0] * p[0] + out[1] * p[1] + out[2] * p[2]);
  }
}

// Transforms the eight box corners by m: OR and AND of their clip codes and the largest z.
void boxClip(const Mesh* mesh, const float* m, int32_t& orCode, int32_t& andCode, float& largestZ) {
  orCode = 0;
  andCode = CLIP_CAMERA;
  largestZ = -3.4e38f;
  for (int i = 0; i < 8; i++) {
    float p[3];
    matrixTransformPoint(p, m, mesh->boxCorners[i]);
    int32_t code = clipCodeOf(p[0], p[1], p[2]);
    orCode |= code;
    andCode &= code;
    if (p[2] > largestZ) largestZ = p[2];
  }
}

const ObjectVisibility* visibilityOf(const Scene* s, int step, int objectIndex) {
  if (!s->visibility || s->visibilityCount <= 0 || !s->visibility[step]) return nullptr;
  return &s->visibility[step][objectIndex];
}

bool translucentObject(const SceneObject* o) {
  return (o->mesh->surfaceFlags & kTranslucentFlags) || o->optionC;
}

// The draw-list step for one object: its clip sets in the camera and projector views, its
// matrices, and its entry in the draw list when it may be seen.
void listObject(Scene* s, int index, int step, const Camera* camera, const Light* projector,
                const float* projectorView, FrameList& list) {
  RenderContext& rc = renderContext;
  SceneObject* o = &s->objects[index];
  o->clipOr = o->projectorClipOr = 0;
  o->clipAnd = o->projectorClipAnd = CLIP_CAMERA;
  if (!o->mesh) return;
  const ObjectVisibility* vis = visibilityOf(s, step, index);
  if (vis && !vis->visible) return;
  o->dissolveValue = 0.0f;
  if (o->hasDissolve) evalEnvelope(&o->dissolve, &o->dissolveValue, s->time, 1);
  if (o->dissolveValue > kDissolveLimit) return;
  matrixProduct(o->cameraMatrix, camera->viewMatrix, o->worldMatrix);
  matrixTransformPoint(o->cameraPosition, o->inverseMatrix, camera->worldPosition);
  if (projector) {
    matrixProduct(o->projectorMatrix, projectorView, o->worldMatrix);
    matrixTransformPoint(o->projectorPosition, o->inverseMatrix, projector->worldPosition);
  }
  bool deformed = isDeformed(o);
  float cameraZ = kNearZ, projectorZ = kNearZ;
  if (deformed) {
    o->clipOr = CLIP_CAMERA;
    o->clipAnd = 0;
    if (projector) {
      o->projectorClipOr = CLIP_CAMERA;
      o->projectorClipAnd = 0;
    }
  } else {
    boxClip(o->mesh, o->cameraMatrix, o->clipOr, o->clipAnd, cameraZ);
    if (projector) boxClip(o->mesh, o->projectorMatrix, o->projectorClipOr, o->projectorClipAnd, projectorZ);
  }
  bool inProjector = projector && o->projectorClipAnd == 0;
  if (!(o->clipAnd == 0 || inProjector) || o->heightField) return;
  const Mesh* m = o->mesh;
  if (m->polygonCount <= 0 && m->lineCount <= 0 && !deformed) return;
  // A scene brings at most kDrawListSize objects into one render; the excess is not drawn.
  if (list.count >= kDrawListSize) return;
  list.entries[list.count++] = {drawListKey(inProjector, projectorZ, translucentObject(o), cameraZ), o};
  if (o == s->mirrorObject && rc.hooks.renderMirrorMap) rc.hooks.renderMirrorMap(s);
  if (o == s->tvObject && rc.hooks.renderTvMap) rc.hooks.renderTvMap(s);
}

bool faceFront(const Polygon& p, const float* eye) {
  return eye[0] * p.normal[0] + eye[1] * p.normal[1] + eye[2] * p.normal[2] >= p.planeDistance;
}

void markFacePoints(const Polygon& p, int pointCount) {
  uint8_t* visible = renderContext.pointVisible;
  for (int v = 0; v < p.vertexCount; v++) {
    int32_t i = p.vertices[v].pointIndex;
    if (i >= 0 && i < pointCount) visible[i] = 1;
  }
}

int faceCountOf(const Mesh* m) { return m->polygonCount < kMaxMeshFaces ? m->polygonCount : kMaxMeshFaces; }
int pointCountOf(const Mesh* m) { return m->pointCount < kMaxMeshPoints ? m->pointCount : kMaxMeshPoints; }

// The face tests of drawing an object inside the camera view (visibility flags, back faces).
// Returns whether it draws as BSP.
bool cameraFaceTests(const Scene* s, int step, const SceneObject* o, const Mesh* m, bool inProjector) {
  RenderContext& rc = renderContext;
  int faces = faceCountOf(m), points = pointCountOf(m);
  const ObjectVisibility* vis = visibilityOf(s, step, int(o - s->objects));
  // Without visibility flags every face counts as potentially visible.
  if (vis && vis->polygonFlags) std::memcpy(rc.faceVisible, vis->polygonFlags, size_t(faces));
  else std::memset(rc.faceVisible, 1, size_t(faces));
  const float* eye = o->cameraPosition;
  if (inProjector) {
    for (int f = 0; f < faces; f++) {
      const Polygon& p = m->polygons[f];
      rc.faceVisible[f] = p.surface->doubleSided || faceFront(p, eye);
      rc.projectorFaceVisible[f] = p.surface->doubleSided || faceFront(p, o->projectorPosition);
      if (rc.faceVisible[f]) markFacePoints(p, points);
    }
    return false;
  }
  if ((m->surfaceFlags & kTranslucentFlags) && !isDeformed(o)) {
    std::memset(rc.pointVisible, 1, size_t(points));
    for (int f = 0; f < faces; f++) rc.faceVisible[f] = faceFront(m->polygons[f], eye);
    return true;
  }
  for (int f = 0; f < faces; f++) {
    if (!rc.faceVisible[f]) continue;
    const Polygon& p = m->polygons[f];
    rc.faceVisible[f] = p.surface->doubleSided || faceFront(p, eye);
    if (rc.faceVisible[f]) markFacePoints(p, points);
  }
  return false;
}

// Drops visible faces wholly outside one plane of the view and marks the points of the rest.
void dropOutsideFaces(const Mesh* m) {
  RenderContext& rc = renderContext;
  int faces = faceCountOf(m), points = pointCountOf(m);
  std::memset(rc.pointVisible, 0, size_t(points));
  for (int f = 0; f < faces; f++) {
    if (!rc.faceVisible[f]) continue;
    const Polygon& p = m->polygons[f];
    int32_t codes = CLIP_CAMERA;
    for (int v = 0; v < p.vertexCount; v++) {
      int32_t i = p.vertices[v].pointIndex;
      codes &= (i >= 0 && i < points) ? rc.vertexTable[i].clipCode : CLIP_CAMERA;
    }
    if (codes & CLIP_CAMERA) rc.faceVisible[f] = 0;
    else markFacePoints(p, points);
  }
}

void walkObject(const SceneObject* o, const Mesh* m, float time, bool bsp) {
  bool clipped = o->clipOr != 0;
  if (m->polygonCount <= 0) return;
  if (bsp) clipped ? walkBspClipped(m, time) : walkBsp(m, time);
  else if (o->optionC) clipped ? walkDissolveClipped(m, time) : walkDissolve(m, time);
  else clipped ? walkFacesClipped(m, time) : walkFaces(m, time);
}

// Whether the object casts a shadow into the projector map (drawn also in a frame run unseen).
bool castsShadow(const SceneObject* o, bool projectorOn) {
  return projectorOn && o->projectorClipAnd == 0 && (o->optionBits & 2);
}

// Draws one draw-list entry: deforms it, transforms its points for the camera (and the
// projector), walks its faces into the fillers and runs its shadow pass. Without pixels (a frame
// run unseen) only the shadow it casts into the projector map is drawn.
void drawObject(Scene* s, int step, SceneObject* o, bool projectorOn, bool pixels) {
  RenderContext& rc = renderContext;
  Mesh* m = isDeformed(o) ? deformObject(s, o, s->time) : o->mesh;
  int faces = faceCountOf(m), points = pointCountOf(m);
  float time = float(s->time);
  std::memset(rc.pointVisible, 0, size_t(points));
  bool inCamera = o->clipAnd == 0;
  bool inProjector = projectorOn && o->projectorClipAnd == 0;
  bool bsp = false;
  if (!inCamera) {
    for (int f = 0; f < faces; f++) {
      const Polygon& p = m->polygons[f];
      rc.projectorFaceVisible[f] = p.surface->doubleSided || faceFront(p, o->projectorPosition);
    }
  } else {
    enableLights(s, o, m);
    bsp = cameraFaceTests(s, step, o, m, inProjector);
  }
  rc.counters.facesConsidered += m->polygonCount;
  rc.counters.pointsConsidered += m->pointCount;
  if (inProjector) transformTwoViews(m, o->cameraMatrix);  // and projectorMatrix after it
  else if (o->clipOr == 0) transformInside(m, o->cameraMatrix);
  else transformClassify(m, o->cameraMatrix);
  if (inCamera) {
    if (o->clipOr != 0 && !bsp) dropOutsideFaces(m);
    if (pixels) lightPoints(s, o, m);
  }
  if (!pixels) {
    if (castsShadow(o, projectorOn)) castShadow(m, &s->lights[rc.projectorLight]);
    return;
  }
  rc.objectDissolve = o->dissolveValue;
  rc.drawnObject = int32_t(o - s->objects);
  if (inProjector) {
    if (inCamera) {
      bool receives = (o->optionBits & ngs::kShadowReceive) != 0;
      if (receives) rc.receiversMap = rc.projectorMap;
      bool clipped = o->clipOr != 0;
      if (receives) clipped ? walkReceiverClipped(m, time) : walkReceiver(m, time);
      else clipped ? walkFacesClipped(m, time) : walkFaces(m, time);
    }
    if (o->optionBits & ngs::kShadowCast) {
      flushFills();  // the receivers drawn so far see the projector map without this shadow
      castShadow(m, &s->lights[rc.projectorLight]);
    }
  } else {
    walkObject(o, m, time, bsp);
  }
}

// For a catch-up's account (pixel_depends.h): the depth buffer keeps what it held unless
// cleared; the target too, and it is drawn with the depth buffer, the scene's maps and the
// projector's buffers. The shadows cast into the projector map and depth are drawn in every
// frame, also unseen (drawObject), so the projector's depth depends on no pass.
void noteRenderDepends(const Scene* s, const Light* projector) {
  const RenderContext& rc = renderContext;
  dependsWrite(s->depthBuffer, s->clearDepth != 0, nullptr, 0);
  const void* reads[5] = {s->depthBuffer, s->mirrorMap ? s->mirrorMap->pixels : nullptr,
                          s->tvMap ? s->tvMap->pixels : nullptr, projector ? rc.projectorMap : nullptr,
                          projector ? projector->spotTable : nullptr};
  dependsWrite(s->renderTarget, s->clearMode != 0, reads, 5);
}

// The set-up of a render before its draw list: animation, camera, lights, and the choice of the
// environment and projector lights (with the projector's view).
const Light* setUpLights(Scene* s, int mode, float* projectorView) {
  RenderContext& rc = renderContext;
  animateScene(s, mode == RM_SCENE_CAMERA ? 1 : 0);
  rc.environmentLight = chooseLight(s, 0, true);
  rc.projectorLight = chooseLight(s, 2, false);
  if (rc.projectorLight < 0) return nullptr;
  Light* projector = &s->lights[rc.projectorLight];
  buildProjectorView(projector, s->time, projectorView);
  std::memcpy(rc.projectorView, projectorView, sizeof rc.projectorView);
  if (rc.hooks.fillProjectorMap) rc.hooks.fillProjectorMap(s, projector);
  return projector;
}

}  // namespace

void renderScene(Scene* s, int mode) {
  RenderContext& rc = renderContext;
  // A scene without a target or a camera (not set up by its caller) draws nothing.
  if (!s->renderTarget || !s->depthBuffer || !s->depthParity || s->cameraCount < 1 || s->targetWidth <= 0 ||
      s->targetHeight <= 0)
    return;
  renderRoundingOn();
  double t = s->time;
  int step = visibilityStep(t, s->visibilityCount);
  s->visibilityFrame = step;  // the deformer reads the same slice's flags
  FrameList list;
  list.count = 0;
  const Light* projector = setUpLights(s, mode, list.projectorView);
  const int environment = rc.environmentLight, projectorIndex = rc.projectorLight;
  const Camera* camera = &s->cameras[0];
  for (int i = 0; i < s->objectCount; i++) listObject(s, i, step, camera, projector, list.projectorView, list);

  // A map render nested in the draw-list step has set its own lights, view and targets: this
  // render's are set from here on.
  rc.environmentLight = environment;
  rc.projectorLight = projectorIndex;
  std::memcpy(rc.projectorView, list.projectorView, sizeof rc.projectorView);
  rc.highlightMap = nullptr;
  if (environment >= 0) {
    const Light& env = s->lights[environment];
    buildHighlightBasis(env.worldDirection, camera->viewMatrix, rc.highlightBasis);
    rc.highlightMap = env.lightTable;
  }
  rc.silhouetteDepth = projector && projector->lightOptionB;
  silhouetteFiller = rc.silhouetteDepth ? fillSilhouetteDepth : fillSilhouette;
  if (rc.silhouetteDepth) rc.projectorDepthParity ^= 1;
  setViewConstants(s->targetWidth, s->targetHeight);
  *s->depthParity ^= 1;
  setRenderTarget(s->renderTarget, s->depthBuffer, s->targetWidth, s->targetHeight, *s->depthParity);
  const bool pixels = !rc.pixelsOff;
  if (pixels) clearTarget(s->renderTarget, s->depthBuffer, s->targetWidth, s->targetHeight, s->clearMode, s->clearDepth);
  noteRenderDepends(s, projector);
  sortDrawList(list.entries, list.count);
  // The context keeps this render's sorted list (after any nested render has used it).
  std::memcpy(rc.drawList, list.entries, sizeof(DrawEntry) * size_t(list.count));
  rc.drawCount = list.count;

  for (int i = 0; i < s->objectCount && pixels; i++) {
    SceneObject* o = &s->objects[i];
    // A height-field object is a landscape whether or not it carries a mesh.
    if (o->heightField) {
      if (rc.hooks.drawHeightField) rc.hooks.drawHeightField(s, o);
    } else if (o->mesh && o->clipAnd == 0 && o->mesh->polygonCount <= 0 && o->mesh->lineCount <= 0 && !isDeformed(o)) {
      drawPointCloud(o->mesh, o->cameraMatrix);
    }
  }
  if (pixels) {
    beginDeferredFills();
    for (int i = 0; i < list.count; i++) drawObject(s, step, static_cast<SceneObject*>(list.entries[i].object), projector != nullptr, true);
    endDeferredFills();
  } else {
    for (int i = 0; i < list.count; i++) {
      SceneObject* o = static_cast<SceneObject*>(list.entries[i].object);
      if (castsShadow(o, projector != nullptr)) drawObject(s, step, o, true, false);
    }
  }
  if (rc.hooks.lightEffects) rc.hooks.lightEffects(s);
  s->previousTime = t;
  renderRoundingOff();
}
