// Light effects added after a scene's objects: particle streams of moving lights, the projector
// light's volumetric beam and lens flares. All add light to the colour target with per-byte
// saturation and never write depth; particles and flares test the target's depth.
#pragma once
#include <cstdint>

struct Scene;
struct Light;

constexpr int kFlareElementCount = 11;
constexpr float kBeamRingStart = 5.0f;
constexpr float kBeamRingStep = 8.0f;
constexpr float kBeamRingEnd = 127.875f;

// How many flare elements of a light are drawn at most (10 at renderer start); the status
// overlay shows it.
extern int flareLimit;

// The light-effect defaults of renderer start.
void resetLightEffects();

// The 15-bit generator of the particle jitter: next = state * 1103515245 + 12345, result
// bits 16 to 30.
void seedEffectRandom(uint32_t seed);
int effectRandom();

// Emission, drift, ageing and plus-shaped splats of the light's particles for one render:
// frame and previousFrame are the scene's time and previousTime, cameraMatrix the camera's
// view matrix (world to camera space).
void updateParticles(Light* light, const float cameraMatrix[12], double frame, double previousFrame);

// The volumetric beam of the projector light (scene light projectorIndex), whose view matrix
// (world to projector space, zooms included) is projectorView: rays from the projector to the
// stamps of the projector depth buffer, drawn as additive Gouraud triangles.
void drawBeam(Scene* scene, int projectorIndex, const float projectorView[12]);

// Projector-space length of the beam ray through map points (x0, y0) and (x1, y1): up to the
// farther of the two projector depth stamps, or 20 when nothing was hit.
float beamRayLength(int x0, int y0, int x1, int y1);

// Lens flares of every light with hasFlare set, sized by how much of a 5 x 5 probe around the
// light's screen position is not hidden.
void drawFlares(Scene* scene);

// The last step of a scene render: particles of every light that has them, then the beam (when the
// projector light, index projectorIndex or -1, has its beam option) and the flares.
void drawLightEffects(Scene* scene, int projectorIndex, const float projectorView[12]);
