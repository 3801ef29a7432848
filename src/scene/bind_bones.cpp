/*
 * Binds an object's bones to its mesh at load. restMatrices builds each bone's rest matrix,
 * inverse rest matrix and tip, composing them with the parent's matrices. boneWeight scores one
 * mesh point against one bone's base-to-tip segment, and bindBones divides each point's scores by
 * their sum. Bones are processed in array order and restMatrices reads the parent's finished
 * matrices, so a parent must come before its children.
 */
#include "scene/bind_bones.h"

#include <cmath>
#include <cstring>

#include "scene/matrix.h"
#include "scene/resources.h"

namespace {

const double DEGREES = 3.141592653589793 / 180.0;

void restMatrices(Bone& b) {
  std::memcpy(b.position, b.restPosition, sizeof b.position);
  float local[12], inverse[12];
  // Pitch and bank change sign as in the animation.
  rotationMatrixRadians(local, b.restRotation[0] * DEGREES, -b.restRotation[1] * DEGREES,
                        -b.restRotation[2] * DEGREES);
  // The matrix is 3 x 4 row-major, with the translation in elements 3, 7 and 11.
  local[3] = b.restPosition[0];
  local[7] = b.restPosition[1];
  local[11] = b.restPosition[2];
  matrixInverse(inverse, local);
  if (b.parent) {
    // The inverse is applied as local inverse after parent inverse, so it maps world space into
    // bone space; the rest matrix composes the other way round.
    matrixProduct(b.inverseRestMatrix, inverse, b.parent->inverseRestMatrix);
    matrixProduct(b.restMatrix, b.parent->restMatrix, local);
  } else {
    std::memcpy(b.inverseRestMatrix, inverse, sizeof inverse);
    std::memcpy(b.restMatrix, local, sizeof local);
  }
  // The bone points along its rest z axis.
  const float* m = b.restMatrix;
  float axis[3] = {m[2], m[6], m[10]};
  float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  // The tip lies restLength along the normalised z column from the base; a zero column leaves the
  // tip at the base.
  for (int a = 0; a < 3; a++) b.tip[a] = m[4 * a + 3] + (length != 0.0f ? b.restLength * axis[a] / length : 0.0f);
}

// Weight of one bone for point p before normalisation.
float boneWeight(const Bone& b, const float* p, int falloff) {
  const float base[3] = {b.restMatrix[3], b.restMatrix[7], b.restMatrix[11]};
  float d[3], pb[3];
  for (int a = 0; a < 3; a++) {
    d[a] = b.tip[a] - base[a];
    pb[a] = p[a] - base[a];
  }
  float lengthSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // A bone of zero length is a point: its nearest point is the base.
  float s = lengthSquared != 0.0f ? (pb[0] * d[0] + pb[1] * d[1] + pb[2] * d[2]) / lengthSquared : 0.0f;
  float q[3];
  for (int a = 0; a < 3; a++) q[a] = s <= 0.0f ? base[a] : s >= 1.0f ? b.tip[a] : base[a] + s * d[a];
  float diff[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  // A point lying on the bone gets raw weight 1 whatever its strength, which also keeps the
  // division below away from zero.
  if (std::fabs(diff[0]) + std::fabs(diff[1]) + std::fabs(diff[2]) == 0.0f) return 1.0f;
  float e = std::sqrt(diff[0] * diff[0] + diff[1] * diff[1] + diff[2] * diff[2]);
  // Each falloff step squares e: with falloff 1, a distance of 2 gives e = 4 and a weight of
  // sqrt(strength / 4).
  for (int n = 0; n < falloff; n++) e *= e;
  float w = std::sqrt(b.strength / e);
  return b.scaleStrength ? w * b.restLength : w;
}

}  // namespace

void bindBones(SceneObject* object) {
  for (int i = 0; i < object->boneCount; i++) restMatrices(object->bones[i]);
  const Mesh* mesh = object->mesh;
  object->boneWeights = sceneAllocArray<float*>(mesh->pointCount);
  for (int p = 0; p < mesh->pointCount; p++) {
    float* w = object->boneWeights[p] = sceneAllocArray<float>(object->boneCount);
    float sum = 0.0f;
    for (int i = 0; i < object->boneCount; i++) sum += w[i] = boneWeight(object->bones[i], mesh->points[p].position, object->boneFalloff);
    // A point that no bone reaches (every strength 0) keeps weights of 0.
    if (sum != 0.0f)
      for (int i = 0; i < object->boneCount; i++) w[i] /= sum;
  }
}
