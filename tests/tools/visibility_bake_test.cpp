// The visibility baker on scenes written with our own writers: an object hidden behind a wall
// in some slices and in view in others, and a face seen edge on that covers no pixel sample at
// the coarse size but does at the player's.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_tables.h"
#include "core/paq.h"
#include "demo/script.h"
#include "makeshow/visibility_baker.h"
#include "render/polygon_id.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "render/render_test_util.h"
#include "render/select_fillers.h"
#include "scene/meta.h"
#include "test_util.h"
#include "writers/file_util.h"
#include "writers/lwo_writer.h"
#include "writers/scene_writer.h"

namespace {

Bytes surfaceChunks(int r, int g, int b) {
  Bytes out;
  lwoSubchunk(out, "COLR", Bytes{static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                 static_cast<unsigned char>(b), 0});
  lwoSubchunk(out, "DIFF", lwoU16(230));
  lwoSubchunk(out, "LUMI", lwoU16(256));
  return out;
}

// An axis-aligned box of side 2 * h, faces wound outwards: front (-z), back, bottom, top,
// left (-x), right.
LwobObject box(float h) {
  LwobObject o;
  for (int i = 0; i < 8; i++) o.points.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
  o.polygons = {{{0, 2, 3, 1}, 1}, {{4, 5, 7, 6}, 1}, {{0, 1, 5, 4}, 1},
                {{2, 6, 7, 3}, 1}, {{0, 4, 6, 2}, 1}, {{1, 3, 7, 5}, 1}};
  o.surfaceNames = {"Box"};
  o.surfaces = {{"Box", surfaceChunks(200, 180, 40)}};
  return o;
}

// A flat card in the plane y = 0, x in [-2, 2], z in [0, 4]: face 0 faces up, face 1 (the same
// corners the other way round) faces down.
LwobObject card() {
  LwobObject o;
  o.points = {{-2, 0, 0}, {2, 0, 0}, {2, 0, 4}, {-2, 0, 4}};
  o.polygons = {{{0, 3, 2, 1}, 1}, {{0, 1, 2, 3}, 1}};
  o.surfaceNames = {"Card"};
  o.surfaces = {{"Card", surfaceChunks(255, 255, 255)}};
  return o;
}

NgsKey key(int frame, float x, float y, float z) {
  NgsKey k;
  k.frame = frame;
  k.flags = 0x1D;  // linear
  k.values[0] = x;
  k.values[1] = y;
  k.values[2] = z;
  return k;
}

struct Placed {
  std::string file;
  std::vector<NgsKey> keys;
};

// A one-scene meta-scene: the objects, a camera at (0, 0, -10) looking along +z (zoom 2), one
// distant light, frames 0 .. lastFrame.
class BakeFixture {
 public:
  TempDir dir;
  paqbinfile archive;
  std::unique_ptr<SceneSlot[]> slots;
  MetaSlot meta{};
  bool loaded = false;

