// Whole frames through renderScene: scenes written with our own writers, loaded as a one-scene
// meta-scene and drawn.
#include <gtest/gtest.h>

#include <cfenv>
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
#include "writers/lwo_writer.h"
#include "writers/scene_writer.h"

namespace {

// An axis-aligned cube of side 2 * h centred on the origin, one surface.
LwobObject cube(float h, const std::string& surface, const Bytes& subchunks) {
  LwobObject o;
  for (int i = 0; i < 8; i++) o.points.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
  // Faces wound so that their normals point outwards.
  o.polygons = {{{0, 2, 3, 1}, 1}, {{4, 5, 7, 6}, 1}, {{0, 1, 5, 4}, 1},
                {{2, 6, 7, 3}, 1}, {{0, 4, 6, 2}, 1}, {{1, 3, 7, 5}, 1}};
  o.surfaceNames = {surface};
  o.surfaces = {{surface, subchunks}};
  return o;
}

Bytes colourChunk(int r, int g, int b) {
  Bytes out;
  lwoSubchunk(out, "COLR", Bytes{static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                 static_cast<unsigned char>(b), 0});
  lwoSubchunk(out, "DIFF", lwoU16(230));
  return out;
}

Bytes translucentChunk() {
  Bytes out = colourChunk(200, 100, 50);
  lwoSubchunk(out, "TRAN", lwoU16(128));
  return out;
}

struct Placed {
  std::string file;
  float x, y, z;
  float dissolve = -1;  // < 0: no dissolve envelope
};

// A scene of objects placed in front of a camera at (0, 0, -10) looking along +z, lit by one
// distant light.
class SceneFixture {
 public:
  TempDir dir;
  paqbinfile archive;
  std::unique_ptr<SceneSlot[]> slots;
  MetaSlot meta{};
  bool loaded = false;

  SceneFixture() {
    initEngineTables();
    writeWholeFile(dir.file("box.lwo"), writeLwob(cube(1.0f, "Box", colourChunk(180, 120, 60))));
    writeWholeFile(dir.file("glass.lwo"), writeLwob(cube(1.0f, "Glass", translucentChunk())));
    LwobObject one;
    one.points = {{0, 0, 0}};
    writeWholeFile(dir.file("one.lwo"), writeLwob(one));
    LwobObject two;
    two.points = {{0, 0, 0}, {1, 1, 0}};
    writeWholeFile(dir.file("two.lwo"), writeLwob(two));
  }
  ~SceneFixture() {
    if (loaded) freeMeta(&archive, slots.get(), 1, &meta);
    releaseEngineTables();
  }

