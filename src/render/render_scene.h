// Steps of the render of one scene that stand on their own: the visibility step of a frame
// time, the sort key and sort of the draw list, the target clear, and point clouds.
#pragma once
#include <cstdint>

#include "render/render_context.h"
#include "scene/scene.h"

// Visibility step of frame time t: trunc(t) / 8, at least 0, at most count - 1.
int visibilityStep(double t, int count);

// Objects whose dissolve value is above this are not drawn.
constexpr float kDissolveLimit = 0.995f;

// Sort key of a draw-list entry: in the projector's view, nearest to the projector first;
// otherwise opaque objects nearest first, then translucent ones (translucent or additive
// surfaces, or dissolve drawing) farthest first.
float drawListKey(bool inProjectorView, float largestProjectorZ, bool translucent, float largestCameraZ);

// Sorts entries ascending by key (quicksort, middle element as pivot).
void sortDrawList(DrawEntry* entries, int count);

// The clear of a scene's target by its clearMode (ClearMode): CLEAR_NONE leaves the picture,
// CLEAR_COPPER paints the copper gradient, any other value fills it with 0; clearDepth nonzero
// fills the depth buffer with 0.
void clearTarget(uint32_t* colour, uint32_t* depth, int width, int height, int clearMode, int clearDepth);

// Draws every point of the mesh seen through toCamera as a grey pixel (no depth test or
// write), into the current target. A mesh of fewer than 2 points draws nothing.
void drawPointCloud(const Mesh* mesh, const float* toCamera);

// Where a render takes its camera from.
enum RenderMode : int {
  RM_SCENE_CAMERA = 0,  // the scene's camera record, animated to the scene's frame
  RM_MIRROR = 1         // the view matrix the caller has already put into the camera record
};

// Draws one scene into its target (renderTarget, depthBuffer with its parity flag, targetWidth
// x targetHeight) at the scene's current frame, with the camera of mode (RenderMode).
// Runs with rounding up and hands round-to-nearest back. Allocates nothing.
void renderScene(Scene* scene, int mode);
