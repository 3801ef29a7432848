// The visibility baker. Flagging a polygon that is not seen costs only speed; leaving out one
// that is seen leaves a hole in the picture. So the baker errs towards flagging:
//
// - Time: each slice of 8 frames is sampled every half frame from half a frame before it to
//   its end (18 renders), so motion between the frames the player shows (it shows any
//   fractional frame) is covered by samples at most a quarter frame away.
// - Space: the coarse picture (160 x 120 by default) samples the view far more sparsely than
//   the player's 640 x 480 or 1920 x 1080. Rendering at the coarse size alone misses faces that
//   cover no pixel sample there (small or thin faces, faces seen edge on) and faces visible
//   only through a gap narrower than a coarse pixel. Dilating the id buffer does not help with
//   either: a face that wins no sample has no id to dilate. Instead each sample time is drawn
//   twice: the id pass (real depth test, ids of the winners) and a widened pass that tests
//   every face again, writing nothing, against the id pass's depth widened to the farthest
//   stamp of each 3 x 3 neighbourhood, with "at least as near" passing, over its pixels and at
//   points one pixel apart along its edges (with its nearest corner's stamp). A face within a
//   pixel of a place where it is at least as near as what was drawn there counts as seen: this
//   covers sub-pixel faces, slivers and the fringes of occluders, at the price of flagging some
//   faces just behind an occluder's edge.
// - Cracks: where two faces of a mesh meet, the rasteriser can leave a one-pixel crack at some
//   sizes and not at others, and what lies behind shows through it. The id pass marks the
//   pixels along every edge of every face that hides as holes, and the widening counts them as
//   empty: whatever lies within a pixel of such an edge counts as seen. Faces behind the inside
//   of large faces, faces out of view and faces turned away are still left out.
// - Faces that let what is behind them show through (translucent, additive, cut-out,
//   dissolving) do not hide anything in the id pass; they are seen where they pass the depth
//   test.
// - Objects the engine does not judge by faces keep every face (judgedByFaces).
#include "makeshow/visibility_baker.h"

#include <algorithm>
#include <cstdint>

#include "render/polygon_id.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "render/transform.h"
#include "scene/ngs_layout.h"

namespace {

int polygonsOf(const SceneObject& o) { return o.mesh ? o.mesh->polygonCount : 0; }

// The scene and renderer fields a bake changes, restored afterwards.
struct SavedState {
  uint32_t* renderTarget;
  uint32_t* depthBuffer;
  int32_t* depthParity;
  int32_t targetWidth, targetHeight, clearMode, clearDepth;
  double time, previousTime;
  int32_t visibilityCount;
  ObjectVisibility** visibility;
  RenderHooks hooks;
  Filler idFiller;

  explicit SavedState(const Scene* s)
      : renderTarget(s->renderTarget), depthBuffer(s->depthBuffer), depthParity(s->depthParity),
        targetWidth(s->targetWidth), targetHeight(s->targetHeight), clearMode(s->clearMode),
        clearDepth(s->clearDepth), time(s->time), previousTime(s->previousTime),
        visibilityCount(s->visibilityCount), visibility(s->visibility), hooks(renderContext.hooks),
        idFiller(renderContext.idFiller) {}
  void restore(Scene* s) const {
    s->renderTarget = renderTarget;
    s->depthBuffer = depthBuffer;
    s->depthParity = depthParity;
    s->targetWidth = targetWidth;
    s->targetHeight = targetHeight;
    s->clearMode = clearMode;
    s->clearDepth = clearDepth;
    s->time = time;
    s->previousTime = previousTime;
    s->visibilityCount = visibilityCount;
    s->visibility = visibility;
    renderContext.hooks = hooks;
    renderContext.idFiller = idFiller;
  }
};

// Buffers and per-face marks of one bake.
struct Bake {
  Scene* scene;
  int width, height;
  std::vector<uint32_t> colour, depth, widened, ids;
  std::vector<uint8_t> holes;
  int32_t parity = 0;
  std::vector<std::vector<uint8_t>> seen;  // per object, per face
  std::vector<uint8_t*> seenTables;
  std::vector<uint8_t> judged, seeThrough;
  int renders = 0;

  Bake(Scene* s, int w, int h)
      : scene(s), width(w), height(h), colour(size_t(w) * h), depth(size_t(w) * h), widened(size_t(w) * h),
        ids(size_t(w) * h), holes(size_t(w) * h), seen(size_t(s->objectCount)), seenTables(size_t(s->objectCount)),
        judged(size_t(s->objectCount)), seeThrough(size_t(s->objectCount)) {
    for (int i = 0; i < s->objectCount; i++) {
      const SceneObject& o = s->objects[i];
      judged[i] = polygonsOf(o) > 0 && judgedByFaces(s, &o);
      seeThrough[i] = o.optionC != 0;
    }
  }

  void clearMarks() {
    for (int i = 0; i < scene->objectCount; i++) {
      seen[i].assign(size_t(polygonsOf(scene->objects[i])), 0);
      seenTables[i] = judged[i] ? seen[i].data() : nullptr;
    }
  }

