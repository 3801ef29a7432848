#include "render/render_maps.h"

#include <cstring>

#include "render/pixel_depends.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "scene/matrix.h"

namespace {

// Scenes whose map pass is running a nested render. A source already on this chain is not
// rendered again: a scene never renders into itself, also not through other scenes (a mirror
// scene whose own mirror scene is the first would otherwise recurse without end).
constexpr int kMaxNesting = 8;
const Scene* nestingChain[kMaxNesting];
int nestingDepth = 0;

bool onChain(const Scene* s) {
  for (int i = 0; i < nestingDepth; i++)
    if (nestingChain[i] == s) return true;
  return false;
}

// Whether `source` may be drawn from within the render of `outer`.
bool renderable(const Scene* outer, const Scene* source) {
  return source && source != outer && !onChain(source) && nestingDepth < kMaxNesting;
}

// Points the source's targets at a 256 x 256 map with the shared map depth buffer and renders
// it from within the render of `outer`. The nested render hands round-to-nearest back when it
// ends; the outer render is still running and needs rounding up again.
void renderIntoMap(Scene* outer, Scene* source, uint32_t* map, int mode) {
  RenderContext& rc = renderContext;
  source->renderTarget = map;
  source->depthBuffer = rc.mapDepth;
  source->depthParity = &rc.mapDepthParity;
  source->targetWidth = kMapSide;
  source->targetHeight = kMapSide;
  nestingChain[nestingDepth++] = outer;
  renderScene(source, mode);
  nestingDepth--;
  renderRoundingOn();
}

// The pixels of one of the meta-scene's 256 x 256 render maps, or null.
uint32_t* mapPixels(const Texture* t) {
  if (!t || !t->pixels || t->width != kMapSide || t->height != kMapSide) return nullptr;
  return reinterpret_cast<uint32_t*>(t->pixels);
}

// A whole map copied (left out in a frame run unseen, as all pixel work is).
void copyMap(uint32_t* to, const uint32_t* from) {
  if (!renderContext.pixelsOff) std::memcpy(to, from, size_t(kMapPixels) * 4);
  const void* reads[1] = {from};
  dependsWrite(to, true, reads, 1);
}

// The scene a light's projection source names, when it is loaded and can be drawn.
Scene* sourceScene(const Light* light) {
  SceneSlot* slot = light->projectionSource;
  if (!slot || !slot->loaded) return nullptr;
  return &slot->scene;
}

}  // namespace

int buildMirrorCamera(const float* mirrorInverse, const float* boxMax, const float* eyeWorld, float* view,
                      float* position) {
  float p[3];
  matrixTransformPoint(p, mirrorInverse, eyeWorld);
  const float mx = boxMax[0], my = boxMax[1];
  // A viewer in the mirror plane sees the mirror edge-on, and a mirror without extent shows
  // nothing: both would make the matrix infinite.
  if (p[2] == 0.0f || !(mx > 0.0f) || !(my > 0.0f)) return 0;
  const float sx = (1.0f / 256.0f) / mx, sy = (1.0f / 256.0f) / my;
  const float local[12] = {sx, 0.0f, sx * p[0] / p[2], 0.0f,  //
                           0.0f, sy, sy * p[1] / p[2], 0.0f,  //
                           0.0f, 0.0f, 1.0f / (256.0f * p[2]), 1.0f / 256.0f};
  matrixProduct(view, local, mirrorInverse);
  float inverse[12];
  matrixInverse(inverse, view);
  position[0] = inverse[3];
  position[1] = inverse[7];
  position[2] = inverse[11];
  return 1;
}

void fillProjectorMap(Scene* scene, Light* light) {
  RenderContext& rc = renderContext;
  if (light->projectionSource && &light->projectionSource->scene == scene) return;  // keeps last frame's map
  Scene* source = sourceScene(light);
  if (source && renderable(scene, source) && source->cameraCount > 0) {
    renderIntoMap(scene, source, rc.projectorMap, RM_SCENE_CAMERA);
    // The spot table keeps the last clean frame of the source.
    if (light->spotTable) copyMap(light->spotTable, rc.projectorMap);
    return;
  }
  // No source, or one that cannot be drawn now: the projector shows its picture.
  if (light->spotTable) copyMap(rc.projectorMap, light->spotTable);
}

void renderMirrorMap(Scene* scene) {
  Scene* mirror = scene->mirrorScene;
  const SceneObject* o = scene->mirrorObject;
  uint32_t* map = mapPixels(scene->mirrorMap);
  if (!map || !o || !o->mesh || !renderable(scene, mirror) || mirror->cameraCount < 1 || scene->cameraCount < 1) return;
  Camera& camera = mirror->cameras[0];
  float view[12], position[3];
  if (!buildMirrorCamera(o->inverseMatrix, o->mesh->boxMax, scene->cameras[0].worldPosition, view, position)) return;
  std::memcpy(camera.viewMatrix, view, sizeof view);
  std::memcpy(camera.worldPosition, position, sizeof position);
  renderIntoMap(scene, mirror, map, RM_MIRROR);
}

void renderTvMap(Scene* scene) {
  Scene* tv = scene->tvScene;
  uint32_t* map = mapPixels(scene->tvMap);
  if (!map || !renderable(scene, tv)) return;
  renderIntoMap(scene, tv, map, RM_SCENE_CAMERA);
}
