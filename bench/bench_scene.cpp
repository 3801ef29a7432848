// Frame time of one textured object of several thousand faces drawn through the whole object
// path: back-face test, vertex transform with clip codes, lighting, the clipping face walker
// and the fillers selected for its surface. A torus turns in front of the camera, partly
// leaving the view so that clipping runs too.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/render_context.h"
#include "render/select_fillers.h"
#include "render/transform.h"
#include "render/walk_faces.h"
#include "scene/scene.h"

namespace {

struct TorusScene {
  // 96 x 32 = 3072 points; each grid cell makes two triangles, giving 6144 faces.
  static constexpr int kRing = 96, kTube = 32;  // 6144 faces, 3072 points
  std::vector<MeshPoint> points;
  std::vector<Polygon> polygons;
  std::vector<PolygonVertex> corners;
  std::vector<uint8_t> texels = std::vector<uint8_t>(65536);
  std::vector<uint16_t> palette = std::vector<uint16_t>(1024);
  Texture texture{};
  Surface surface{};
  Mesh mesh{};
  Light light{};
  Scene scene{};
  SceneObject object{};

  TorusScene() {
    for (int i = 0; i < kRing; i++)
      for (int j = 0; j < kTube; j++) {
        float a = 6.2831853f * i / kRing, b = 6.2831853f * j / kTube;
        float nx = std::cos(a) * std::cos(b), ny = std::sin(b), nz = std::sin(a) * std::cos(b);
        // a goes round the ring and b round the tube: the ring has radius 2 and the tube 0.7, and
        // (nx, ny, nz) is the unit direction from the tube's centre line.
        float x = std::cos(a) * 2.0f + nx * 0.7f, y = ny * 0.7f, z = std::sin(a) * 2.0f + nz * 0.7f;
        points.push_back({{x, y, z}, {nx, ny, nz}});
      }
    for (int i = 0; i < kRing; i++)
      for (int j = 0; j < kTube; j++) {
        // The modulo wraps the last ring and tube step back to index 0, closing the surface.
        int p00 = i * kTube + j, p10 = ((i + 1) % kRing) * kTube + j, p01 = i * kTube + (j + 1) % kTube,
            p11 = ((i + 1) % kRing) * kTube + (j + 1) % kTube;
        int tri[2][3] = {{p00, p10, p11}, {p00, p11, p01}};
        for (auto& t : tri)
          for (int k = 0; k < 3; k++) {
            int p = t[k];
            // Texture coordinates are 8 times the ring and tube indices: ring 0..95 gives 0..760
            // and tube 0..31 gives 0..248.
            corners.push_back({p, float(p / kTube) * 8.0f, float(p % kTube) * 8.0f, {1, 1, 1}});
          }
      }
    for (size_t f = 0; f < corners.size() / 3; f++) {
      Polygon p{};
      // Points into corners, which is complete and no longer grows, so the pointers stay valid.
      p.vertices = &corners[f * 3];
      p.vertexCount = 3;
      p.surface = &surface;
      p.frontChild = p.backChild = -1;
      const float* a = points[size_t(p.vertices[0].pointIndex)].position;
      const float* b = points[size_t(p.vertices[1].pointIndex)].position;
      const float* c = points[size_t(p.vertices[2].pointIndex)].position;
      float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      // Normal from (b - a) x (c - a), normalised; planeDistance is n·a, so a point p lies on the
      // front side when n·p >= planeDistance.
      float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (int k = 0; k < 3; k++) p.normal[k] = n[k] / len;
      p.planeDistance = p.normal[0] * a[0] + p.normal[1] * a[1] + p.normal[2] * a[2];
      polygons.push_back(p);
    }
    for (int i = 0; i < 65536; i++) texels[i] = uint8_t((i ^ (i >> 8)) * 13);
    // Entries whose two low index bits are both set are 0; the others are (i*7) & 510, always
    // even.
    for (int i = 0; i < 1024; i++) palette[i] = (i & 3) == 3 ? 0 : uint16_t((i * 7) & 510);
    texture.width = texture.height = 256;
    texture.pixels = texels.data();
    surface.colourTexture = &texture;
    surface.flags = SF_TEXTURED;
    surface.diffuse = 1.0f;
    surface.red = surface.green = surface.blue = 1.0f;
    surface.opacity = 256.0f;
    selectSurfaceFillers(&surface);
    texture.palette = reinterpret_cast<uint8_t*>(palette.data());  // widened form for drawing
    mesh.pointCount = int32_t(points.size());
    mesh.points = points.data();
    mesh.polygonCount = int32_t(polygons.size());
    mesh.polygons = polygons.data();
    mesh.surfaceFlags = SF_TEXTURED;
    for (int k = 0; k < 3; k++) {
      // ±3 on every axis covers the torus, which reaches 2.7 from the centre in x and z and 0.7 in
      // y.
      mesh.boxMin[k] = -3;
      mesh.boxMax[k] = 3;
    }
    light.type = 0;
    light.intensityValue = 1.0f;
    light.colour[0] = light.colour[1] = light.colour[2] = 180.0f;
    light.worldDirection[0] = 0.3f;
    light.worldDirection[1] = -0.5f;
    light.worldDirection[2] = 0.8f;
    scene.lights = &light;
    scene.lightCount = 1;
    scene.ambient[0] = scene.ambient[1] = scene.ambient[2] = 40.0f;
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::memcpy(object.worldMatrix, identity, sizeof identity);
    std::memcpy(object.inverseMatrix, identity, sizeof identity);
    object.motionValues[6] = 1.0f;
  }

