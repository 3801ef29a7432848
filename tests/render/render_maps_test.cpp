// The map passes: scenes rendered into the tv, mirror and projector maps from within the render
// of another scene, never into themselves.
#include "render/render_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_tables.h"
#include "core/paq.h"
#include "demo/script.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "render_test_util.h"
#include "render/select_fillers.h"
#include "scene/meta.h"
#include "test_util.h"
#include "writers/file_util.h"
#include "writers/image_writers.h"
#include "writers/lwo_writer.h"
#include "writers/scene_writer.h"

namespace {

Bytes surfaceChunks(int r, int g, int b, bool mirror = false, int flagValue = 0) {
  Bytes out;
  lwoSubchunk(out, "COLR", Bytes{static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                 static_cast<unsigned char>(b), 0});
  lwoSubchunk(out, "DIFF", lwoU16(230));
  lwoSubchunk(out, "LUMI", lwoU16(128));
  if (mirror) lwoSubchunk(out, "REFL", lwoU16(256));  // shows a render map
  if (flagValue) lwoSubchunk(out, "FLAG", lwoU16(flagValue));
  return out;
}

// A grey planar texture across the local xy plane, read from "grey.bmp".
Bytes texturedChunks() {
  Bytes out = surfaceChunks(200, 200, 200);
  lwoSubchunk(out, "CTEX", lwoText("Planar Image Map"));
  lwoSubchunk(out, "TIMG", lwoText("grey.bmp"));
  lwoSubchunk(out, "TFLG", lwoU16(0x4));
  lwoSubchunk(out, "TSIZ", lwoFloats({8, 8, 8}));
  return out;
}

// A cube of side 2 * h centred on the origin, faces wound outwards.
LwobObject cube(float h, const Bytes& surface) {
  LwobObject o;
  for (int i = 0; i < 8; i++) o.points.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
  o.polygons = {{{0, 2, 3, 1}, 1}, {{4, 5, 7, 6}, 1}, {{0, 1, 5, 4}, 1},
                {{2, 6, 7, 3}, 1}, {{0, 4, 6, 2}, 1}, {{1, 3, 7, 5}, 1}};
  o.surfaceNames = {"Skin"};
  o.surfaces = {{"Skin", surface}};
  return o;
}

// A square of half side h in the local plane z = 0, its front towards -z.
LwobObject pane(float h, const Bytes& surface) {
  LwobObject o;
  o.points = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
  o.polygons = {{{0, 3, 2, 1}, 1}};
  o.surfaceNames = {"Pane"};
  o.surfaces = {{"Pane", surface}};
  return o;
}

struct Item {
  std::string file;
  float x, y, z;
  int optionBits = 0;
};

// A scene of still objects seen by a camera at (0, 0, -10) looking along +z, lit by one distant
// light and, when asked, a spot light at (spotX, 0, -10) aimed along +z.
Bytes sceneImage(const std::vector<Item>& items, bool spot, float spotX = 0.0f) {
  NgsWriter w(int(items.size()), 0, spot ? 2 : 1, 1);
  for (const Item& it : items) {
    w.chunk("OBJ ", 3).id("FILE").text(it.file).id("KEYS").motion(ngsStill(it.x, it.y, it.z));
    w.id("OOPT").u8(it.optionBits).u8(0);
  }
  w.chunk("CAM ", 2).id("KEYS").motion(ngsStill(0, 0, -10)).id("CFOV").envelope(ngsConstant(2.0f));
  w.chunk("LITE", 2).id("KEYS").motion(ngsStill(0, 0, 0)).id("LOPT").u8(0).u8(0).floats({255, 255, 255});
  w.envelope(ngsConstant(1.0f));
  if (spot) {
    w.chunk("LITE", 3).id("KEYS").motion(ngsStill(spotX, 0, -10)).id("LOPT").u8(2).u8(0).floats({255, 255, 255});
    w.envelope(ngsConstant(1.0f));
    w.id("ANGL").f32(5.0f).envelope(ngsConstant(30.0f));
  }
  w.options(0, 100, 25, 0.1f, 0.1f, 0.1f);
  return w.bytes;
}

// Several scenes loaded as one meta-scene, each drawn into its own 160 x 120 picture.
class MapScenes {
 public:
  TempDir dir;
  paqbinfile archive;
  std::unique_ptr<SceneSlot[]> slots;
  MetaSlot meta{};
  int count = 0;
  bool loaded = false;
  std::vector<std::vector<uint32_t>> pictures, depths;
  std::vector<int32_t> parities;

