#include <cmath>

#include "makeshow/show.h"
#include "writers/file_util.h"
#include "writers/lwo_writer.h"

namespace {

const float kPi = 3.14159265f;

// Geometry in the making: points and polygons with a 0-based surface index.
struct Geometry {
  std::vector<Point3> points;
  std::vector<std::pair<std::vector<unsigned>, unsigned>> polygons;
  unsigned add(float x, float y, float z) {
    points.push_back({x, y, z});
    return static_cast<unsigned>(points.size() - 1);
  }
  void face(std::vector<unsigned> indices, unsigned surface) { polygons.push_back({std::move(indices), surface}); }
};

Bytes sub(const char* id, const Bytes& data) {
  Bytes out;
  lwoSubchunk(out, id, data);
  return out;
}
Bytes s16(int v) { return lwoU16(static_cast<unsigned>(v) & 0xFFFF); }
Bytes rgb(unsigned colour) {
  return Bytes{static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 8),
               static_cast<unsigned char>(colour), 0};
}

// The first-form surface description: colour, diffuse and whatever else is given.
Bytes lwobSurface(unsigned colour, std::initializer_list<Bytes> more) {
  Bytes out = lwoConcat({sub("COLR", rgb(colour)), sub("DIFF", lwoU16(230))});
  for (const Bytes& b : more) out.insert(out.end(), b.begin(), b.end());
  return out;
}
Bytes colourTexture(const char* projection, const char* image, int axisBits, Point3 size) {
  return lwoConcat({sub("CTEX", lwoText(projection)), sub("TIMG", lwoText(image)), sub("TFLG", lwoU16(axisBits)),
                    sub("TSIZ", lwoFloats({size[0], size[1], size[2]})), sub("TCTR", lwoFloats({0, 0, 0}))});
}

Bytes lwob(const Geometry& g, const std::vector<std::pair<std::string, Bytes>>& surfaces) {
  LwobObject o;
  o.points = g.points;
  for (const auto& p : g.polygons) o.polygons.push_back({p.first, p.second + 1});
  for (const auto& s : surfaces) {
    o.surfaceNames.push_back(s.first);
    o.surfaces.push_back({s.first, s.second});
  }
  return writeLwob(o);
}

// A box centred on (cx, cy, cz) with half sizes (hx, hy, hz), faces outward.
void box(Geometry& g, float cx, float cy, float cz, float hx, float hy, float hz, unsigned surface) {
  unsigned base = static_cast<unsigned>(g.points.size());
  for (int k = 0; k < 8; k++)
    g.add(cx + (k & 1 ? hx : -hx), cy + (k & 2 ? hy : -hy), cz + (k & 4 ? hz : -hz));
  const unsigned faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) g.face({base + f[0], base + f[1], base + f[2], base + f[3]}, surface);
}

// A UV sphere (rings x segments), optionally pushed in or out per point by bump(lat, lon).
template <class F>
void sphere(Geometry& g, float radius, int rings, int segments, unsigned surface, F bump) {
  unsigned base = static_cast<unsigned>(g.points.size());
  for (int r = 0; r <= rings; r++)
    for (int s = 0; s < segments; s++) {
      float lat = kPi * r / rings - kPi / 2, lon = 2 * kPi * s / segments;
      float rad = radius * bump(lat, lon);
      g.add(rad * std::cos(lat) * std::sin(lon), rad * std::sin(lat), rad * std::cos(lat) * std::cos(lon));
    }
  for (int r = 0; r < rings; r++)
    for (int s = 0; s < segments; s++) {
      unsigned a = base + r * segments + s, b = base + r * segments + (s + 1) % segments;
      g.face({a, a + segments, b + segments, b}, surface);
    }
}
void sphere(Geometry& g, float radius, int rings, int segments, unsigned surface) {
  sphere(g, radius, rings, segments, surface, [](float, float) { return 1.0f; });
}

// A flat grid in the x-z plane (y = height), n x n quads facing up.
void grid(Geometry& g, float half, int n, float height, unsigned surface) {
  unsigned base = static_cast<unsigned>(g.points.size());
  for (int z = 0; z <= n; z++)
    for (int x = 0; x <= n; x++) g.add(-half + 2 * half * x / n, height, -half + 2 * half * z / n);
  for (int z = 0; z < n; z++)
    for (int x = 0; x < n; x++) {
      unsigned a = base + z * (n + 1) + x;
      g.face({a, a + n + 1, a + n + 2, a + 1}, surface);
    }
}

