// Keyframe animation: motions and envelopes evaluated with Kochanek-Bartels Hermite splines,
// and the per-frame matrices of objects, bones, the camera and lights along the parent
// hierarchy.
#pragma once
#include <cstdint>

#include "scene/scene.h"

// The nine channel values of a motion at time (frames). interpolateShort 0 holds keys one
// frame apart or less instead of interpolating between them (a camera cut).
void evalMotion(const Motion* motion, float* out, double time, int interpolateShort);
// The same for the single channel of an envelope.
void evalEnvelope(const Envelope* envelope, float* out, double time, int interpolateShort);

// trunc(steps) & 0x7FFF: the sine-table index of an angle in table steps (32768 per turn).
int32_t sineIndex(double steps);
// Sine-table index of an angle in degrees: trunc(degrees x 32768 / 360) & 0x7FFF, the factor
// in double precision. Pitch and bank change sign first (pitchIndex, bankIndex).
int32_t headingIndex(float degrees);
int32_t pitchIndex(float degrees);
int32_t bankIndex(float degrees);
// Sine-table index of an angle in radians: trunc(radians x 32768 / 2pi) & 0x7FFF.
int32_t radianIndex(double radians);

// Rotation matrix of three sine-table indices (heading, pitch, bank) from the engine tables,
// translation 0.
void rotationFromIndices(float* out, const int32_t* index);

// Per-frame steps; the scene time is in frames.
void updateObjectMotion(SceneObject* object, double time);
void objectMatrix(SceneObject* object);
void updateBoneMotion(Bone* bone, double time);
void boneMatrix(Bone* bone);
void updateCamera(Camera* camera, double time);
void cameraMatrix(Camera* camera);
void updateLight(Light* light, double time);

// One frame of a scene at scene->time: every object's motion, then each object's matrix and
// its bones' matrices and deform matrices, then camera 0 (unless withCamera is 0: the mirror
// pass sets its own camera), then the lights.
void animateScene(Scene* scene, int withCamera);