  MapScenes() {
    initEngineTables();
    rendererStart(160, 120);
    writeWholeFile(dir.file("red.lwo"), writeLwob(cube(1.0f, surfaceChunks(250, 20, 20))));
    writeWholeFile(dir.file("grey.lwo"), writeLwob(cube(1.0f, surfaceChunks(200, 200, 200))));
    writeWholeFile(dir.file("tv.lwo"), writeLwob(pane(2.0f, surfaceChunks(40, 40, 40, true, 0x8))));
    writeWholeFile(dir.file("mirror.lwo"), writeLwob(pane(2.0f, surfaceChunks(40, 40, 40, true))));
    writeWholeFile(dir.file("wall.lwo"), writeLwob(pane(4.0f, texturedChunks())));
    std::vector<uint8_t> pixels(256 * 256, 1), palette(256 * 4, 0);
    palette[4] = palette[5] = palette[6] = 160;
    Bytes bmp;
    writeBmp8(bmp, 256, 256, pixels.data(), palette.data(), 256);
    writeWholeFile(dir.file("grey.bmp"), bmp);
  }
  ~MapScenes() {
    if (loaded) freeMeta(&archive, slots.get(), count, &meta);
    rendererStop();
    releaseEngineTables();
  }

  bool load(const std::vector<Bytes>& images) {
    count = int(images.size());
    slots = std::make_unique<SceneSlot[]>(size_t(count));
    meta = {};
    meta.sceneCount = count;
    for (int i = 0; i < count; i++) {
      // Appended rather than "s" + to_string(i): GCC 12 at -O3 takes the prepend for an overlapping
      // copy (-Wrestrict).
      std::string stem = "s";
      stem += std::to_string(i);
      writeWholeFile(dir.file(stem + ".ngs"), images[size_t(i)]);
      std::snprintf(slots[i].name, sizeof slots[i].name, "%s.lws", stem.c_str());
      slots[i].inMeta = 1;
      meta.sceneIndex[i] = i;
    }
    setPlainFileFolder(dir.path().c_str());
    loaded = loadMeta(&archive, slots.get(), count, &meta, selectFillers) != 0;
    pictures.assign(size_t(count), std::vector<uint32_t>(160 * 120, 0));
    depths.assign(size_t(count), std::vector<uint32_t>(160 * 120, 0));
    parities.assign(size_t(count), 0);
    for (int i = 0; i < count; i++) scene(i).clearMode = CLEAR_BLACK;
    return loaded;
  }
  Scene& scene(int i) { return slots[i].scene; }
  // Draws scene i into its own picture (as the main loop does for a visible scene).
  void render(int i) {
    Scene& s = scene(i);
    s.renderTarget = pictures[size_t(i)].data();
    s.depthBuffer = depths[size_t(i)].data();
    s.depthParity = &parities[size_t(i)];
    s.targetWidth = 160;
    s.targetHeight = 120;
    renderScene(&s, RM_SCENE_CAMERA);
  }
};

uint32_t* mapOf(const Texture* t) { return reinterpret_cast<uint32_t*>(t->pixels); }

int countIf(const uint32_t* p, int n, bool (*f)(uint32_t)) {
  int k = 0;
  for (int i = 0; i < n; i++) k += f(p[i]);
  return k;
}
bool nonBlack(uint32_t c) { return (c & 0xFFFFFF) != 0; }
bool reddish(uint32_t c) { return ((c >> 16) & 0xFF) > 2 * ((c >> 8) & 0xFF) + 20; }

TEST(MirrorCamera, ReflectsTheViewerThroughTheMirrorRectangle) {
  const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  const float box[3] = {2.0f, 1.0f, 0.0f};
  const float eye[3] = {1.0f, 0.5f, 4.0f};
  float view[12], position[3];
  ASSERT_EQ(buildMirrorCamera(identity, box, eye, view, position), 1);
  const float sx = 1.0f / 512.0f, sy = 1.0f / 256.0f;
  const float expected[12] = {sx, 0, sx * 0.25f, 0, 0, sy, sy * 0.125f, 0, 0, 0, 1.0f / 1024.0f, 1.0f / 256.0f};
  for (int i = 0; i < 12; i++) EXPECT_FLOAT_EQ(view[i], expected[i]) << i;
  // The eye reflected in the plane z = 0.
  EXPECT_NEAR(position[0], 1.0f, 1e-5f);
  EXPECT_NEAR(position[1], 0.5f, 1e-5f);
  EXPECT_NEAR(position[2], -4.0f, 1e-4f);
  // The mirror's corners lie on the edges of the view, on the near plane.
  for (float cx : {-2.0f, 2.0f})
    for (float cy : {-1.0f, 1.0f}) {
      float corner[3] = {cx, cy, 0.0f}, p[3];
      for (int r = 0; r < 3; r++) p[r] = view[4 * r] * corner[0] + view[4 * r + 1] * corner[1] + view[4 * r + 3];
      EXPECT_FLOAT_EQ(p[2], 1.0f / 256.0f);
      EXPECT_FLOAT_EQ(p[0] / p[2], cx / 2.0f);
      EXPECT_FLOAT_EQ(p[1] / p[2], cy / 1.0f);
    }
  // A viewer in the mirror plane, or a mirror without extent, has no camera.
  const float inPlane[3] = {1.0f, 1.0f, 0.0f};
  EXPECT_EQ(buildMirrorCamera(identity, box, inPlane, view, position), 0);
  const float flat[3] = {0.0f, 1.0f, 0.0f};
  EXPECT_EQ(buildMirrorCamera(identity, flat, eye, view, position), 0);
}

TEST(MapPasses, TvSceneIsDrawnIntoTheScreenNeverItself) {
  MapScenes m;
  ASSERT_TRUE(m.load({sceneImage({{"tv.lwo", 0, 0, 0}}, false), sceneImage({{"red.lwo", 0, 0, 0}}, false)}));
  SceneObject* tv = m.scene(0).tvObject;
  ASSERT_NE(tv, nullptr);
  uint32_t* map = mapOf(m.scene(0).tvMap);

  // The scene itself as its tv scene: nothing is rendered into the map.
  m.scene(0).tvScene = &m.scene(0);
  m.render(0);
  EXPECT_EQ(countIf(map, kMapPixels, nonBlack), 0);
  const std::vector<uint32_t> plain = m.pictures[0];

  m.scene(0).tvScene = &m.scene(1);
  m.render(0);
  EXPECT_GT(countIf(map, kMapPixels, reddish), 2000);  // the red cube fills part of the map
  EXPECT_NE(m.pictures[0], plain);                     // and the screen shows it
  // The outer render ran with its own targets after the nested one.
  EXPECT_EQ(m.scene(1).renderTarget, map);
  EXPECT_GT(countIf(m.pictures[0].data(), 160 * 120, reddish), 50);
}

TEST(MapPasses, ScenesShowingEachOtherDoNotRecurse) {
  MapScenes m;
  ASSERT_TRUE(m.load({sceneImage({{"tv.lwo", 0, 0, 0}}, false), sceneImage({{"tv.lwo", 0, 0, 0}}, false)}));
  m.scene(0).tvScene = &m.scene(1);
  m.scene(1).tvScene = &m.scene(0);
  m.render(0);  // returns: scene 1 is drawn into the map, scene 0 not again inside it
  EXPECT_EQ(m.scene(1).renderTarget, mapOf(m.scene(0).tvMap));
  EXPECT_EQ(m.scene(0).renderTarget, m.pictures[0].data());
}

TEST(MapPasses, MirrorShowsOnlyTheViewersSide) {
  for (float cubeZ : {-5.0f, 5.0f}) {
    MapScenes m;
    ASSERT_TRUE(m.load({sceneImage({{"mirror.lwo", 0, 0, 0}}, false), sceneImage({{"red.lwo", 0, 0, cubeZ}}, false)}));
    SceneObject* mirror = m.scene(0).mirrorObject;
    ASSERT_NE(mirror, nullptr);
    m.scene(0).mirrorScene = &m.scene(1);
    m.render(0);
    int red = countIf(mapOf(m.scene(0).mirrorMap), kMapPixels, reddish);
    if (cubeZ < 0) EXPECT_GT(red, 1000) << "a cube between the viewer and the mirror is reflected";
    else EXPECT_EQ(red, 0) << "a cube behind the mirror is not";
    // The mirror camera looks from the reflected eye.
    EXPECT_NEAR(m.scene(1).cameras[0].worldPosition[2], 10.0f, 1e-3f);
  }
}

TEST(MapPasses, MirrorSceneEqualToTheSceneKeepsItsMap) {
  MapScenes m;
  ASSERT_TRUE(m.load({sceneImage({{"mirror.lwo", 0, 0, 0}, {"red.lwo", 0, 0, -5}}, false)}));
  uint32_t* map = mapOf(m.scene(0).mirrorMap);
  for (int i = 0; i < kMapPixels; i++) map[i] = 0x00123456;
  m.scene(0).mirrorScene = &m.scene(0);
  m.render(0);
  EXPECT_EQ(countIf(map, kMapPixels, [](uint32_t c) { return c != 0x00123456u; }), 0);
}

TEST(MapPasses, ProjectorPictureFromTheSpotTableOrASourceScene) {
  MapScenes m;
  ASSERT_TRUE(m.load({sceneImage({{"wall.lwo", 0, 0, 5, 4}}, true), sceneImage({{"red.lwo", 0, 0, 0}}, false)}));
  Light& spot = m.scene(0).lights[1];
  ASSERT_EQ(spot.type, 2);
  ASSERT_NE(spot.spotTable, nullptr);
  const std::vector<uint32_t> table(spot.spotTable, spot.spotTable + kMapPixels);
  m.render(0);
  const uint32_t* map = renderContext.projectorMap;
  EXPECT_TRUE(std::equal(table.begin(), table.end(), map));  // nothing casts: the picture as it is
  const std::vector<uint32_t> lit = m.pictures[0];

  spot.projectionSource = &m.slots[1];
  m.render(0);
  EXPECT_GT(countIf(map, kMapPixels, reddish), 2000);
  EXPECT_TRUE(std::equal(map, map + kMapPixels, spot.spotTable));  // the table keeps the clean frame
  EXPECT_NE(m.pictures[0], lit);  // the wall receives the new picture

  // The scene as its own source: the map keeps what it held.
  spot.projectionSource = &m.slots[0];
  for (int i = 0; i < kMapPixels; i++) renderContext.projectorMap[i] = 0x00654321;
  m.render(0);
  EXPECT_EQ(countIf(map, kMapPixels, [](uint32_t c) { return c != 0x00654321u; }), 0);

  // A source that is not loaded: the projector shows its table.
  spot.projectionSource = &m.slots[1];
  m.slots[1].loaded = 0;
  m.render(0);
  EXPECT_TRUE(std::equal(map, map + kMapPixels, spot.spotTable));
  m.slots[1].loaded = 1;
}

TEST(MapPasses, ACasterThatReceivesIsNotShadowedByItself) {
  std::vector<uint32_t> pictures[2];
  int blackInMap[2];
  const int bits[2] = {4, 6};  // receives; receives and casts
  for (int k = 0; k < 2; k++) {
    MapScenes m;
    ASSERT_TRUE(m.load({sceneImage({{"grey.lwo", 0, 0, 0, bits[k]}}, true)}));
    m.render(0);
    pictures[k] = m.pictures[0];
    blackInMap[k] = countIf(renderContext.projectorMap, kMapPixels, [](uint32_t c) { return c == 0; });
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  EXPECT_GT(blackInMap[1], blackInMap[0] + 1000);  // its silhouette was cut after it was drawn
}

TEST(MapPasses, ACasterShadowsTheReceiverBehindIt) {
  std::vector<uint32_t> pictures[2];
  for (int k = 0; k < 2; k++) {
    MapScenes m;
    std::vector<Item> items = {{"wall.lwo", 0, 0, 5, 4}};
    items.push_back({"grey.lwo", 3, 0, -3, k == 1 ? 2 : 0});
    ASSERT_TRUE(m.load({sceneImage(items, true, 3.0f)}));
    m.render(0);
    pictures[k] = m.pictures[0];
  }
  int darker = 0;
  for (size_t i = 0; i < pictures[0].size(); i++) darker += (pictures[1][i] & 0xFF) + 20 < (pictures[0][i] & 0xFF);
  EXPECT_GT(darker, 100);
}

TEST(MapPasses, AParentedProjectorTurnsWithItsParent) {
  MapScenes m;
  // Light 1 (the spot) parented to object 0, which is turned by a heading of 90 degrees.
  NgsWriter w(1, 0, 2, 1);
  NgsKeys turned = ngsStill(0, 0, 0);
  turned.keys[0].values[3] = 90;
  w.chunk("OBJ ", 2).id("FILE").text("wall.lwo").id("KEYS").motion(turned);
  w.chunk("CAM ", 1).id("KEYS").motion(ngsStill(0, 0, -10));
  w.chunk("LITE", 2).id("KEYS").motion(ngsStill(0, 0, 0)).id("LOPT").u8(0).u8(0).floats({255, 255, 255});
  w.envelope(ngsConstant(1.0f));
  w.chunk("LITE", 4).id("KEYS").motion(ngsStill(0, 0, -10)).id("LOPT").u8(2).u8(0).floats({255, 255, 255});
  w.envelope(ngsConstant(1.0f));
  w.id("ANGL").f32(5.0f).envelope(ngsConstant(30.0f));
  w.id("PRTG").u16(0).u16(0xFFFF);
  w.options(0, 100, 25, 0.1f, 0.1f, 0.1f);
  ASSERT_TRUE(m.load({w.bytes}));
  m.render(0);
  const Light& spot = m.scene(0).lights[1];
  ASSERT_NE(spot.parent, nullptr);
  const float* d = spot.worldDirection;
  ASSERT_GT(std::fabs(d[0]), 0.9f);  // the parent turned the light's direction sideways
  const float* forward = renderContext.projectorView + 8;  // the projector's depth axis
  for (int i = 0; i < 3; i++) EXPECT_NEAR(forward[i], d[i], 1e-4f) << i;
}

}  // namespace
