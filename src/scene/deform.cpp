#include "scene/deform.h"

#include <cmath>
#include <cstdint>

#include "core/approx.h"
#include "core/engine_tables.h"
#include "scene/animation.h"

namespace {

constexpr double TWO_PI = 2.0 * 3.14159265358979323846;

// An object whose morph target can be stepped to: the target exists and has a mesh of the
// same point count (the loader checks each morphing object against its own target; a chain can
// reach objects that were never checked).
const SceneObject* morphTargetOf(const Scene* scene, const SceneObject* object, int pointCount) {
  int t = object->morphTarget;
  if (t < 0 || t >= scene->objectCount) return nullptr;
  const SceneObject* target = &scene->objects[t];
  if (!target->mesh || target->mesh->pointCount != pointCount) return nullptr;
  return target;
}

// The object steps links along the chain of morph targets, stopping early at one without a
// target. Walks longer than the object array are inside a loop of the chain: whole turns of
// the loop are skipped.
const SceneObject* walkChain(const Scene* scene, const SceneObject* object, int64_t steps, int pointCount) {
  const SceneObject* at = object;
  for (int64_t done = 0; done < steps; done++) {
    const SceneObject* next = morphTargetOf(scene, at, pointCount);
    if (!next) break;
    at = next;
    if (done + 1 == scene->objectCount && done + 1 < steps) {
      int64_t loop = 1;
      for (const SceneObject* p = morphTargetOf(scene, at, pointCount); p != at; p = morphTargetOf(scene, p, pointCount))
        loop++;
      steps = done + 1 + (steps - done - 1) % loop;
    }
  }
  return at;
}

// out = start + (end - start) x v per coordinate; normals cleared.
void blendPoints(MeshPoint* out, const MeshPoint* start, const MeshPoint* end, int count, float v) {
  for (int i = 0; i < count; i++) {
    for (int a = 0; a < 3; a++) {
      float s = start[i].position[a];
      out[i].position[a] = s + (end[i].position[a] - s) * v;
      out[i].normal[a] = 0.0f;
    }
  }
}

void morphStage(const Scene* scene, SceneObject* object, double time, const Mesh* source) {
  int count = object->morphMesh->pointCount;
  float v;
  evalEnvelope(&object->morphEnvelope, &v, time, 1);
  if (object->morphOption == 0) {
    const SceneObject* target = morphTargetOf(scene, object, count);
    blendPoints(object->morphMesh->points, source->points, target ? target->mesh->points : source->points, count, v);
    return;
  }
  float n = std::floor(v);
  int64_t steps = n > 0.0f ? (n < 1e18f ? static_cast<int64_t>(n) : static_cast<int64_t>(1e18)) : 0;
  const SceneObject* at = walkChain(scene, object, steps, count);
  const Mesh* start = at == object ? source : at->mesh;
  const SceneObject* next = morphTargetOf(scene, at, count);
  const Mesh* end = next ? next->mesh : start;
  blendPoints(object->morphMesh->points, start->points, end->points, count, v - n);
}

// Each point is the weighted sum of its images under the bones' deform matrices; bones of
// weight 0 or less are skipped.
void boneStage(SceneObject* object, const Mesh* source) {
  MeshPoint* out = object->boneMesh->points;
  const Bone* bones = object->bones;
  int boneCount = object->boneCount;
  for (int i = 0; i < object->boneMesh->pointCount; i++) {
    const float* p = source->points[i].position;
    const float* w = object->boneWeights[i];
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int b = 0; b < boneCount; b++) {
      if (!(w[b] > 0.0f)) continue;
      const float* m = bones[b].deformMatrix;
      for (int r = 0; r < 3; r++) sum[r] += w[b] * (m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3]);
    }
    for (int a = 0; a < 3; a++) {
      out[i].position[a] = sum[a];
      out[i].normal[a] = 0.0f;
    }
  }
}

// Single ripple: each point moves along its unit direction from the centre by
// a x sin((r - d) x 2pi / wavelength).
void singleRipple(const SceneObject* object, const MeshPoint* source, MeshPoint* out, int count, double a, double d,
                  double wavelength) {
  const float* table = object->radialTable;
  for (int i = 0; i < count; i++) {
    const float* entry = table + 4 * i;
    float s = static_cast<float>(a * std::sin((entry[3] - d) * TWO_PI / wavelength));
    for (int c = 0; c < 3; c++) {
      out[i].position[c] = source[i].position[c] + entry[c] * s;
      out[i].normal[c] = 0.0f;
    }
  }
}