void tunnel(Members& demo) {
  Geometry g;
  const int segments = 20, rings = 24;
  for (int r = 0; r <= rings; r++)
    for (int s = 0; s < segments; s++) {
      float a = 2 * kPi * s / segments;
      g.add(220 * std::cos(a), 220 * std::sin(a), 100.0f * r);
    }
  for (int r = 0; r < rings; r++)
    for (int s = 0; s < segments; s++) {
      unsigned a = r * segments + s, b = r * segments + (s + 1) % segments;
      g.face({a, b, b + segments, a + segments}, 0);  // facing inward
    }
  // A glowing ring every few metres: additive.
  for (int r = 2; r < rings; r += 4) {
    unsigned base = static_cast<unsigned>(g.points.size());
    for (int s = 0; s < segments; s++) {
      float a = 2 * kPi * s / segments;
      g.add(210 * std::cos(a), 210 * std::sin(a), 100.0f * r);
      g.add(180 * std::cos(a), 180 * std::sin(a), 100.0f * r);
    }
    for (int s = 0; s < segments; s++) {
      unsigned a = base + 2 * s, b = base + 2 * ((s + 1) % segments);
      g.face({a, b, b + 1, a + 1}, 1);
    }
  }
  Bytes grid = lwobSurface(0xFFFFFF, {colourTexture("Cylindrical Image Map", "grid.bmp", 4, {440, 440, 600}),
                                      sub("FLAG", lwoU16(0x002 | 0x100)), sub("LUMI", lwoU16(60))});
  Bytes glow = lwobSurface(0x40C0FF, {sub("FLAG", lwoU16(0x200 | 0x100)), sub("LUMI", lwoU16(200))});
  addMember(demo, "tunnel.lwo", lwob(g, {{"TunnelGrid", grid}, {"TunnelGlow", glow}}));
}

void logo(Members& demo) {
  Geometry g;
  // Block letters: a frame of five bars and a cross, marble faces with chrome edges.
  const float bars[][4] = {{-120, 0, 12, 60}, {-60, 48, 48, 12}, {0, 0, 12, 60}, {60, 0, 12, 60}, {120, -48, 48, 12}};
  for (const auto& b : bars) box(g, b[0], b[1], 0, b[2], b[3], 12, 0);
  box(g, 0, -80, 0, 170, 4, 16, 1);
  Bytes marble = lwobSurface(0xFFFFFF, {colourTexture("Planar Image Map", "marble.jpg", 4, {300, 150, 1})});
  Bytes chrome = lwobSurface(0xC0C8FF, {sub("SPEC", s16(220)), sub("GLOS", lwoU16(64))});
  addMember(demo, "logo.lwo", lwob(g, {{"LogoMarble", marble}, {"LogoChrome", chrome}}));
}

void planets(Members& demo) {
  Geometry planet;
  sphere(planet, 100, 12, 20, 0);
  addMember(demo, "planet.lwo",
            lwob(planet, {{"Planet", lwobSurface(0xFFFFFF, {colourTexture("Spherical Image Map", "stone.bmp", 2,
                                                                         {200, 200, 200})})}}));
  Geometry moon;
  sphere(moon, 30, 8, 12, 0);
  addMember(demo, "moon.lwo", lwob(moon, {{"Chrome", lwobSurface(0xE0E0FF, {sub("SPEC", s16(255)),
                                                                              sub("GLOS", lwoU16(128))})}}));
  Geometry gouraud;
  sphere(gouraud, 18, 6, 10, 0);
  addMember(demo, "pebble.lwo", lwob(gouraud, {{"Pebble", lwobSurface(0xFF8040, {})}}));
}