  // One frame at angle a: object-to-camera matrix with the 4:3 view scaling, back faces off.
  void frame(float a) {
    RenderContext& rc = renderContext;
    float c = std::cos(a), s = std::sin(a);
    // Rows of a 3x4 matrix: x scaled by 0.75, y negated, and a translation of (0.8, 0, 4.5) that
    // pushes the torus off-centre so part of it leaves the view.
    float m[12] = {0.75f * c, 0.0f, 0.75f * s, 0.8f, 0.0f, -1.0f, 0.0f, 0.0f, -s, 0.0f, c, 4.5f};
    // Camera position in object space: the inverse of the rotation applied to -translation.
    float t[3] = {-m[3] / 0.75f, 0.0f, -m[11]};
    float eye[3] = {c * t[0] - s * t[2], t[1], s * t[0] + c * t[2]};
    // Clears every point, then marks each point used by at least one front face; faceVisible holds
    // the per-face result.
    std::memset(rc.pointVisible, 0, size_t(mesh.pointCount));
    for (int f = 0; f < mesh.polygonCount; f++) {
      const Polygon& p = polygons[size_t(f)];
      // Front when the camera position lies on or in front of the face's plane.
      bool front = eye[0] * p.normal[0] + eye[1] * p.normal[1] + eye[2] * p.normal[2] >= p.planeDistance;
      rc.faceVisible[f] = front;
      if (front)
        for (int k = 0; k < 3; k++) rc.pointVisible[p.vertices[k].pointIndex] = 1;
    }
    // The per-frame order: lights are enabled for the object, then points are transformed and
    // classified with m, lit, and the faces walked with clipping.
    enableLights(&scene, &object, &mesh);
    transformClassify(&mesh, m);
    lightPoints(&scene, &object, &mesh);
    walkFacesClipped(&mesh, 0.0f);
  }
};

void sceneFrame(benchmark::State& state) {
  int width = int(state.range(0)), height = int(state.range(1));
  rendererStart(width, height);
  // Static, so the torus is built once and shared by both sizes.
  static TorusScene torus;
  std::vector<uint32_t> colour(size_t(width) * height);
  int parity = 0;
  float angle = 0.0f;
  for (auto _ : state) {
    // The parity flips each frame and goes to setRenderTarget with the shared main depth buffer;
    // the colour target is zeroed each frame.
    parity ^= 1;
    setRenderTarget(colour.data(), renderContext.mainDepth, width, height, parity);
    std::memset(colour.data(), 0, colour.size() * 4);
    torus.frame(angle);
    angle += 0.01f;
    benchmark::ClobberMemory();
  }
  // Always 6144 for this mesh.
  state.counters["faces"] = double(torus.mesh.polygonCount);
  rendererStop();
}

BENCHMARK(sceneFrame)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
