// The renderer's process-wide state: targets and view constants of the scene being drawn, the
// buffers allocated at renderer start, the vertex stage's tables, the clip pools and counters.
#pragma once
#include <cstdint>

#include "render/transform.h"

constexpr int kMaxMeshPoints = 7000;
constexpr int kMaxLights = 500;
// Faces of one mesh the face tables cover; the walkers draw no face beyond it.
constexpr int kMaxMeshFaces = 32768;
constexpr int kDrawListSize = 100;
constexpr int kMapSide = 256;
constexpr int kMapPixels = kMapSide * kMapSide;
// The projector map has one spare row and one pixel so the bilinear sample may read the
// neighbours of any pixel inside the map.
constexpr int kProjectorMapWords = kMapPixels + kMapSide + 1;
constexpr int kClipPoolSize = 10;
constexpr int kClipOutputSize = 66;

// One entry of the draw list: the sort key and the object.
struct DrawEntry {
  float key;
  void* object;
};

// Shown by the status overlay; the main loop resets them.
struct RenderCounters {
  int32_t facesConsidered;
  int32_t pointsConsidered;
  int32_t facesWalked;
  int32_t pointsTransformed;
  int32_t trianglesFilled;
  int32_t lightEvaluations;
};

// An enabled light in the space of the object being drawn.
struct ObjectLight {
  float direction[3];
  float position[3];
  float falloff;  // x scale * intensity / range
};

// One clipping set-up: ten pool slots (0-1 near, 2-5 sides, 6-9 top/bottom) and one output
// array per pass.
struct ClipPool {
  TransformedVertex slots[kClipPoolSize];
  TransformedVertex* out[3][kClipOutputSize];
};

struct Scene;
struct SceneObject;
struct FillQueue;
struct Light;
struct Mesh;

// Passes drawn by the map, height-field and light-effect code; renderScene calls each at its
// step when set (null: the step draws nothing).
struct RenderHooks {
  void (*fillProjectorMap)(Scene* scene, Light* light);  // projector picture of the frame
  void (*renderMirrorMap)(Scene* scene);                 // mirror object entered the draw list
  void (*renderTvMap)(Scene* scene);                     // tv object entered the draw list
  void (*drawHeightField)(Scene* scene, SceneObject* object);
  void (*lightEffects)(Scene* scene);  // particles, projector beam and flares
};

struct RenderContext {
  // Targets of the scene being drawn.
  uint32_t* colourTarget;
  uint32_t* depthTarget;
  int32_t width, height;
  int32_t depthParity;  // 0 even: signed depth compare; 1 odd: unsigned, stamps carry bit 31

  // View constants from the target size.
  float halfWidth, halfHeight;
  float clipMaxX, clipMaxY;
  float nearScaleX, nearScaleY;  // 256 * halfWidth, 256 * halfHeight

  // Buffers owned from rendererStart to rendererStop.
  uint32_t* mainDepth;
  int32_t mainWidth, mainHeight;
  int32_t mainDepthParity;
  uint32_t* mapDepth;
  int32_t mapDepthParity;
  uint32_t* projectorMap;
  uint32_t* projectorDepth;
  int32_t projectorDepthParity;
  const uint32_t* receiversMap;  // projector map while receivers are drawn
  const uint32_t* highlightMap;  // environment light's table, or null

  float objectDissolve;  // of the object being drawn, read by the blend fillers

  // Vertex stage.
  TransformedVertex* vertexTable;
  uint8_t* pointVisible;
  uint8_t* faceVisible;           // faces the walkers draw (the eye is on their front side)
  uint8_t* projectorFaceVisible;  // faces turned towards the projector
  uint8_t lightEnabled[kMaxLights];
  ObjectLight objectLights[kMaxLights];
  int32_t environmentLight;     // index of the frame's highlight light, -1 for none
  float highlightBasis[12];     // built once per frame (3x4)
  float objectHighlight[9];     // 3x3 part of highlight basis * object world matrix

  // Projector of the frame: light index (-1 none), world-to-projector view (3x4), and whether
  // the shadow pass uses the depth-tested silhouettes (the beam option).
  int32_t projectorLight;
  float projectorView[12];
  int32_t silhouetteDepth;
  RenderHooks hooks;

  // Polygon-id render (the visibility baker): when idFiller is set, the walkers draw every face
  // with it instead of the surface's filler. drawnObject is the scene index of the object being
  // drawn (set by the frame pipeline), drawnFace the mesh index of the face being drawn (set by
  // the walkers in the polygon-id render only).
  Filler idFiller;
  int32_t drawnObject;
  int32_t drawnFace;

  // Set while a render hands its triangles to the drawing threads (fill_queue.h).
  FillQueue* fillQueue;

  // Set while the show runs a frame unseen (catching up with a later start): renderScene then
  // leaves the scene's own target and depth buffer alone (no clear, no fill, no splat, beam or
  // flare) but changes every other state as a drawn frame does: the animation, the parities,
  // the particles and their random numbers, the previous time, and the 256 x 256 maps (mirror,
  // tv and projector maps, the projector's depth and spot table), which are drawn for real.
  int32_t pixelsOff;

  DrawEntry drawList[kDrawListSize];
  int32_t drawCount;
  RenderCounters counters;

  ClipPool cameraClip;
  ClipPool projectorClip;
};

extern RenderContext renderContext;

// Allocates and clears the buffers (main depth buffer of the screen size), zeroes the parity
// flags and map pointers. Returns 1. Leaves the rounding mode at round-to-nearest: the scene
// render switches rounding up on for its own duration.
int rendererStart(int screenWidth, int screenHeight);
// Frees the buffers of rendererStart.
void rendererStop();
// Puts what the renderer carries from frame to frame back as rendererStart left it (the depth
// buffers and the projector map cleared, the parities 0, the effects' random numbers at their
// first value), so that a show started over draws the frames of a first run.
void rendererResetState();

// Targets and view constants of one render: colour and depth buffers of W x H pixels and the
// parity of this render.
void setRenderTarget(uint32_t* colour, uint32_t* depth, int width, int height, int parity);
void setViewConstants(int width, int height);

// The renderer rounds toward plus infinity (every float-to-int conversion of the fillers is a
// ceil); code outside the renderer gets round-to-nearest back.
void renderRoundingOn();
void renderRoundingOff();