void rooms(Members& demo) {
  // The mirror reflects in its local plane z = 0, so the mirror floor is laid out in x and y
  // (fronts towards -z) and the scene pitches it flat. A dark colour lets the reflection show.
  Geometry floor;
  grid(floor, 600, 4, 0, 0);
  for (Point3& p : floor.points) p = {p[0], p[2], 0.0f};
  addMember(demo, "floor.lwo", lwob(floor, {{"MirrorFloor", lwobSurface(0x283040, {sub("REFL", s16(255))})}}));
  // The club's stage receives the projector's picture, which shows on textured surfaces.
  Geometry stage;
  grid(stage, 600, 4, 0, 0);
  addMember(demo, "stage.lwo", lwob(stage, {{"Stage", lwobSurface(0xFFFFFF, {colourTexture("Planar Image Map", "stone.bmp", 2,
                                                                                         {300, 300, 300})})}}));
  // The screen faces -z and shows the tv map (a render-map surface that also carries the tv
  // map); the scene turns it upside down (bank 180), which puts the map's top row at the top.
  Geometry screen;
  screen.add(-160, -120, 0), screen.add(160, -120, 0), screen.add(160, 120, 0), screen.add(-160, 120, 0);
  screen.face({0, 3, 2, 1}, 0);
  box(screen, 0, 130, 4, 170, 10, 6, 1);
  Bytes tv = lwobSurface(0x101010, {sub("REFL", s16(255)), sub("FLAG", lwoU16(0x008)), sub("LUMI", lwoU16(64))});
  addMember(demo, "screen.lwo", lwob(screen, {{"TvScreen", tv}, {"TvFrame", lwobSurface(0x303038, {})}}));
  Geometry cube;
  box(cube, 0, 0, 0, 60, 60, 60, 0);
  Bytes rivet = lwobSurface(0xFFFFFF, {colourTexture("Cubic Image Map", "stone.bmp", 1, {120, 120, 120}),
                                       sub("BTEX", lwoText("Planar Image Map")), sub("TIMG", lwoText("rivets.bmp")),
                                       sub("TAMP", lwoFloats({2.0f}))});
  addMember(demo, "cube.lwo", lwob(cube, {{"CubeRivet", rivet}}));
  // Glass panes: translucent, an additive halo and a cut-out leaf screen.
  Geometry glass;
  for (int k = 0; k < 3; k++) {
    unsigned base = glass.add(-80, -80, -60.0f + 60 * k);
    glass.add(80, -80, -60.0f + 60 * k), glass.add(80, 80, -60.0f + 60 * k), glass.add(-80, 80, -60.0f + 60 * k);
    glass.face({base, base + 1, base + 2, base + 3}, static_cast<unsigned>(k));
  }
  Bytes pane = lwobSurface(0x80C0FF, {sub("TRAN", s16(140)), sub("FLAG", lwoU16(0x100))});
  Bytes halo = lwobSurface(0xFF8020, {sub("FLAG", lwoU16(0x200 | 0x100)), sub("LUMI", lwoU16(256))});
  Bytes leaves = lwobSurface(0xFFFFFF, {colourTexture("Planar Image Map", "leaves.bmp", 4, {160, 160, 1}),
                                        sub("FLAG", lwoU16(0x080 | 0x100))});
  addMember(demo, "glass.lwo", lwob(glass, {{"Glass", pane}, {"Halo", halo}, {"Leaves", leaves}}));
}

// The poster is front projected: its texture coordinates come from the companion file.
void poster(Members& demo) {
  Geometry g;
  grid(g, 150, 3, 0, 0);
  Bytes sunset = lwobSurface(0xFFFFFF, {colourTexture("Front Projection Image Map", "sunset.jpg", 2, {300, 1, 300})});
  addMember(demo, "poster.lwo", lwob(g, {{"Sunset", sunset}}));
  XxoFile xxo;
  xxo.withUv = true;
  for (unsigned p = 0; p < g.polygons.size(); p++) {
    XxoUv uv{p, {}};
    for (unsigned index : g.polygons[p].first) {
      const Point3& pt = g.points[index];
      uv.uv.push_back({(pt[0] + 150) / 300.0f, (pt[2] + 150) / 300.0f});
    }
    xxo.uvs.push_back(uv);
  }
  addMember(demo, "poster.xxo", writeXxo(xxo));
}

Bytes lwo2Float(float v) { return lwoConcat({lwoFloats({v}), lwoU16(0)}); }