// Three interfering ripples from centres slightly apart: for each offset point q the point
// moves by q x a x cos-table((|q| - d) x 32768 / wavelength) / |q|, |q| by the fast square root.
void tripleRipple(const SceneObject* object, const MeshPoint* source, MeshPoint* out, int count, double a, double d,
                  double wavelength) {
  static const float OFFSETS[3][3] = {{0.05f, 0.9f, 0.55f}, {-0.1f, -0.85f, -1.45f}, {-0.62f, -0.1f, 0.95f}};
  const float* centre = object->displaceCentre;
  for (int i = 0; i < count; i++) {
    const float* p = source[i].position;
    float q[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    float result[3] = {p[0], p[1], p[2]};
    for (const float* offset : OFFSETS) {
      for (int c = 0; c < 3; c++) q[c] += offset[c];
      float r = approxSqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
      float w = static_cast<float>(a * sineTable[sineIndex((r - d) * 32768.0 / wavelength + 16384.0)]);
      if (r != 0.0f) w /= r;
      for (int c = 0; c < 3; c++) result[c] += q[c] * w;
    }
    for (int c = 0; c < 3; c++) {
      out[i].position[c] = result[c];
      out[i].normal[c] = 0.0f;
    }
  }
}

void displaceStage(SceneObject* object, double time, const Mesh* source) {
  Mesh* mesh = object->displaceMesh;
  float a;
  evalEnvelope(&object->displaceEnvelope, &a, time, 1);
  double wavelength = object->displaceB[1];
  double d = object->displaceB[0] * time;
  // A wavelength of 0 describes no wave: the points stay where they are.
  if (wavelength == 0.0) a = 0.0f;
  if (wavelength == 0.0) wavelength = 1.0;
  if (object->displaceAxis >= 2)
    tripleRipple(object, source->points, mesh->points, mesh->pointCount, a, d, wavelength);
  else
    singleRipple(object, source->points, mesh->points, mesh->pointCount, a, d, wavelength);
}

// The visibility flags of the object in the current slice, or null when there are none to
// consult (no tables, or the object was not listed).
const uint8_t* visibilityFlags(const Scene* scene, const SceneObject* object) {
  if (!scene->visibility || scene->visibilityCount <= 0) return nullptr;
  int slice = scene->visibilityFrame;
  if (slice < 0) slice = 0;
  if (slice >= scene->visibilityCount) slice = scene->visibilityCount - 1;
  if (object->index < 0 || object->index >= scene->objectCount || !scene->visibility[slice]) return nullptr;
  return scene->visibility[slice][object->index].polygonFlags;
}

// Face normals (p2 - p0) x (p0 - p1), normalised unless of length 0; plane distances of the
// potentially visible polygons; point normals as the normalised sums of their faces' normals.
void recomputeNormals(const Scene* scene, const SceneObject* object, Mesh* mesh) {
  const uint8_t* flags = visibilityFlags(scene, object);
  MeshPoint* points = mesh->points;
  for (int i = 0; i < mesh->polygonCount; i++) {
    Polygon& poly = mesh->polygons[i];
    if (poly.vertexCount < 3) continue;
    const float* p0 = points[poly.vertices[0].pointIndex].position;
    const float* p1 = points[poly.vertices[1].pointIndex].position;
    const float* p2 = points[poly.vertices[2].pointIndex].position;
    float e[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float f[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    float n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length != 0.0f)
      for (int c = 0; c < 3; c++) n[c] /= length;
    for (int c = 0; c < 3; c++) poly.normal[c] = n[c];
    if (!flags || flags[i]) poly.planeDistance = n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2];
    for (int k = 0; k < poly.vertexCount; k++) {
      float* pn = points[poly.vertices[k].pointIndex].normal;
      for (int c = 0; c < 3; c++) pn[c] += n[c];
    }
  }
  for (int i = 0; i < mesh->pointCount; i++) {
    float* n = points[i].normal;
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length != 0.0f)
      for (int c = 0; c < 3; c++) n[c] /= length;
  }
}

}  // namespace

Mesh* deformObject(Scene* scene, SceneObject* object, double time) {
  const Mesh* source = object->mesh;
  Mesh* result = nullptr;
  if (!source) return nullptr;
  if (object->morphActive && object->morphMesh) {
    morphStage(scene, object, time, source);
    source = result = object->morphMesh;
  }
  if (object->boneCount > 0 && object->boneMesh && object->boneWeights) {
    boneStage(object, source);
    source = result = object->boneMesh;
  }
  if (object->radialDisplace && object->displaceMesh && object->radialTable) {
    displaceStage(object, time, source);
    result = object->displaceMesh;
  }
  if (!result) return object->mesh;
  recomputeNormals(scene, object, result);
  return result;
}
