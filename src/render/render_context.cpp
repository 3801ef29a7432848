/*
 * Owns the renderer's one global state and its life cycle: rendererStart allocates the fixed-size
 * tables and depth buffers, installs the render passes and starts the worker pool and fill queue,
 * and rendererStop stops those before freeing the same blocks. rendererResetState clears what
 * carries over between frames without reallocating, and setRenderTarget points each render at its
 * buffers and recomputes the view constants from their size.
 */
#include "render/render_context.h"
#include "render/render_passes.h"

#include <cfenv>
#include <cstring>

#include "core/alloc.h"
#include "render/fill_queue.h"
#include "render/light_effects.h"
#include "core/thread_pool.h"

RenderContext renderContext;

namespace {

// Zero-filled blocks, so every depth buffer starts at stamp 0 and every visibility flag at 0.
template <class T>
T* allocCleared(size_t count) {
  return static_cast<T*>(zynCalloc(count, sizeof(T)));
}

void freeBlock(void* block) {
  if (block) zynFree(block);
}

}  // namespace

// Every float-to-int conversion in the fillers relies on upward rounding, so each render must
// switch this on before filling.
void renderRoundingOn() { fesetround(FE_UPWARD); }
void renderRoundingOff() { fesetround(FE_TONEAREST); }

int rendererStart(int screenWidth, int screenHeight) {
  // The renderer's own set-up runs rounding up like every render; the mode is handed back
  // afterwards because loaders (libjpeg's float transform among them) run between renders on
  // this thread and expect round-to-nearest. Each scene render sets it again on entry.
  renderRoundingOn();
  RenderContext& rc = renderContext;
  rc.vertexTable = allocCleared<TransformedVertex>(kMaxMeshPoints);
  rc.pointVisible = allocCleared<uint8_t>(kMaxMeshPoints);
  rc.faceVisible = allocCleared<uint8_t>(kMaxMeshFaces);
  rc.projectorFaceVisible = allocCleared<uint8_t>(kMaxMeshFaces);
  rc.projectorMap = allocCleared<uint32_t>(kProjectorMapWords);
  rc.mainDepth = allocCleared<uint32_t>(size_t(screenWidth) * size_t(screenHeight));
  rc.mainWidth = screenWidth;
  rc.mainHeight = screenHeight;
  rc.mapDepth = allocCleared<uint32_t>(kMapPixels);
  rc.projectorDepth = allocCleared<uint32_t>(kMapPixels);
  // With parity 0 and all stamps 0, the first render of each buffer begins from empty depth.
  rc.mainDepthParity = 0;
  rc.mapDepthParity = 0;
  rc.projectorDepthParity = 0;
  rc.receiversMap = nullptr;
  rc.highlightMap = nullptr;
  rc.environmentLight = -1;
  rc.projectorLight = -1;
  rc.silhouetteDepth = 0;
  rc.pixelsOff = 0;
  rc.objectDissolve = 0.0f;
  rc.drawCount = 0;
  std::memset(&rc.counters, 0, sizeof rc.counters);
  std::memset(rc.lightEnabled, 0, sizeof rc.lightEnabled);
  setViewConstants(screenWidth, screenHeight);
  // The hooks must be set before the first scene render, which calls them at their steps.
  installRenderPasses();
  poolStart(requestedRenderThreads());
  fillQueueStart();
  renderRoundingOff();
  return 1;
}

void rendererStop() {
  RenderContext& rc = renderContext;
  fillQueueStop();
  poolStop();
  freeBlock(rc.vertexTable);
  freeBlock(rc.pointVisible);
  freeBlock(rc.faceVisible);
  freeBlock(rc.projectorFaceVisible);
  freeBlock(rc.projectorMap);
  freeBlock(rc.mainDepth);
  freeBlock(rc.mapDepth);
  freeBlock(rc.projectorDepth);
  // Nulling the pointers makes rendererResetState after a stop skip the freed buffers instead of
  // clearing them.
  rc.vertexTable = nullptr;
  rc.pointVisible = nullptr;
  rc.faceVisible = nullptr;
  rc.projectorFaceVisible = nullptr;
  rc.projectorMap = nullptr;
  rc.mainDepth = nullptr;
  rc.mapDepth = nullptr;
  rc.projectorDepth = nullptr;
  renderRoundingOff();
}

void rendererResetState() {
  RenderContext& rc = renderContext;
  // Each depth word is 4 bytes; clearing to 0 gives the empty stamp.
  if (rc.mainDepth) std::memset(rc.mainDepth, 0, size_t(rc.mainWidth) * size_t(rc.mainHeight) * 4);
  if (rc.mapDepth) std::memset(rc.mapDepth, 0, size_t(kMapPixels) * 4);
  if (rc.projectorDepth) std::memset(rc.projectorDepth, 0, size_t(kMapPixels) * 4);
  if (rc.projectorMap) std::memset(rc.projectorMap, 0, size_t(kProjectorMapWords) * 4);
  rc.mainDepthParity = 0;
  rc.mapDepthParity = 0;
  rc.projectorDepthParity = 0;
  rc.pixelsOff = 0;
  // Reseeding with 1 makes a restarted show repeat the particle jitter of a first run.
  seedEffectRandom(1);
  resetLightEffects();
}

void setViewConstants(int width, int height) {
  RenderContext& rc = renderContext;
  // The quarter-pixel margin keeps clipped corners inside the target; for width 320, halfWidth =
  // 159.875, clipMaxX = 319.75 and nearScaleX = 40928.
  rc.halfWidth = 0.5f * (float(width) - 0.25f);
  rc.halfHeight = 0.5f * (float(height) - 0.25f);
  rc.clipMaxX = float(width) - 0.25f;
  rc.clipMaxY = float(height) - 0.25f;
  rc.nearScaleX = 256.0f * rc.halfWidth;
  rc.nearScaleY = 256.0f * rc.halfHeight;
}

void setRenderTarget(uint32_t* colour, uint32_t* depth, int width, int height, int parity) {
  RenderContext& rc = renderContext;
  rc.colourTarget = colour;
  rc.depthTarget = depth;
  rc.width = width;
  rc.height = height;
  rc.depthParity = parity;
  // The constants follow each target, so a nested 256 x 256 map render gets its own values, not
  // the screen's.
  setViewConstants(width, height);
}
