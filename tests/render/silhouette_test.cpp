// Silhouettes in the projector map: coverage by the fill rule, and the depth variant's nearest
// caster with both parities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/fill_local.h"
#include "render/render_context.h"
#include "render/shadow_maps.h"
#include "render_test_util.h"

namespace {

// Keeps the renderer started at 64 x 48 for one test's scope. The projector map is read as rows of
// 256 entries, and kMapPixels entries make the whole map.
struct MapRun {
  MapRun() { rendererStart(64, 48); }
  ~MapRun() { rendererStop(); }
  static void fill(uint32_t value) {
    for (int i = 0; i < kMapPixels; i++) renderContext.projectorMap[i] = value;
  }
  static int black() {
    int n = 0;
    for (int i = 0; i < kMapPixels; i++) n += renderContext.projectorMap[i] == 0;
    return n;
  }
};

// Places a corner in the projector map: texU and texV are the map position, projZ the depth, and
// every other field is zero.
TransformedVertex mapCorner(float x, float y, float z) {
  TransformedVertex v;
  std::memset(&v, 0, sizeof v);
  v.texU = x;
  v.texV = y;
  v.projZ = z;
  return v;
}

TEST(Silhouette, CoversPixelsByTheCeilRule) {
  MapRun run;
  MapRun::fill(0xFFFFFF);
  // Square 10.5 .. 20.5 in both axes as two triangles: pixels 11..20 of rows 11..20.
  TransformedVertex a = mapCorner(10.5f, 10.5f, 2), b = mapCorner(20.5f, 10.5f, 2), c = mapCorner(20.5f, 20.5f, 2),
                    d = mapCorner(10.5f, 20.5f, 2);
  fillSilhouette(nullptr, &a, &b, &c);
  fillSilhouette(nullptr, &a, &c, &d);
  // The covered rows and columns run 11 to 20, so 10 x 10 = 100 pixels turn black. Row 10 and
  // column 21 are just outside the square and stay white.
  EXPECT_EQ(MapRun::black(), 100);
  EXPECT_EQ(renderContext.projectorMap[11 * 256 + 11], 0u);
  EXPECT_EQ(renderContext.projectorMap[20 * 256 + 20], 0u);
  EXPECT_EQ(renderContext.projectorMap[10 * 256 + 11], 0xFFFFFFu);
  EXPECT_EQ(renderContext.projectorMap[11 * 256 + 21], 0xFFFFFFu);
}

TEST(Silhouette, FullMapEdgesStayInside) {
  MapRun run;
  MapRun::fill(0xFFFFFF);
  // Corners at 0 and 255.75 span every pixel of the 256-wide map, so the two triangles must black
  // out all of it without writing past it.
  TransformedVertex a = mapCorner(0, 0, 2), b = mapCorner(255.75f, 0, 2), c = mapCorner(255.75f, 255.75f, 2),
                    d = mapCorner(0, 255.75f, 2);
  fillSilhouette(nullptr, &a, &b, &c);
  fillSilhouette(nullptr, &a, &c, &d);
  EXPECT_EQ(MapRun::black(), kMapPixels);
  EXPECT_EQ(renderContext.projectorMap[kMapPixels], 0u);  // the spare row is untouched
}

TEST(Silhouette, DepthVariantKeepsTheNearestCaster) {
  for (int parity = 0; parity < 2; parity++) {
    SCOPED_TRACE(parity);
    MapRun run;
    // The parity ends up in bit 31 of each stored depth stamp, and the lower 31 bits hold the
    // depth value.
    renderContext.projectorDepthParity = parity;
    MapRun::fill(0xFFFFFF);
    TransformedVertex a = mapCorner(0, 0, 2), b = mapCorner(40, 0, 2), c = mapCorner(0, 40, 2);
    fillSilhouetteDepth(nullptr, &a, &b, &c);
    uint32_t near = renderContext.projectorDepth[5 * 256 + 5];
    EXPECT_EQ(near & 0x7FFFFFFFu, 1u << 21);  // ceil(1/2 * 2^22)
    EXPECT_EQ(near >> 31, uint32_t(parity));
    // A farther caster leaves the map and the depth alone where the nearer one was.
    MapRun::fill(0xFFFFFF);
    // Depth 8 gives a smaller stamp than depth 2, so this caster loses at every pixel the first
    // triangle covered.
    TransformedVertex e = mapCorner(0, 0, 8), f = mapCorner(40, 0, 8), g = mapCorner(0, 40, 8);
    fillSilhouetteDepth(nullptr, &e, &f, &g);
    EXPECT_EQ(MapRun::black(), 0);
    EXPECT_EQ(renderContext.projectorDepth[5 * 256 + 5], near);
    // A nearer one wins.
    TransformedVertex h = mapCorner(0, 0, 1), i = mapCorner(40, 0, 1), j = mapCorner(0, 40, 1);
    fillSilhouetteDepth(nullptr, &h, &i, &j);
    EXPECT_GT(MapRun::black(), 700);
    // Worked number: at depth 1 the stamp is 1/1 * 2^22 = 1 << 22, twice the stamp of depth 2.
    EXPECT_EQ(renderContext.projectorDepth[5 * 256 + 5] & 0x7FFFFFFFu, 1u << 22);
  }
}

// A shadow covers what its caster draws: on random triangles of the map the silhouette blackens
// exactly the pixels that the Gouraud filler draws at the same positions, and the depth variant
// stores the filler's depth stamps there.
TEST(Silhouette, CoversExactlyThePixelsAFillerDraws) {
  MapRun run;
  // The filler draws into a kMapSide square so that its pixel indices match the map's, and rounds
  // up the same way a real render does.
  TestTarget drawn(kMapSide, kMapSide, 0);  // the filler's target; rounds up like every render
  FillSurface surface{};
  surface.colour[0] = surface.colour[1] = surface.colour[2] = 1.0f;
  TestRng rng(17);
  int mismatched = 0, covered = 0;
  for (int t = 0; t < 1500; t++) {
    TransformedVertex v[3];
    // About 30% of triangles are 4 wide, 35% are 40 wide and 35% are 256 wide, because the second
    // chance only applies to the remaining 70%.
    float size = rng.chance(30) ? 4.0f : rng.chance(50) ? 40.0f : 256.0f;
    // Grid values are exact multiples of 1/4096, so both routines see identical coordinates
    // whatever the rounding mode.
    float cx = rng.grid(0, 255.75f), cy = rng.grid(0, 255.75f);
    for (TransformedVertex& p : v) {
      float x = std::clamp(cx + rng.grid(-size / 2, size / 2), 0.0f, 255.75f);
      float y = std::clamp(cy + rng.grid(-size / 2, size / 2), 0.0f, 255.75f);
      p = mapCorner(x, y, rng.grid(1, 20));
      // The screen position copies the map position, so the filler rasterises the same triangle
      // the silhouette does.
      p.screenX = x;
      p.screenY = y;
      p.invZ = 1.0f / p.projZ;
      p.shadeColour[0] = p.shadeColour[1] = p.shadeColour[2] = 250.0f;
    }
    std::fill(drawn.colour.begin(), drawn.colour.end(), 0u);
    std::fill(drawn.depth.begin(), drawn.depth.end(), 0u);
    fillGouraudSimd(surface, &v[0], &v[1], &v[2]);
    MapRun::fill(0xFFFFFF);
    // The depth map is zeroed and parity set to 0 to match the filler's zeroed depth buffer, so
    // the stamps can be compared directly.
    std::fill(renderContext.projectorDepth, renderContext.projectorDepth + kMapPixels, 0u);
    renderContext.projectorDepthParity = 0;
    fillSilhouetteDepth(nullptr, &v[0], &v[1], &v[2]);
    // The depth variant's coverage is copied now because the plain silhouette call refills the
    // same map.
    std::vector<uint32_t> depthMap(renderContext.projectorMap, renderContext.projectorMap + kMapPixels);
    MapRun::fill(0xFFFFFF);
    fillSilhouette(nullptr, &v[0], &v[1], &v[2]);
    bool same = true;
    for (int i = 0; i < kMapPixels; i++) {
      bool filled = drawn.colour[i] != 0;
      covered += filled;
      // A pixel matches only if the filler drew it exactly when both silhouette variants blackened
      // it, and the stored depths agree as well.
      same &= filled == (renderContext.projectorMap[i] == 0) && filled == (depthMap[i] == 0);
      same &= renderContext.projectorDepth[i] == drawn.depth[i];
    }
    // Only the first five differing triangles are printed, to keep the failure output short.
    if (!same && mismatched++ < 5) ADD_FAILURE() << "triangle " << t << ": (" << v[0].texU << ", " << v[0].texV
                                                 << ") (" << v[1].texU << ", " << v[1].texV << ") (" << v[2].texU
                                                 << ", " << v[2].texV << ")";
  }
  EXPECT_EQ(mismatched, 0);
  // Requires real coverage, so the comparison cannot pass on triangles that draw nothing.
  EXPECT_GT(covered, 100000);
}

}  // namespace

