/*
 * Runs the vertex stage for one mesh: a transform variant writes each point's camera-space
 * position, clip code and, where that code allows, its screen position into
 * renderContext.vertexTable at the point's own index, and transformTwoViews also fills the
 * projector-space fields and bits. enableLights then moves the scene's lights into the current
 * object's space and decides which reach its mesh; lightPoints reads those results to write
 * litColour and highlight-map coordinates. So enableLights must run for the same object before
 * lightPoints, and renderContext.highlightBasis must already hold the frame's basis when
 * enableLights meets the environment light.
 */
#include "render/transform.h"

#include <cmath>
#include <cstddef>

#include "core/approx.h"
#include "render/render_context.h"

namespace {

// Writes three consecutive floats, so callers pass &v.camX or &v.projX and rely on the x, y, z
// fields sitting next to each other in the vertex record.
inline void applyMatrix(const float* m, float x, float y, float z, float out[3]) {
  out[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
  out[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
  out[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
}

// Example: halfWidth 160, camX 0.5, camZ 2 gives invZ 0.5 and screenX 160 + 0.25 * 160 = 200; camZ
// must not be 0, which the callers ensure by projecting only points with no camera clip bits,
// except transformInside.
inline void project(TransformedVertex& v) {
  const RenderContext& rc = renderContext;
  float invZ = 1.0f / v.camZ;
  v.invZ = invZ;
  v.screenX = rc.halfWidth + (v.camX * invZ) * rc.halfWidth;
  v.screenY = rc.halfHeight + (v.camY * invZ) * rc.halfHeight;
}

inline float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Normalises v in place unless its length is 0.
void normaliseNonZero(float v[3]) {
  float len = std::sqrt(dot3(v, v));
  if (len != 0.0f) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
  }
}

void cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

// Example: (x 3, y -1, z 2) fails only x > z, giving CLIP_RIGHT (4); a point with z below 1/256
// gets CLIP_NEAR plus whichever side tests its x and y fail against that small z.
int32_t clipCodeOf(float x, float y, float z) {
  int32_t code = 0;
  if (z < kNearZ) code |= CLIP_NEAR;
  if (x < -z) code |= CLIP_LEFT;
  if (x > z) code |= CLIP_RIGHT;
  if (y < -z) code |= CLIP_TOP;
  if (y > z) code |= CLIP_BOTTOM;
  return code;
}


namespace {

// Points past the vertex table's capacity are never transformed or lit, which keeps every index
// below kMaxMeshPoints.
inline int pointLimit(const Mesh* mesh) { return mesh->pointCount < kMaxMeshPoints ? mesh->pointCount : kMaxMeshPoints; }

}  // namespace

// Sets every visible point's clip code to 0 and projects it without any test, so it is only
// correct for objects already known to lie wholly inside the view.
void transformInside(const Mesh* mesh, const float* toCamera) {
  RenderContext& rc = renderContext;
  const MeshPoint* points = mesh->points;
  int count = pointLimit(mesh), transformed = 0;
  for (int i = 0; i < count; i++) {
    if (!rc.pointVisible[i]) continue;
    TransformedVertex& v = rc.vertexTable[i];
    const float* p = points[i].position;
    applyMatrix(toCamera, p[0], p[1], p[2], &v.camX);
    project(v);
    v.clipCode = 0;
    transformed++;
  }
  rc.counters.pointsTransformed += transformed;
}

// Screen fields are written only for clip code 0; clipped points keep stale screen values, which
// readers skip by checking the code first.
void transformClassify(const Mesh* mesh, const float* toCamera) {
  RenderContext& rc = renderContext;
  const MeshPoint* points = mesh->points;
  int count = pointLimit(mesh), transformed = 0;
  for (int i = 0; i < count; i++) {
    if (!rc.pointVisible[i]) continue;
    TransformedVertex& v = rc.vertexTable[i];
    const float* p = points[i].position;
    applyMatrix(toCamera, p[0], p[1], p[2], &v.camX);
    v.clipCode = clipCodeOf(v.camX, v.camY, v.camZ);
    if (v.clipCode == 0) project(v);
    transformed++;
  }
  rc.counters.pointsTransformed += transformed;
}

// An object hands its cameraMatrix as views: the projector's matrix, read from views + 12, must
// follow it in the record with nothing between.
static_assert(offsetof(SceneObject, projectorMatrix) ==
                  offsetof(SceneObject, cameraMatrix) + sizeof(SceneObject::cameraMatrix),
              "SceneObject keeps projectorMatrix right after cameraMatrix");

// Every point gets its projector position and bits, visible or not, so the counter adds the full
// count; invisible points get all five camera bits so nothing treats them as on screen.
void transformTwoViews(const Mesh* mesh, const float* views) {
  RenderContext& rc = renderContext;
  const MeshPoint* points = mesh->points;
  int count = pointLimit(mesh);
  for (int i = 0; i < count; i++) {
    TransformedVertex& v = rc.vertexTable[i];
    const float* p = points[i].position;
    applyMatrix(views + 12, p[0], p[1], p[2], &v.projX);
    // Example: a point behind the projector's near plane gets CLIP_NEAR shifted to 256.
    int32_t code = clipCodeOf(v.projX, v.projY, v.projZ) << CLIP_PROJECTOR_SHIFT;
    if (rc.pointVisible[i]) {
      applyMatrix(views, p[0], p[1], p[2], &v.camX);
      int32_t camera = clipCodeOf(v.camX, v.camY, v.camZ);
      code |= camera;
      if (camera == 0) project(v);
    } else {
      code |= CLIP_CAMERA;
    }
    v.clipCode = code;
  }
  rc.counters.pointsTransformed += count;
}

bool isDeformed(const SceneObject* object) {
  return object->boneCount != 0 || object->morphActive != 0 || object->radialDisplace != 0;
}

void enableLights(const Scene* scene, const SceneObject* object, const Mesh* mesh) {
  RenderContext& rc = renderContext;
  int count = scene->lightCount < kMaxLights ? scene->lightCount : kMaxLights;
  const float* inv = object->inverseMatrix;
  bool deformed = isDeformed(object);
  for (int i = 0; i < count; i++) {
    const Light& light = scene->lights[i];
    // Cleared first so that a light skipped below stays off for this object.
    rc.lightEnabled[i] = 0;
    if ((light.type != 0 && light.type != 1) || light.lightOptionA || light.intensityValue == 0.0f) continue;
    ObjectLight& ol = rc.objectLights[i];
    const float* d = light.worldDirection;
    // Directions use only the 3x3 part of the inverse; positions also take its translation,
    // putting both in the mesh's own space.
    ol.direction[0] = inv[0] * d[0] + inv[1] * d[1] + inv[2] * d[2];
    ol.direction[1] = inv[4] * d[0] + inv[5] * d[1] + inv[6] * d[2];
    ol.direction[2] = inv[8] * d[0] + inv[9] * d[1] + inv[10] * d[2];
    applyMatrix(inv, light.worldPosition[0], light.worldPosition[1], light.worldPosition[2], ol.position);
    if (i == rc.environmentLight) {
      // 3x3 part of (highlight basis * object world matrix).
      const float* h = rc.highlightBasis;
      const float* w = object->worldMatrix;
      for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
          rc.objectHighlight[r * 3 + c] = h[r * 4] * w[c] + h[r * 4 + 1] * w[4 + c] + h[r * 4 + 2] * w[8 + c];
    }
    if (!light.hasFalloff) {
      rc.lightEnabled[i] = 1;
      continue;
    }
    float range = light.falloffRange;
    // Motion value 6 is the object's first scale channel, so a light reaches zero at a distance of
    // range divided by that scale in object units.
    ol.falloff = object->motionValues[6] * light.intensityValue / range;
    // A deformed mesh's box is not trusted, so the light stays on without the box test.
    if (deformed) {
      rc.lightEnabled[i] = 1;
      continue;
    }
    const float* p = ol.position;
    // A cube of half-size range around the light against the mesh box; example: light x 10, range
    // 3, boxMax x 6 gives 7 > 6, so the light is off.
    bool overlaps = p[0] + range >= mesh->boxMin[0] && p[1] + range >= mesh->boxMin[1] &&
                    p[2] + range >= mesh->boxMin[2] && p[0] - range <= mesh->boxMax[0] &&
                    p[1] - range <= mesh->boxMax[1] && p[2] - range <= mesh->boxMax[2];
    rc.lightEnabled[i] = overlaps ? 1 : 0;
  }
}

// Both atan2 results scale to 0..255; example: n = (0, 0, 1) gives 127.5, 127.5, and azimuth ±pi
// is the seam where envV jumps between 0 and 255.
void highlightCoordinates(const float n[3], float& envU, float& envV) {
  const float kElevation = float(255.0 / M_PI);
  const float kAzimuth = float(127.5 / M_PI);
  envU = 127.5f + kElevation * std::atan2(n[1], std::sqrt(n[0] * n[0] + n[2] * n[2]));
  envV = 127.5f + kAzimuth * std::atan2(n[0], n[2]);
}

void lightPoints(const Scene* scene, const SceneObject* object, const Mesh* mesh) {
  (void)object;
  RenderContext& rc = renderContext;
  int count = scene->lightCount < kMaxLights ? scene->lightCount : kMaxLights;
  bool highlight = (mesh->surfaceFlags & SF_HIGHLIGHT) && rc.environmentLight >= 0;
  const MeshPoint* points = mesh->points;
  int pointCount = pointLimit(mesh), evaluations = 0;
  for (int i = 0; i < pointCount; i++) {
    if (!rc.pointVisible[i]) continue;
    TransformedVertex& v = rc.vertexTable[i];
    const float* position = points[i].position;
    const float* normal = points[i].normal;
    float colour[3] = {scene->ambient[0], scene->ambient[1], scene->ambient[2]};
    for (int l = 0; l < count; l++) {
      if (!rc.lightEnabled[l]) continue;
      const Light& light = scene->lights[l];
      const ObjectLight& ol = rc.objectLights[l];
      float intensity;
      if (light.type == 0) {
        float facing = -dot3(normal, ol.direction);
        intensity = light.intensityValue * (facing > 0.0f ? facing : 0.0f);
      } else {
        float toLight[3] = {ol.position[0] - position[0], ol.position[1] - position[1], ol.position[2] - position[2]};
        float d2 = dot3(toLight, toLight);
        float i0 = light.intensityValue;
        // Linear falloff: intensity 1, range 10, scale 1, distance 4 gives a = 0.4 and i0 = 0.6;
        // at distance 10 or more i0 is 0.
        if (light.hasFalloff) {
          float a = approxSqrt(d2) * ol.falloff;
          i0 = light.intensityValue - (a < light.intensityValue ? a : light.intensityValue);
        }
        // Cosine between normal and light direction, cut to 0 for points facing away.
        float k = dot3(normal, toLight) * approxInvSqrt(d2);
        intensity = i0 * (k > 0.0f ? k : 0.0f);
      }
      colour[0] += intensity * light.colour[0];
      colour[1] += intensity * light.colour[1];
      colour[2] += intensity * light.colour[2];
      evaluations++;
    }
    // Each channel is raised to at least 2.0 after all lights are added.
    for (int c = 0; c < 3; c++) v.litColour[c] = colour[c] < 2.0f ? 2.0f : colour[c];
    if (highlight) {
      const float* b = rc.objectHighlight;
      float n[3] = {dot3(b, normal), dot3(b + 3, normal), dot3(b + 6, normal)};
      highlightCoordinates(n, v.envU, v.envV);
    }
  }
  rc.counters.lightEvaluations += evaluations;
}

// Rows t, s, h: a normal along h maps to (0, 0, 1) and so to the highlight map's centre, 127.5,
// 127.5.
void buildHighlightBasis(const float lightDirection[3], const float* cameraView, float* basis) {
  const float* cam = cameraView;
  float right[3] = {cam[0], cam[1], cam[2]};
  float forward[3] = {cam[8], cam[9], cam[10]};
  float h[3] = {-(lightDirection[0] + forward[0]), -(lightDirection[1] + forward[1]),
                -(lightDirection[2] + forward[2])};
  normaliseNonZero(h);
  float s[3];
  cross(h, right, s);
  normaliseNonZero(s);
  // s is a unit vector perpendicular to unit h, so their cross product is already unit length and
  // needs no normalising.
  float t[3];
  cross(h, s, t);
  const float* rows[3] = {t, s, h};
  for (int r = 0; r < 3; r++) {
    basis[r * 4] = rows[r][0];
    basis[r * 4 + 1] = rows[r][1];
    basis[r * 4 + 2] = rows[r][2];
    basis[r * 4 + 3] = 0.0f;
  }
}
