#include "render/render_passes.h"

#include "render/landscape.h"
#include "render/light_effects.h"
#include "render/render_context.h"
#include "render/render_maps.h"

namespace {
// Particles, the projector's beam and the flares, with the frame's projector as renderScene
// chose it.
void drawFrameLightEffects(Scene* scene) {
  const RenderContext& rc = renderContext;
  drawLightEffects(scene, rc.projectorLight, rc.projectorView);
}
}  // namespace

void installRenderPasses() {
  RenderHooks& hooks = renderContext.hooks;
  hooks.fillProjectorMap = fillProjectorMap;
  hooks.renderMirrorMap = renderMirrorMap;
  hooks.renderTvMap = renderTvMap;
  hooks.drawHeightField = drawHeightField;
  hooks.lightEffects = drawFrameLightEffects;
  resetLightEffects();
}
