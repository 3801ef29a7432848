// The scenes of a pass: each playing scene's frame from the clock, and drawing them into the
// screen's frame or, for a scene that a transition fades out, into the transition's buffer.
#include <cmath>

#include "demo/loop_local.h"
#include "render/render_context.h"
#include "render/render_scene.h"

using namespace mainloop;

// A looping scene's frame is wrapped into its range in one step (the same result as taking the
// range off while the frame is past the end); a range that is empty shows its last frame.
void computeSceneFrames(LoopState* s) {
  s->lastFrame = 0;
  for (int i = 0; i < sceneCount; i++) {
    SceneSlot& slot = sceneTable[i];
    if (!slot.playing && !slot.fading) continue;
    Scene& scene = slot.scene;
    double frame = static_cast<double>(s->currentTime - slot.startTime) * scene.framesPerSecond / 65536 + slot.startFrame;
    double span = static_cast<double>(scene.lastFrame) - scene.firstFrame + 1;
    if (frame > scene.lastFrame) {
      if (scene.loop && span > 0) {
        frame -= std::ceil((frame - scene.lastFrame) / span) * span;
        while (frame > scene.lastFrame) frame -= span;  // rounding of the division
      } else {
        frame = scene.lastFrame;
      }
    }
    scene.time = frame;
    s->lastFrame = frame;
  }
}

namespace mainloop {

void drawScenes(LoopState* s) {
  for (int i = 0; i < sceneCount; i++) {
    SceneSlot& slot = sceneTable[i];
    if ((!slot.playing && !slot.fading) || slot.hidden) continue;
    Scene& scene = slot.scene;
    scene.renderTarget = slot.fading ? s->transitionBuffer : s->frame;
    scene.depthBuffer = renderContext.mainDepth;
    scene.depthParity = &renderContext.mainDepthParity;
    scene.targetWidth = s->width;
    scene.targetHeight = s->height;
    renderScene(&scene, RM_SCENE_CAMERA);
    if (!slot.playing) slot.fading = 0;  // stopped during a transition: drawn one last time
  }
}

}  // namespace mainloop
