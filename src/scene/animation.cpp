#include "scene/animation.h"

#include <cmath>
#include <cstring>

#include "core/engine_tables.h"
#include "scene/matrix.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEGREES_TO_STEPS = 32768.0 / 360.0;  // 91.02222222222223
constexpr double RADIANS_TO_STEPS = 32768.0 / (2.0 * PI);
constexpr double DEGREES_TO_RADIANS = PI / 180.0;

// Index of the first segment (keys i, i + 1) whose end frame is at or after t, or -1.
int findSegment(const Key* keys, int count, double t) {
  for (int i = 0; i + 1 < count; i++)
    if (keys[i + 1].frame >= t) return i;
  return -1;
}

// Shared rules of motions (nine channels) and envelopes (one).
void evalKeys(const KeyList& list, float* out, int channels, double t, int interpolateShort) {
  const Key* keys = list.keys;
  int count = list.count;
  if (!keys) {
    for (int c = 0; c < channels; c++) out[c] = 0.0f;
    return;
  }
  if (count <= 1) {
    std::memcpy(out, keys[0].values, channels * sizeof(float));
    return;
  }
  int i = findSegment(keys, count, t);
  double last = keys[count - 1].frame;
  // Repeat: take the last key's frame off t until a segment ends at or after it. Whole turns
  // are skipped at once with fmod (exact, like the repeated subtraction). A last frame of 0 or
  // less could never bring t back: such a list holds like a non-repeating one.
  if (i < 0 && list.endBehaviour && last > 0.0 && std::isfinite(t)) {
    double top = keys[1].frame;
    for (int k = 2; k < count; k++)
      if (keys[k].frame > top) top = keys[k].frame;
    if (t - top > last) t = top + std::fmod(t - top, last);
    while ((i = findSegment(keys, count, t)) < 0) t -= last;
  }
  if (i < 0) {
    std::memcpy(out, keys[count - 1].values, channels * sizeof(float));
    return;
  }
  const Key& k0 = keys[i];
  const Key& k1 = keys[i + 1];
  int len = k1.frame - k0.frame;
  // Keys one frame apart or less are held unless interpolateShort asks otherwise; two keys on
  // the same frame are always held (no division by a zero length).
  double u = 0.0;
  if ((interpolateShort || len > 1) && len != 0) u = (t - k0.frame) / len;
  if (k1.linear) {
    for (int c = 0; c < channels; c++) {
      double a = k0.values[c], b = k1.values[c];
      out[c] = static_cast<float>(a + u * (b - a));
    }
    return;
  }
  double u2 = u * u, u3 = u2 * u;
  double h2 = 3.0 * u2 - 2.0 * u3, h1 = 1.0 - h2, h3 = u3 - 2.0 * u2 + u, h4 = u3 - u2;
  double t0 = k0.tension, c0 = k0.continuity, b0v = k0.bias;
  double t1 = k1.tension, c1 = k1.continuity, b1v = k1.bias;
  double a0 = (1.0 - t0) * (1.0 + c0) * (1.0 + b0v), b0 = (1.0 - t0) * (1.0 - c0) * (1.0 - b0v);
  double a1 = (1.0 - t1) * (1.0 - c1) * (1.0 + b1v), b1 = (1.0 - t1) * (1.0 + c1) * (1.0 - b1v);
  // The first-key and last-key tests go by frame, not by position in the list. A neighbour
  // span of zero frames (duplicate frames only) gives a zero tangent instead of a division by 0.
  int outSpan = k1.frame - k0.prevFrame, inSpan = k1.nextFrame - k0.frame;
  double outScale = outSpan != 0 ? static_cast<double>(len) / outSpan : 0.0;
  double inScale = inSpan != 0 ? static_cast<double>(len) / inSpan : 0.0;
  for (int c = 0; c < channels; c++) {
    double a = k0.values[c], b = k1.values[c], d10 = b - a;
    double d0 = k0.frame == 0 ? 0.5 * (a0 + b0) * d10 : outScale * (a0 * (a - k0.prevValues[c]) + b0 * d10);
    double d1 = k1.frame == list.lastFrame ? 0.5 * (a1 + b1) * d10
                                           : inScale * (a1 * d10 + b1 * (k1.nextValues[c] - b));
    out[c] = static_cast<float>(h1 * a + h2 * b + h3 * d0 + h4 * d1);
  }
}

