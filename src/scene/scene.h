// The head record of a scene: what the scene loader fills and what the main loop and the
// renderer read. The object, camera, light and bone records belong to the scene model.
//
// Minimal form: the fields the script and the main loop use are placed as in the full record;
// the scene model replaces this file with the complete set of records.
#pragma once
#include <cstdint>

struct SceneObject;
struct Camera;
struct Light;
struct Bone;
struct ObjectVisibility;

struct Scene {
  int32_t objectCount;
  int32_t cameraCount;
  int32_t lightCount;
  int32_t boneCount;
  SceneObject* objects;
  Camera* cameras;
  Light* lights;
  Bone* bones;
  float ambient[3];
  int32_t specularExponent;
  uint8_t* radialMap;
  uint8_t* rayMap;
  Scene* tvScene;
  Scene* mirrorScene;
  SceneObject* mirrorObject;
  SceneObject* tvObject;
  uint32_t* renderTarget;
  uint32_t* depthBuffer;
  int32_t* depthParity;
  int32_t targetWidth;
  int32_t targetHeight;
  int32_t clearMode;
  int32_t clearDepth;
  int32_t loop;
  int32_t firstFrame;
  int32_t lastFrame;
  float framesPerSecond;
  double time;
  double previousTime;
  int32_t visibilityFrame;
  int32_t visibilityCount;
  ObjectVisibility** visibility;
};