// A torus in the second form: a UV-mapped marble band and a band coloured per point.
void ring(Members& demo) {
  const int around = 24, across = 8;
  Lwo2Layer layer;
  Lwo2Polygons faces;
  Lwo2VertexMap uv{"TXUV", 2, "RingUV", {}}, colours{"COLR", 3, "RingColourMap", {}};
  for (int i = 0; i < around; i++)
    for (int j = 0; j < across; j++) {
      float a = 2 * kPi * i / around, b = 2 * kPi * j / across;
      float r = 120 + 25 * std::cos(b);
      layer.points.push_back({r * std::cos(a), 25 * std::sin(b), r * std::sin(a)});
      unsigned index = static_cast<unsigned>(layer.points.size() - 1);
      uv.entries.push_back({index, {static_cast<float>(i) / around * 4, static_cast<float>(j) / across}});
      colours.entries.push_back({index, {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(b), 1.0f}});
    }
  for (int i = 0; i < around; i++)
    for (int j = 0; j < across; j++) {
      unsigned a = i * across + j, b = i * across + (j + 1) % across;
      unsigned c = ((i + 1) % around) * across + (j + 1) % across, d = ((i + 1) % around) * across + j;
      faces.polygons.push_back({a, b, c, d});
      faces.surfaceTags.push_back({static_cast<unsigned>(faces.polygons.size() - 1), (i & 1) ? 1u : 0u});
    }
  layer.vertexMaps = {uv, colours};
  layer.polygonChunks = {faces};
  Lwo2Object o;
  o.tags = {"RingMarble", "RingColour"};
  o.layers = {layer};
  o.clips = {"marble.jpg"};
  Bytes block = lwo2Block("COLR", lwoConcat({sub("PROJ", lwoU16(5)), sub("AXIS", lwoU16(1)), sub("IMAG", lwoU16(1)),
                                             sub("VMAP", lwoText("RingUV"))}));
  Bytes marble = lwoConcat({sub("COLR", lwoConcat({lwoFloats({1, 1, 1}), lwoU16(0)})), sub("DIFF", lwo2Float(0.9f)),
                            sub("SPEC", lwoFloats({0.8f})), sub("BLOK", block)});
  Bytes tinted = lwoConcat({sub("COLR", lwoConcat({lwoFloats({0.9f, 0.6f, 1}), lwoU16(0)})),
                            sub("DIFF", lwo2Float(1.0f)), sub("LUMI", lwo2Float(0.2f))});
  o.surfaces = {{"RingMarble", "", marble}, {"RingColour", "", tinted}};
  addMember(demo, "ring.lwo", writeLwo2(o));
}

// Three blobs with the same points in the same order: the morph sources and targets.
void blobs(Members& demo) {
  const char* names[3] = {"blob.lwo", "blob2.lwo", "blob3.lwo"};
  for (int k = 0; k < 3; k++) {
    Geometry g;
    sphere(g, 70, 10, 16, 0, [k](float lat, float lon) {
      if (k == 0) return 1.0f;
      if (k == 1) return 1.0f + 0.35f * std::sin(4 * lon) * std::cos(lat);
      return 1.0f + 0.45f * std::sin(3 * lat) * std::cos(2 * lon);
    });
    Bytes skin = lwobSurface(0x60FF90, {sub("SPEC", s16(180)), sub("GLOS", lwoU16(32))});
    addMember(demo, names[k], lwob(g, {{"BlobSkin", skin}}));
  }
  // A tentacle of stacked boxes bent by two bones.
  Geometry arm;
  for (int k = 0; k < 8; k++) box(arm, 0, 20.0f + 40 * k, 0, 14, 20, 14, 0);
  addMember(demo, "arm.lwo", lwob(arm, {{"ArmSkin", lwobSurface(0xFFC080, {sub("SPEC", s16(150))})}}));
  // The drift object: the particles move along its first face's normal.
  Geometry drift;
  drift.add(0, 0, 0), drift.add(10, 0, 0), drift.add(0, 0, 10);
  drift.face({0, 1, 2}, 0);
  addMember(demo, "drift.lwo", lwob(drift, {{"Drift", lwobSurface(0x000000, {})}}));
  // A wavy sea for the ripples.
  Geometry sea;
  grid(sea, 400, 16, 0, 0);
  addMember(demo, "sea.lwo", lwob(sea, {{"Sea", lwobSurface(0x2060C0, {sub("SPEC", s16(200)), sub("GLOS", lwoU16(16))})}}));
}

}  // namespace

void makeObjects(Members& demo) {
  tunnel(demo);
  logo(demo);
  planets(demo);
  rooms(demo);
  poster(demo);
  ring(demo);
  blobs(demo);
}