  bool load(const std::vector<Placed>& objects) {
    NgsWriter w(int(objects.size()), 0, 1, 1);
    for (const Placed& p : objects) {
      w.chunk("OBJ ", p.dissolve >= 0 ? 3 : 2).id("FILE").text(p.file).id("KEYS").motion(ngsStill(p.x, p.y, p.z));
      if (p.dissolve >= 0) w.id("DISO").envelope(ngsConstant(p.dissolve));
    }
    w.chunk("CAM ", 2).id("KEYS").motion(ngsStill(0, 0, -10)).id("CFOV").envelope(ngsConstant(2.0f));
    NgsKeys lightKeys = ngsStill(0, 0, 0);
    lightKeys.keys[0].values[4] = 30;  // pitched down
    w.chunk("LITE", 2).id("KEYS").motion(lightKeys).id("LOPT").u8(0).u8(0).floats({255, 255, 255});
    w.envelope(ngsConstant(1.0f));
    w.options(0, 100, 25, 0.1f, 0.1f, 0.1f);
    writeWholeFile(dir.file("shot.ngs"), w.bytes);
    setPlainFileFolder(dir.path().c_str());
    slots = std::make_unique<SceneSlot[]>(1);
    std::snprintf(slots[0].name, sizeof slots[0].name, "shot.lws");
    slots[0].inMeta = 1;
    meta = {};
    meta.sceneCount = 1;
    loaded = loadMeta(&archive, slots.get(), 1, &meta, selectFillers) != 0;
    return loaded;
  }
  Scene& scene() { return slots[0].scene; }
};

class RenderSceneFrame : public ::testing::Test {
 protected:
  void SetUp() override { rendererStart(160, 120); }
  void TearDown() override { rendererStop(); }
};

// Golden pictures of a lit opaque cube and a translucent one in front of it; the same frame
// twice gives the same picture and the rounding mode is back to nearest afterwards.
TEST_F(RenderSceneFrame, GoldenPictures) {
  SceneFixture f;
  ASSERT_TRUE(f.load({{"box.lwo", -1.5f, 0, 4}, {"glass.lwo", 1.0f, 0.5f, 0}}));
  SceneTarget frame(160, 120);
  f.scene().time = 0;
  frame.bind(f.scene(), 1, 1);
  renderScene(&f.scene(), RM_SCENE_CAMERA);
  EXPECT_EQ(frame.parity, 1);
  EXPECT_NE(frame.count(0), 160 * 120);
  EXPECT_EQ(frame.colour[0], 0u);
  uint32_t first = frame.hash();
  EXPECT_EQ(first, 3934099863u) << first;
  renderScene(&f.scene(), RM_SCENE_CAMERA);
  EXPECT_EQ(frame.hash(), first);
  EXPECT_EQ(frame.parity, 0);
  EXPECT_EQ(f.scene().previousTime, 0.0);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

// Opaque objects nearest first, then translucent ones farthest first; an object dissolved
// above 0.995 is not listed, at 0.995 it is.
TEST_F(RenderSceneFrame, DrawOrderAndDissolve) {
  SceneFixture f;
  ASSERT_TRUE(f.load({{"box.lwo", -3, 0, 10},
                      {"glass.lwo", -1, 0, 0},
                      {"box.lwo", 1, 0, 0},
                      {"glass.lwo", 3, 0, 10},
                      {"box.lwo", 0, 3, 0, 0.996f},
                      {"box.lwo", 0, -3, 5, 0.995f}}));
  SceneTarget frame(160, 120);
  frame.bind(f.scene(), 1, 1);
  renderScene(&f.scene(), RM_SCENE_CAMERA);
  ASSERT_EQ(renderContext.drawCount, 5);
  const SceneObject* o = f.scene().objects;
  const SceneObject* expected[5] = {&o[2], &o[5], &o[0], &o[3], &o[1]};
  for (int i = 0; i < 5; i++) EXPECT_EQ(renderContext.drawList[i].object, expected[i]) << i;
}

// Frames drawn one after another into the same target without clearing the depth buffer: the
// stamps of the previous frame never hide the current one (the cube moves away between them).
TEST_F(RenderSceneFrame, ConsecutiveFramesWithoutClearing) {
  SceneFixture f;
  ASSERT_TRUE(f.load({{"box.lwo", 0, 0, 0}}));
  Key& key = f.scene().objects[0].motion.keys[0];
  SceneTarget kept(160, 120), fresh(160, 120);
  kept.bind(f.scene(), 1, 0);
  renderScene(&f.scene(), RM_SCENE_CAMERA);
  for (int round = 0; round < 3; round++) {
    key.values[2] += 6.0f;  // farther from the camera
    kept.bind(f.scene(), 1, 0);
    renderScene(&f.scene(), RM_SCENE_CAMERA);
    fresh.bind(f.scene(), 1, 1);
    renderScene(&f.scene(), RM_SCENE_CAMERA);
    EXPECT_EQ(kept.hash(), fresh.hash()) << round;
    EXPECT_NE(kept.count(0), 160 * 120);
  }
}

// Copper gradient through the whole render at H = 480; a one-point cloud draws nothing, a
// two-point cloud draws its points in grey.
TEST_F(RenderSceneFrame, CopperAndPointClouds) {
  rendererStop();
  rendererStart(640, 480);
  {
    SceneFixture f;
    ASSERT_TRUE(f.load({{"one.lwo", 0, 0, 0}}));
    SceneTarget frame(640, 480);
    frame.bind(f.scene(), 2, 1);
    renderScene(&f.scene(), RM_SCENE_CAMERA);
    EXPECT_EQ(frame.colour[0], 0x242332u);
    EXPECT_EQ(frame.colour[479 * 640 + 639], 0x484662u);
    EXPECT_EQ(frame.count(0x707070u), 0);
  }
  SceneFixture g;
  ASSERT_TRUE(g.load({{"two.lwo", 0, 0, 0}}));
  SceneTarget cloud(640, 480);
  cloud.bind(g.scene(), 1, 1);
  renderScene(&g.scene(), RM_SCENE_CAMERA);
  EXPECT_EQ(cloud.count(0x707070u), 2);
  EXPECT_EQ(cloud.colour[240 * 640 + 320], 0x707070u);  // the point at the origin, rounded up
}

}  // namespace