  BakeFixture() {
    initEngineTables();
    writeWholeFile(dir.file("wall.lwo"), writeLwob(box(3.0f)));
    writeWholeFile(dir.file("box.lwo"), writeLwob(box(1.0f)));
    writeWholeFile(dir.file("card.lwo"), writeLwob(card()));
  }
  ~BakeFixture() {
    if (loaded) freeMeta(&archive, slots.get(), 1, &meta);
    releaseEngineTables();
    setPlainFileFolder(".");
  }
  // Visibility file written beside the scene before it is loaded (none when empty).
  Bytes visibilityFile;
  bool load(const std::vector<Placed>& objects, int lastFrame) {
    NgsWriter w(int(objects.size()), 0, 1, 1);
    for (const Placed& p : objects) {
      NgsKeys keys;
      keys.keys = p.keys;
      w.chunk("OBJ ", 2).id("FILE").text(p.file).id("KEYS").motion(keys);
    }
    w.chunk("CAM ", 2).id("KEYS").motion(ngsStill(0, 0, -10)).id("CFOV").envelope(ngsConstant(2.0f));
    w.chunk("LITE", 2).id("KEYS").motion(ngsStill(0, 0, 0)).id("LOPT").u8(0).u8(0).floats({255, 255, 255});
    w.envelope(ngsConstant(1.0f));
    w.options(0, lastFrame, 25, 0.1f, 0.1f, 0.1f);
    writeWholeFile(dir.file("shot.ngs"), w.bytes);
    if (!visibilityFile.empty()) writeWholeFile(dir.file("shot.dat"), visibilityFile);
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

// The id pass alone: the scene (object 0 only) drawn at time 0 into the target with the
// polygon-id filler, ids and the faces seen written to ids and seen.
void idPass(Scene& s, SceneTarget& target, std::vector<uint32_t>& ids, std::vector<uint8_t>& seen) {
  uint8_t* seenTables[1] = {seen.data()};
  const uint8_t seeThrough[1] = {0};
  polygonIds = PolygonIdState{ids.data(), nullptr, seenTables, seeThrough, 1, 0};
  renderContext.idFiller = fillPolygonId;
  target.bind(s, 1, 1);
  s.time = 0;
  renderScene(&s, RM_SCENE_CAMERA);
  renderContext.idFiller = nullptr;
  polygonIds = PolygonIdState{};
}

class VisibilityBake : public ::testing::Test {
 protected:
  void SetUp() override { rendererStart(160, 120); }
  void TearDown() override { rendererStop(); }
};

const VisibilityRecord* recordOf(const std::vector<VisibilityRecord>& table, int object) {
  for (const VisibilityRecord& r : table)
    if (r.object == object) return &r;
  return nullptr;
}

// The box stays behind the wall up to frame 24 and is beside it, in view, from frame 25: slices
// 0-2 do not list it, slices 3-5 list it with the faces turned to the camera (front, bottom
// seen from below, right) and not the others. The wall shows its front face only.
TEST_F(VisibilityBake, HiddenBehindAWallInOneSliceAndSeenInAnother) {
  BakeFixture f;
  ASSERT_TRUE(f.load({{"wall.lwo", {key(0, 0, 0, 0)}},
                      {"box.lwo", {key(0, -2.5f, 2.5f, 5), key(24, -2.5f, 2.5f, 5), key(25, -8, 2.5f, 5),
                                   key(47, -8, 2.5f, 5)}}},
                     47));
  BakeCounts counts;
  VisibilityTables tables = bakeVisibility(&f.scene(), BakeOptions{}, &counts);
  ASSERT_EQ(tables.size(), 6u);
  EXPECT_EQ(counts.judged, 2);
  EXPECT_EQ(counts.renders, 2 * (5 * 18 + 16));  // the last slice ends at frame 47
  const std::vector<unsigned char> wallFlags = {1, 0, 0, 0, 0, 0};
  const std::vector<unsigned char> boxFlags = {1, 0, 1, 0, 0, 1};
  for (int k = 0; k < 6; k++) {
    SCOPED_TRACE("slice " + std::to_string(k));
    const VisibilityRecord* wall = recordOf(tables[k], 0);
    const VisibilityRecord* moved = recordOf(tables[k], 1);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->polygonFlags, wallFlags);
    if (k < 3) {
      EXPECT_EQ(moved, nullptr);
    } else {
      ASSERT_NE(moved, nullptr);
      EXPECT_EQ(moved->polygonFlags, boxFlags);
    }
  }
  // The scene's own fields are back as they were.
  EXPECT_EQ(f.scene().renderTarget, nullptr);
  EXPECT_EQ(f.scene().visibilityCount, 1);
  EXPECT_EQ(renderContext.idFiller, nullptr);

  // Written with the visibility writer, the file loads back as the same tables, and a render
  // uses the slice of its time (15.9: 1, 17.9: 2, beyond the last: the last, -3: the first).
  BakeFixture g;
  g.visibilityFile = writeVisibility(tables);
  ASSERT_TRUE(g.load({{"wall.lwo", {key(0, 0, 0, 0)}},
                      {"box.lwo", {key(0, -2.5f, 2.5f, 5), key(24, -2.5f, 2.5f, 5), key(25, -8, 2.5f, 5),
                                   key(47, -8, 2.5f, 5)}}},
                     47));
  Scene& s = g.scene();
  ASSERT_EQ(s.visibilityCount, 6);
  for (int k = 0; k < 6; k++) {
    EXPECT_EQ(s.visibility[k][1].visible, k >= 3 ? 1 : 0) << k;
    EXPECT_EQ(std::vector<unsigned char>(s.visibility[k][0].polygonFlags, s.visibility[k][0].polygonFlags + 6),
              wallFlags);
  }
  SceneTarget target(160, 120);
  target.bind(s, s.clearMode, s.clearDepth);
  for (auto [time, slice] : {std::pair<double, int>{15.9, 1}, {17.9, 2}, {100.0, 5}, {-3.0, 0}}) {
    s.time = time;
    renderScene(&s, RM_SCENE_CAMERA);
    EXPECT_EQ(s.visibilityFrame, slice) << time;
  }
  s.renderTarget = nullptr;
}

// The card lies just below the eye line, seen almost edge on: at 640 x 480 its upper face
// covers pixels, at 160 x 120 it covers no pixel sample, so the id pass alone misses it. The
// baker's margin flags it; the face turned away stays unflagged.
TEST_F(VisibilityBake, EdgeOnFaceBelowAPixelIsFlaggedTheFaceTurnedAwayIsNot) {
  BakeFixture f;
  ASSERT_TRUE(f.load({{"card.lwo", {key(0, 0, -0.05f, 0)}}}, 7));
  Scene& s = f.scene();
  // The player's size: the card is drawn (white on black).
  {
    rendererStop();
    rendererStart(640, 480);
    SceneTarget target(640, 480);
    target.bind(s, 1, 1);
    s.time = 0;
    renderScene(&s, RM_SCENE_CAMERA);
    EXPECT_LT(target.count(0), 640 * 480);
    s.renderTarget = nullptr;
    rendererStop();
    rendererStart(160, 120);
  }
  // The id pass alone at the coarse size: no id anywhere.
  {
    SceneTarget target(160, 120);
    std::vector<uint32_t> ids(160 * 120);
    std::vector<uint8_t> seen(2, 0);
    idPass(s, target, ids, seen);
    int withId = 0;
    for (uint32_t id : ids) withId += id != 0;
    EXPECT_EQ(withId, 0);
    EXPECT_EQ(seen[0] + seen[1], 0);
    s.renderTarget = nullptr;
  }
  VisibilityTables tables = bakeVisibility(&s, BakeOptions{});
  ASSERT_EQ(tables.size(), 1u);
  const VisibilityRecord* r = recordOf(tables[0], 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->polygonFlags, (std::vector<unsigned char>{1, 0}));
}

// Objects whose faces the baker cannot judge are listed whole in every slice, and the id pass
// writes the ids of the faces that win: the box's front face covers the middle of the picture.
TEST_F(VisibilityBake, IdPassNamesTheFaceInFront) {
  BakeFixture f;
  ASSERT_TRUE(f.load({{"box.lwo", {key(0, 0, 0, 0)}}}, 7));
  Scene& s = f.scene();
  SceneTarget target(160, 120);
  std::vector<uint32_t> ids(160 * 120);
  std::vector<uint8_t> seen(6, 0);
  idPass(s, target, ids, seen);
  EXPECT_EQ(ids[60 * 160 + 80], polygonId(0, 0));
  EXPECT_EQ(ids[0], 0u);
  EXPECT_EQ(target.count(0), 160 * 120);  // nothing drawn in colour
  s.renderTarget = nullptr;
  // Made a shadow caster, the box is kept whole.
  s.objects[0].optionBits = 2;
  EXPECT_FALSE(judgedByFaces(&s, &s.objects[0]));
  VisibilityTables tables = bakeVisibility(&s, BakeOptions{});
  ASSERT_EQ(tables.size(), 1u);
  ASSERT_EQ(tables[0].size(), 1u);
  EXPECT_EQ(tables[0][0].polygonFlags, std::vector<unsigned char>(6, 1));
}

}  // namespace

namespace {

// The widened depth takes the farthest stamp of each 3 x 3 neighbourhood as the fillers compare
// on the parity (odd parity stamps carry bit 31, 0 is empty on both), and a hole counts as
// empty.
TEST(WidenDepth, FarthestOfTheNeighbourhoodOnBothParitiesAndHoles) {
  for (int parity = 0; parity < 2; parity++) {
    SCOPED_TRACE("parity " + std::to_string(parity));
    const uint32_t bit = parity ? 0x80000000u : 0u;
    // 4 x 3: a near stamp everywhere, one farther stamp at (0, 0), nothing at (3, 2).
    std::vector<uint32_t> in(12, 5000u + bit), out(12, 1u);
    in[0] = 3000u + bit;
    in[11] = 0u;
    widenDepth(in.data(), nullptr, out.data(), 4, 3, parity);
    EXPECT_EQ(out[0], 3000u + bit);
    EXPECT_EQ(out[1 * 4 + 1], 3000u + bit);  // (1, 1) sees (0, 0)
    EXPECT_EQ(out[1 * 4 + 2], 0u);           // (2, 1) sees the empty (3, 2)
    EXPECT_EQ(out[3], 5000u + bit);          // (3, 0) sees neither
    std::vector<uint8_t> holes(12, 0);
    holes[3] = 1;
    widenDepth(in.data(), holes.data(), out.data(), 4, 3, parity);
    EXPECT_EQ(out[3], 0u);
    EXPECT_EQ(out[4 + 2], 0u);
    EXPECT_EQ(out[0], 3000u + bit);
  }
}

}  // namespace