void copy3(float* to, const float* from) { std::memcpy(to, from, 3 * sizeof(float)); }

// Rotation indices of motion values 3 to 5.
void rotationIndices(int32_t* index, const float* values) {
  index[0] = headingIndex(values[3]);
  index[1] = pitchIndex(values[4]);
  index[2] = bankIndex(values[5]);
}

// Translation column of a 3 x 4 matrix.
void translationOf(float* out, const float* m) {
  out[0] = m[3];
  out[1] = m[7];
  out[2] = m[11];
}

// Heading and pitch (radians) that face target from position.
void faceTarget(const SceneObject* target, const float* position, double* heading, double* pitch) {
  float world[3];
  translationOf(world, target->worldMatrix);
  double dx = world[0] - position[0], dy = world[1] - position[1], dz = world[2] - position[2];
  *heading = std::atan2(dx, dz);
  *pitch = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
}

}  // namespace

void evalMotion(const Motion* motion, float* out, double time, int interpolateShort) {
  evalKeys(*motion, out, 9, time, interpolateShort);
}

void evalEnvelope(const Envelope* envelope, float* out, double time, int interpolateShort) {
  evalKeys(*envelope, out, 1, time, interpolateShort);
}

// Values no integer can hold (never met in real scenes) give index 0 instead of an undefined
// conversion.
int32_t sineIndex(double steps) {
  if (!(std::fabs(steps) < 9.0e18)) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(steps) & 0x7FFF);
}

int32_t headingIndex(float degrees) { return sineIndex(degrees * DEGREES_TO_STEPS); }
int32_t pitchIndex(float degrees) { return sineIndex(degrees * -DEGREES_TO_STEPS); }
int32_t bankIndex(float degrees) { return sineIndex(degrees * -DEGREES_TO_STEPS); }
int32_t radianIndex(double radians) { return sineIndex(radians * RADIANS_TO_STEPS); }

void rotationFromIndices(float* out, const int32_t* index) {
  rotationMatrix(out, sineTable[index[0]], cosineTable[index[0]], sineTable[index[1]], cosineTable[index[1]],
                 sineTable[index[2]], cosineTable[index[2]]);
}

void updateObjectMotion(SceneObject* object, double time) {
  evalMotion(&object->motion, object->motionValues, time, 1);
  copy3(object->position, object->motionValues);
  rotationIndices(object->rotationIndex, object->motionValues);
  object->matrixValid = 0;
}

void objectMatrix(SceneObject* object) {
  if (object->matrixValid) return;
  float local[12];
  rotationFromIndices(local, object->rotationIndex);
  const float* scale = object->motionValues + 6;
  const float* pivot = object->pivot;
  for (int r = 0; r < 3; r++) {
    float* row = local + 4 * r;
    for (int c = 0; c < 3; c++) row[c] *= scale[c];
    row[3] = object->position[r] - (row[0] * pivot[0] + row[1] * pivot[1] + row[2] * pivot[2]);
  }
  // The loader refuses parent loops, so this recursion ends.
  if (object->parent) {
    objectMatrix(object->parent);
    matrixProduct(object->worldMatrix, object->parent->worldMatrix, local);
  } else {
    std::memcpy(object->worldMatrix, local, sizeof local);
  }
  matrixInverse(object->inverseMatrix, object->worldMatrix);
  object->matrixValid = 1;
}

void updateBoneMotion(Bone* bone, double time) {
  evalMotion(&bone->motion, bone->motionValues, time, 1);
  copy3(bone->position, bone->motionValues);
  rotationIndices(bone->rotationIndex, bone->motionValues);
  bone->matrixValid = 0;
}

void boneMatrix(Bone* bone) {
  if (bone->matrixValid) return;
  float local[12];
  rotationFromIndices(local, bone->rotationIndex);
  local[3] = bone->position[0];
  local[7] = bone->position[1];
  local[11] = bone->position[2];
  if (bone->parent) {
    boneMatrix(bone->parent);
    matrixProduct(bone->worldMatrix, bone->parent->worldMatrix, local);
  } else {
    std::memcpy(bone->worldMatrix, local, sizeof local);
  }
  bone->matrixValid = 1;
}

