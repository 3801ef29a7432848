/*
 * Tests loadMeta and freeMeta on scene files kept in a temporary folder. SetUp writes one textured
 * square object and its 256-entry bitmap. Each test then writes scene images, either as separate
 * ngs files or packed into a met file, plus optional visibility files, marks slots with plan, and
 * checks what loadMeta filled in and logged. TearDown always calls freeMeta, so a test may leave
 * its scenes loaded; failure cases call freeMeta between loads so the same slots and meta can be
 * reused. A last test checks how replaceExtension rewrites names.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/alloc.h"
#include "demo/script.h"
#include "render/select_fillers.h"
#include "scene/meta.h"
#include "scene_test_util.h"
#include "writers/image_writers.h"
#include "writers/lwo_writer.h"
#include "writers/scene_writer.h"

namespace {

class LoadMeta : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points plain-file lookups at the temporary folder, so bare names given in the scenes, such
    // as square.lwo and pic.bmp, resolve inside it. TearDown sets it back to the current folder.
    setPlainFileFolder(dir.path().c_str());
    LwobObject square;
    square.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    square.polygons = {{{0, 1, 2}, 1}, {{0, 2, 3}, 1}, {{0, 1}, 1}};
    square.surfaceNames = {"S"};
    // The planar image map names pic.bmp, so loading any scene that uses the square also loads one
    // texture; the first test expects exactly one.
    square.surfaces = {{"S", lwoConcat({sub("CTEX", lwoText("Planar Image Map")), sub("TIMG", lwoText("pic.bmp"))})}};
    put("square.lwo", writeLwob(square));
    std::vector<uint8_t> pixels(256, 3), palette(1024);
    // Each palette byte is its own index masked to seven bits. Entry 1 therefore holds bytes 4, 5,
    // 6, 7, and entry 255 starts at byte 1020; the palette checks at the end of the first test
    // rest on this.
    for (int i = 0; i < 1024; i++) palette[i] = static_cast<uint8_t>(i & 0x7F);
    Bytes bmp;
    writeBmp8(bmp, 256, 1, pixels.data(), palette.data(), 256);
    put("pic.bmp", bmp);
  }
  void TearDown() override {
    // This also runs after tests that already called freeMeta, so a second call on freed or
    // never-loaded slots must be harmless.
    freeMeta(&archive, slots, 4, &meta);
    setPlainFileFolder(".");
  }
  static Bytes sub(const char* id, const Bytes& data) {
    Bytes out;
    lwoSubchunk(out, id, data);
    return out;
  }
  void put(const std::string& name, const Bytes& bytes) { writeWholeFile(dir.file(name), bytes); }
  // A scene of one square object and one null object; frames give its first frame.
  static Bytes sceneImage(int firstFrame) {
    // The header announces two objects, no bones and one light; the OBJ and LITE chunks below fill
    // those records in order.
    NgsWriter w(2, 0, 1, 1);
    w.chunk("OBJ ", 1).id("FILE").text("square.lwo");
    w.chunk("OBJ ", 1).id("NULL");
    w.chunk("LITE", 1).id("LOPT").u8(0).u8(0).floats({255, 255, 255}).envelope(ngsConstant(1));
    // The first frame is the caller's, the last frame is 100, the rate is 25 frames per second,
    // and the ambient light is black.
    w.options(firstFrame, 100, 25, 0, 0, 0);
    return w.bytes;
  }
  // Marks the slots named "sN.lws" as the meta-scene's list in order.
  void plan(std::initializer_list<int> list, const char* fileName = "") {
    // Restarting the count makes each call replace the list rather than extend it.
    meta.sceneCount = 0;
    for (int index : list) {
      meta.sceneIndex[meta.sceneCount++] = index;
      // Tests write the matching sN.ngs and sN.dat files, and the logged messages show the loader
      // looking for those names next to the sN.lws slot name.
      std::snprintf(slots[index].name, sizeof slots[index].name, "s%d.lws", index);
      slots[index].inMeta = 1;
    }
    // An empty name makes loadMeta read every scene from its own ngs file, as the first test does.
    std::snprintf(meta.fileName, sizeof meta.fileName, "%s", fileName);
  }
  // Searches the whole captured log, so a message logged by an earlier load in the same test also
  // matches.
  bool logged(const std::string& text) const { return log.text().find(text) != std::string::npos; }

  LogCapture log;
  TempDir dir;
  paqbinfile archive;
  SceneSlot slots[4] = {};
  MetaSlot meta = {};
};

TEST_F(LoadMeta, SceneBySceneWithAndWithoutVisibility) {
  put("s0.ngs", sceneImage(7));
  put("s2.ngs", sceneImage(9));
  // Three tables for scene 2: the first gives object 0 the polygon flags 1, 0; the second is
  // empty; the third gives object 1 no flags and object 0 the flags 0, 1.
  put("s2.dat", writeVisibility({{{0, {1, 0}}}, {}, {{1, {}}, {0, {0, 1}}}}));
  plan({0, 2});
  // loadMeta returns 1 on success and 0 on failure; the log is printed when the assertion fails.
  ASSERT_EQ(loadMeta(&archive, slots, 4, &meta, selectFillers), 1) << log.text();
  EXPECT_EQ(slots[0].loaded, 1);
  EXPECT_EQ(slots[2].loaded, 1);
  EXPECT_EQ(slots[1].loaded, 0);
  EXPECT_EQ(slots[0].meta, &meta);
  EXPECT_EQ(slots[0].scene.firstFrame, 7);
  EXPECT_EQ(slots[2].scene.firstFrame, 9);
  EXPECT_EQ(slots[0].scene.objects[0].mesh, slots[2].scene.objects[0].mesh);  // shared by name
  // The null object has no mesh, and both scenes name the same square.lwo, so the table holds a
  // single entry.
  EXPECT_EQ(meta.meshCount, 1);
  // Without a visibility file: one table, everything visible.
  EXPECT_TRUE(logged("loadMeta: Note - Visibility file does not exist\r\n"));
  const Scene& a = slots[0].scene;
  ASSERT_EQ(a.visibilityCount, 1);
  EXPECT_EQ(a.visibility[0][0].visible, 1);
  // The square's polygons are all flagged visible, while the null object gets no flag array at
  // all.
  EXPECT_EQ(a.visibility[0][0].polygonFlags[1], 1);
  EXPECT_EQ(a.visibility[0][1].visible, 1);
  EXPECT_EQ(a.visibility[0][1].polygonFlags, nullptr);
  // With one: three slices; an empty slice hides objects with polygons only.
  const Scene& b = slots[2].scene;
  ASSERT_EQ(b.visibilityCount, 3);
  EXPECT_EQ(b.visibility[0][0].visible, 1);
  EXPECT_EQ(b.visibility[0][0].polygonFlags[0], 1);
  EXPECT_EQ(b.visibility[0][0].polygonFlags[1], 0);
  EXPECT_EQ(b.visibility[1][0].visible, 0);
  EXPECT_EQ(b.visibility[1][0].polygonFlags, nullptr);
  EXPECT_EQ(b.visibility[1][1].visible, 1);
  EXPECT_EQ(b.visibility[2][0].polygonFlags[1], 1);
  // Palettes widened to four 16-bit words per entry, each twice the byte.
  ASSERT_EQ(meta.textureCount, 1);
  const uint16_t* wide = reinterpret_cast<const uint16_t*>(meta.textureTable[0].texture->palette);
  // Entry 1 starts at palette byte 4, so its first word is 2 * 4 = 8 and its third is 2 * 6 = 12.
  EXPECT_EQ(wide[4 * 1 + 0], 2 * 4);
  EXPECT_EQ(wide[4 * 1 + 2], 2 * 6);
  // The fourth word is zero even though palette byte 7 holds 7.
  EXPECT_EQ(wide[4 * 1 + 3], 0);
  // Entry 255's second word comes from palette byte 1021, masked to seven bits and then doubled.
  EXPECT_EQ(wide[4 * 255 + 1], 2 * (1021 & 0x7F));
}

// A META file the script names but the data lacks: the scenes load from their own files, after
// a note that names the missing file.
TEST_F(LoadMeta, MissingMetaFileFallsBackToSceneFilesWithANote) {
  put("s0.ngs", sceneImage(3));
  // club.met is never written to the folder.
  plan({0}, "club.met");
  ASSERT_EQ(loadMeta(&archive, slots, 4, &meta, selectFillers), 1) << log.text();
  EXPECT_EQ(slots[0].scene.firstFrame, 3);
  EXPECT_TRUE(logged("loadMeta: Note - META file club.met not found, loading its scenes from their own files\r\n"))
      << log.text();
}

TEST_F(LoadMeta, FreeMetaGivesBackEverything) {
  // allocatedBytes only counts when the heap functions are interposed.
  if (!allocInterposed()) GTEST_SKIP() << "sanitizer build: the heap is not interposed";
  put("s0.ngs", sceneImage(1));
  put("s1.ngs", sceneImage(2));
  put("s1.dat", writeVisibility({{{0, {1, 1}}}}));
  plan({0, 1});
  // A snapshot taken before loading must equal the count after freeMeta, so every allocation of
  // the load, including visibility tables and textures, has to be given back.
  int32_t before = allocatedBytes.load();
  ASSERT_EQ(loadMeta(&archive, slots, 4, &meta, selectFillers), 1) << log.text();
  EXPECT_GT(allocatedBytes.load(), before);
  freeMeta(&archive, slots, 4, &meta);
  EXPECT_EQ(slots[0].loaded, 0);
  EXPECT_EQ(allocatedBytes.load(), before);
}

TEST_F(LoadMeta, MetaFileRoundRobin) {
  Bytes first = sceneImage(11), second = sceneImage(22);
  put("group.met", writeMeta({first, second}));
  plan({3, 1, 0, 2}, "group.met");
  slots[1].inMeta = 0;  // not loaded and consumes no image
  ASSERT_EQ(loadMeta(&archive, slots, 4, &meta, selectFillers), 1) << log.text();
  // Excluded slots are skipped in plan order: slot 3 takes image 0, slot 0 takes image 1, and slot
  // 2 wraps back to image 0, which causes the note about loading scenes more than once.
  EXPECT_EQ(slots[3].scene.firstFrame, 11);
  EXPECT_EQ(slots[0].scene.firstFrame, 22);
  EXPECT_EQ(slots[2].scene.firstFrame, 11);
  EXPECT_EQ(slots[1].loaded, 0);
  EXPECT_TRUE(logged("loadMeta: processing scene 3: s3.lws\r\n"));
  EXPECT_TRUE(logged("loadMeta: Note - Loading some scene(s) more than once\r\n"));
}

TEST_F(LoadMeta, FailuresAndTheirMessages) {
  // A four-byte file whose tag is not the one a meta file starts with.
  put("bad.met", Bytes{'M', 'E', 'T', 'X'});
  plan({0}, "bad.met");
  EXPECT_EQ(loadMeta(&archive, slots, 4, &meta, selectFillers), 0);
  EXPECT_TRUE(logged("LoadMeta: not a meta-file!\r\n"));
  freeMeta(&archive, slots, 4, &meta);

  put("cut.met", writeMeta({Bytes(40, 1)}));
  Bytes cut;
  readWholeFile(dir.file("cut.met"), cut);
  // Keeping 20 of the bytes leaves the 40-byte image's recorded size running past the end of the
  // file.
  cut.resize(20);
  put("cut.met", cut);
  plan({0}, "cut.met");
  EXPECT_EQ(loadMeta(&archive, slots, 4, &meta, selectFillers), 0);
  EXPECT_TRUE(logged("LoadMeta: ERROR - scene image runs past the end of the file!\r\n"));
  freeMeta(&archive, slots, 4, &meta);

  // Too short to be a scene image.
  put("s1.ngs", Bytes{'N', 'O'});
  plan({1});
  EXPECT_EQ(loadMeta(&archive, slots, 4, &meta, selectFillers), 0);
  EXPECT_TRUE(logged("could not load scene s1.ngs from file...\r\n"));
  freeMeta(&archive, slots, 4, &meta);

  // Each bad visibility file for s2 must fail the load with its own message followed by the
  // generic visibility failure line.
  struct Case {
    Bytes visibility;
    const char* message;
  } cases[] = {
      {writeVisibility({{{2, {}}}}), "loadMeta: ERROR - visibility record outside the object array!"},
      {writeVisibility({{{0, {1}}}}), "loadMeta: ERROR - visibility file ends inside a table!"},
      {Bytes{5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "loadMeta: ERROR - visibility file ends inside a table!"},
  };
  // A single valid scene image serves every case; only s2.dat changes between them.
  put("s2.ngs", sceneImage(1));
  for (const Case& c : cases) {
    put("s2.dat", c.visibility);
    plan({2});
    EXPECT_EQ(loadMeta(&archive, slots, 4, &meta, selectFillers), 0);
    EXPECT_TRUE(logged(std::string(c.message) + "\r\ncould not load visibility-file\r\n")) << c.message;
    freeMeta(&archive, slots, 4, &meta);
  }
  // A scene named by the script whose "ngs" file is missing but whose own file exists.
  put("s3.lws", Bytes{'L', 'W', 'S', 'C'});
  plan({3});
  // Rather than returning 0, loadMeta ends through the fatal path here, and the expected exit
  // status is 7.
  EXPECT_EQ(fatalStatusOf([&] { loadMeta(&archive, slots, 4, &meta, selectFillers); }), 7);
}

TEST(ReplaceExtension, LastThreeCharacters) {
  char out[80];
  replaceExtension("scenes/intro.lws", "ngs", out, sizeof out);
  EXPECT_STREQ(out, "scenes/intro.ngs");
  // A name shorter than three characters loses nothing, and the extension is simply appended.
  replaceExtension("ab", "dat", out, sizeof out);
  EXPECT_STREQ(out, "abdat");
}

}  // namespace