namespace {

// One triangle whose corners are points 0, 1 and 2, so castShadow reads them from
// renderContext.vertexTable.
struct ShadowMesh {
  PolygonVertex vertices[3] = {};
  Polygon face = {};
  Mesh mesh = {};
  ShadowMesh() {
    for (int k = 0; k < 3; k++) vertices[k].pointIndex = k;
    face.vertices = vertices;
    face.vertexCount = 3;
    mesh.polygonCount = 1;
    mesh.polygons = &face;
  }
};

// Projector-space corner with its projector clip bits.
void projectorCorner(int index, float x, float y, float z) {
  TransformedVertex& v = renderContext.vertexTable[index];
  std::memset(&v, 0, sizeof v);
  v.projX = x;
  v.projY = y;
  v.projZ = z;
  // The clip code is moved into the projector bits so that castShadow's rejection sees these
  // corners as outside or inside the projector.
  v.clipCode = clipCodeOf(x, y, z) << CLIP_PROJECTOR_SHIFT;
}

TEST(CastShadow, FacesBeyondOneSideCastNothingOthersCutTheMap) {
  struct Case {
    const char* name;
    float x[3], y[3];
    bool casts;
  } cases[] = {
      {"inside", {-0.5f, 0.5f, 0.0f}, {-0.5f, -0.5f, 0.5f}, true},
      {"beyond the left side", {-3.0f, -2.5f, -2.0f}, {-0.5f, -0.5f, 0.5f}, false},
      {"beyond the bottom", {-0.5f, 0.5f, 0.0f}, {1.5f, 1.5f, 2.5f}, false},
      {"crossing the right side", {0.5f, 3.0f, 0.5f}, {-0.5f, 0.0f, 0.5f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapRun run;
    MapRun::fill(0xFFFFFF);
    ShadowMesh m;
    // x and y are doubled at depth 2, so each one divided by the depth equals the case's value.
    for (int k = 0; k < 3; k++) projectorCorner(k, c.x[k] * 2.0f, c.y[k] * 2.0f, 2.0f);
    renderContext.projectorFaceVisible[0] = 1;
    castShadow(&m.mesh, nullptr);
    EXPECT_EQ(MapRun::black() > 0, c.casts);
    // A face turned away from the projector casts nothing.
    MapRun::fill(0xFFFFFF);
    // Only the face's visibility flag changes between the two calls.
    renderContext.projectorFaceVisible[0] = 0;
    castShadow(&m.mesh, nullptr);
    EXPECT_EQ(MapRun::black(), 0);
  }
}

}  // namespace