  // Both passes at one sample time.
  void sample(double t) {
    Scene* s = scene;
    s->time = t;
    std::fill(depth.begin(), depth.end(), 0u);
    std::fill(ids.begin(), ids.end(), 0u);
    std::fill(holes.begin(), holes.end(), uint8_t(0));
    s->depthBuffer = depth.data();
    polygonIds.widened = 0;
    renderScene(s, RM_SCENE_CAMERA);
    for (uint32_t id : ids) {
      if (!id) continue;
      int o = polygonIdObject(id), f = polygonIdFace(id);
      if (o < s->objectCount && seenTables[o] && f < int(seen[o].size())) seenTables[o][f] = 1;
    }
    widenDepth(depth.data(), holes.data(), widened.data(), width, height, parity);
    parity ^= 1;  // the next render toggles it back: both passes compare on the same parity
    s->depthBuffer = widened.data();
    polygonIds.widened = 1;
    renderScene(s, RM_SCENE_CAMERA);
    s->depthBuffer = depth.data();
    renders += 2;
  }

  // The table of the slice just sampled, objects in index order.
  std::vector<VisibilityRecord> table(BakeCounts& counts) const {
    std::vector<VisibilityRecord> records;
    for (int i = 0; i < scene->objectCount; i++) {
      int n = polygonsOf(scene->objects[i]);
      if (n <= 0) continue;  // always visible: nothing to say
      VisibilityRecord r{i, std::vector<unsigned char>(size_t(n), 1)};
      if (judged[i]) {
        // Faces beyond what the walkers draw are never drawn; they keep their flag.
        int drawn = std::min(n, kMaxMeshFaces);
        bool any = false;
        for (int f = 0; f < drawn; f++) {
          r.polygonFlags[f] = seen[i][f];
          any |= seen[i][f] != 0;
        }
        if (!any) continue;
      }
      for (unsigned char flag : r.polygonFlags) counts.polygonsListed += flag != 0;
      counts.polygonsTotal += n;
      records.push_back(std::move(r));
    }
    return records;
  }
};

}  // namespace

bool judgedByFaces(const Scene* scene, const SceneObject* o) {
  const Mesh* m = o->mesh;
  if (!m || m->polygonCount <= 0 || o->heightField) return false;
  if (isDeformed(o)) return false;
  if (m->surfaceFlags & (SF_TRANSLUCENT | SF_ADDITIVE)) return false;
  if (o->optionC || m->lineCount > 0 || (o->optionBits & ngs::kShadowCast)) return false;
  return o != scene->mirrorObject && o != scene->tvObject;
}

std::vector<double> bakeSampleTimes(int slice, int firstFrame, int lastFrame) {
  // A looping scene's frame wraps into (firstFrame - 1, lastFrame]; a scene that does not loop
  // holds at lastFrame.
  double low = std::min(firstFrame, 0) - 1.0, high = lastFrame;
  std::vector<double> times;
  for (int j = 0; j <= 17; j++) {
    double t = 8.0 * slice - 0.5 + 0.5 * j;
    if (t >= low && t <= high) times.push_back(t);
  }
  return times;
}

VisibilityTables bakeVisibility(Scene* s, const BakeOptions& options, BakeCounts* countsOut) {
  BakeCounts counts;
  VisibilityTables tables;
  Bake bake(s, options.width, options.height);
  for (uint8_t j : bake.judged) counts.judged += j;
  if (options.keepWhole) {
    counts.judged = 0;
    std::fill(bake.judged.begin(), bake.judged.end(), 0);
    tables.push_back(bake.table(counts));
    counts.slices = 1;
    if (countsOut) *countsOut = counts;
    return tables;
  }
  // The renderer's tables are needed; a caller that has not started it gets it started here.
  bool startHere = renderContext.vertexTable == nullptr;
  if (startHere) rendererStart(options.width, options.height);
  SavedState saved(s);
  RenderContext& rc = renderContext;
  rc.hooks.fillProjectorMap = nullptr;
  rc.hooks.renderMirrorMap = nullptr;
  rc.hooks.renderTvMap = nullptr;
  rc.hooks.drawHeightField = nullptr;
  rc.hooks.lightEffects = nullptr;
  rc.idFiller = fillPolygonId;
  polygonIds.ids = bake.ids.data();
  polygonIds.holes = bake.holes.data();
  polygonIds.faceSeen = bake.seenTables.data();
  polygonIds.objectSeeThrough = bake.seeThrough.data();
  polygonIds.objectCount = s->objectCount;
  s->renderTarget = bake.colour.data();
  s->depthParity = &bake.parity;
  s->targetWidth = options.width;
  s->targetHeight = options.height;
  s->clearMode = CLEAR_NONE;
  s->clearDepth = 0;
  s->visibility = nullptr;  // every object is drawn
  s->visibilityCount = 0;
  int slices = std::max(s->lastFrame, 0) / 8 + 1;
  for (int k = 0; k < slices; k++) {
    bake.clearMarks();
    for (double t : bakeSampleTimes(k, s->firstFrame, s->lastFrame)) bake.sample(t);
    tables.push_back(bake.table(counts));
  }
  saved.restore(s);
  polygonIds = PolygonIdState{};
  if (startHere) rendererStop();
  counts.slices = slices;
  counts.renders = bake.renders;
  if (countsOut) *countsOut = counts;
  return tables;
}