void updateCamera(Camera* camera, double time) {
  float zoom;
  evalEnvelope(&camera->zoom, &zoom, time, 0);
  camera->zoomX = 0.75f * zoom;
  camera->zoomY = -zoom;
  // Camera keys one frame apart make a cut.
  evalMotion(&camera->motion, camera->motionValues, time, 0);
  copy3(camera->position, camera->motionValues);
  double heading, pitch;
  if (camera->target) {
    faceTarget(camera->target, camera->position, &heading, &pitch);
  } else {
    heading = camera->motionValues[3] * DEGREES_TO_RADIANS;
    pitch = -camera->motionValues[4] * DEGREES_TO_RADIANS;
  }
  camera->heading = static_cast<float>(heading);
  camera->pitch = static_cast<float>(pitch);
  camera->bank = static_cast<float>(-camera->motionValues[5] * DEGREES_TO_RADIANS);
  cameraMatrix(camera);
}

void cameraMatrix(Camera* camera) {
  float r[12], local[12];
  rotationMatrixRadians(r, camera->heading, camera->pitch, camera->bank);
  // The view rotation is the transpose of the camera's rotation, with the zoom in rows 0 and 1.
  const float rowScale[3] = {camera->zoomX, camera->zoomY, 1.0f};
  const float* p = camera->position;
  for (int row = 0; row < 3; row++) {
    float* out = local + 4 * row;
    for (int c = 0; c < 3; c++) out[c] = r[4 * c + row] * rowScale[row];
    out[3] = -(out[0] * p[0] + out[1] * p[1] + out[2] * p[2]);
  }
  if (camera->parent) {
    objectMatrix(camera->parent);
    matrixProduct(camera->viewMatrix, local, camera->parent->inverseMatrix);
    matrixTransformPoint(camera->worldPosition, camera->parent->worldMatrix, p);
  } else {
    std::memcpy(camera->viewMatrix, local, sizeof local);
    copy3(camera->worldPosition, p);
  }
}

void updateLight(Light* light, double time) {
  evalMotion(&light->motion, light->motionValues, time, 1);
  evalEnvelope(&light->intensity, &light->intensityValue, time, 1);
  copy3(light->position, light->motionValues);
  int32_t* index = light->rotationIndex;
  if (light->target) {
    double heading, pitch;
    faceTarget(light->target, light->position, &heading, &pitch);
    index[0] = radianIndex(heading);
    index[1] = radianIndex(pitch);
  } else {
    index[0] = headingIndex(light->motionValues[3]);
    index[1] = pitchIndex(light->motionValues[4]);
  }
  index[2] = bankIndex(light->motionValues[5]);
  float cp = cosineTable[index[1]];
  light->direction[0] = sineTable[index[0]] * cp;
  light->direction[1] = sineTable[index[1]];
  light->direction[2] = cosineTable[index[0]] * cp;
  if (light->parent) {
    SceneObject* parent = light->parent;
    objectMatrix(parent);
    matrixTransformPoint(light->worldPosition, parent->worldMatrix, light->position);
    const float* m = parent->worldMatrix;
    const float* d = light->direction;
    for (int r = 0; r < 3; r++) light->worldDirection[r] = m[4 * r] * d[0] + m[4 * r + 1] * d[1] + m[4 * r + 2] * d[2];
  } else {
    copy3(light->worldPosition, light->position);
    copy3(light->worldDirection, light->direction);
  }
}

void animateScene(Scene* scene, int withCamera) {
  double time = scene->time;
  for (int i = 0; i < scene->objectCount; i++) updateObjectMotion(&scene->objects[i], time);
  // Every bone's motion before any bone matrix, so that a parent bone met later in the array
  // (or under another object) never lends last frame's matrix.
  for (int i = 0; i < scene->boneCount; i++) updateBoneMotion(&scene->bones[i], time);
  for (int i = 0; i < scene->objectCount; i++) {
    SceneObject* object = &scene->objects[i];
    objectMatrix(object);
    for (int b = 0; b < object->boneCount; b++) {
      Bone* bone = &object->bones[b];
      boneMatrix(bone);
      matrixProduct(bone->deformMatrix, bone->worldMatrix, bone->inverseRestMatrix);
    }
  }
  if (withCamera && scene->cameraCount > 0) updateCamera(&scene->cameras[0], time);
  for (int i = 0; i < scene->lightCount; i++) updateLight(&scene->lights[i], time);
}
