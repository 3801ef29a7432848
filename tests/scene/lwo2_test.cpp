/*
 * Tests of the second-form object reader, run through the SceneFiles fixture. Each test builds an
 * object in memory with the writer helpers, puts the bytes into the test folder under a name,
 * loads it, then checks the mesh counts, the surfaces looked up by name in the shared meta tables,
 * and the lines in the log. Surface descriptions are built from nested subchunks with sub and
 * lwo2Block. Surfaces outlive a single load, so tests that reuse a name either rely on that or
 * reset the meta tables between loads. The last two tests use the sample folder and skip when it
 * is absent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "scene_test_util.h"
#include "writers/image_writers.h"
#include "writers/lwo_writer.h"

namespace {

// Wraps data in a single subchunk with the given id.
Bytes sub(const char* id, const Bytes& data) {
  Bytes out;
  lwoSubchunk(out, id, data);
  return out;
}

// Two triangles and a line over four points, tagged by the given chunk.
Lwo2Layer squareLayer(std::vector<std::pair<unsigned, unsigned>> tags = {}) {
  // Each tag pair is (polygon index, tag index); for example {{1, 1}} gives the second triangle
  // tag 1 and leaves the rest on tag 0. The two-index entry is counted as a line, not a polygon.
  Lwo2Layer layer;
  layer.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  Lwo2Polygons p;
  p.polygons = {{0, 1, 2}, {0, 2, 3}, {0, 1}};
  p.surfaceTags = std::move(tags);
  layer.polygonChunks.push_back(p);
  return layer;
}

using LoadLWO2 = SceneFiles;

// Tag 0, "Zero", has no description, so it is warned about and keeps the floor diffuse of 0.001.
// Colour (1, 0.5, 0) becomes 0xFF7F00 because 0.5 x 255 = 127.5 truncates to 0x7F. The vertex
// shade 0.5 is red 1 times diffuse 0.5.
TEST_F(LoadLWO2, TagsBindSurfacesAndUntaggedFacesTakeTagZero) {
  Lwo2Object o;
  o.tags = {"Zero", "One"};
  o.layers = {squareLayer({{1, 1}})};
  o.surfaces = {{"One", "", lwoConcat({sub("COLR", lwoConcat({lwoFloats({1, 0.5f, 0}), lwoU16(0)})),
                                        sub("DIFF", lwoConcat({lwoFloats({0.5f}), lwoU16(0)})),
                                        sub("LUMI", lwoConcat({lwoFloats({0.25f}), lwoU16(0)})),
                                        sub("SPEC", lwoFloats({0.5f})), sub("ADTR", lwoFloats({0.49f})),
                                        sub("BUMP", lwoFloats({0.5f}))})}};
  put("t.lwo", writeLwo2(o));
  Mesh* m = load("t.lwo");
  ASSERT_NE(m, nullptr) << log.text();
  EXPECT_EQ(m->pointCount, 4);
  EXPECT_EQ(m->polygonCount, 2);
  EXPECT_EQ(m->lineCount, 1);
  EXPECT_EQ(m->surfaceCount, 2);
  EXPECT_EQ(m->polygons[0].surface, surface("Zero"));
  EXPECT_EQ(m->polygons[1].surface, surface("One"));
  EXPECT_EQ(m->polygons[1].surfaceIndex, 1);
  Surface* one = surface("One");
  EXPECT_EQ(one->colour, 0xFF7F00);
  EXPECT_FLOAT_EQ(one->diffuse, 0.5f);
  EXPECT_FLOAT_EQ(one->luminosity, 0.25f);
  EXPECT_EQ(one->flags, SF_HIGHLIGHT);
  EXPECT_FLOAT_EQ(one->bumpAmplitude, 0.5f);  // starts at 1.0 in this form
  EXPECT_FLOAT_EQ(m->polygons[1].vertices[0].shade[0], 0.5f);
  EXPECT_TRUE(logged("loadLWO2: WARNING - object uses undefined surface\r\n"));  // "Zero"
  EXPECT_FLOAT_EQ(surface("Zero")->diffuse, 0.001f);
}

// Each channel is clamped to its own byte (2.0 to 0xFF, -1 to 0, 1e30 to 0xFF), so no value spills
// into a neighbouring channel, while the float red keeps the unclamped 2.0.
TEST_F(LoadLWO2, ColourChannelsOutsideTheirRangeStayInTheirByte) {
  Lwo2Object o;
  o.tags = {"Hot"};
  o.layers = {squareLayer()};
  o.surfaces = {{"Hot", "", sub("COLR", lwoConcat({lwoFloats({2.0f, -1.0f, 1e30f}), lwoU16(0)}))}};
  put("hot.lwo", writeLwo2(o));
  ASSERT_NE(load("hot.lwo"), nullptr);
  EXPECT_EQ(surface("Hot")->colour, 0xFF00FF);
  EXPECT_FLOAT_EQ(surface("Hot")->red, 2.0f);
}

// Two maps are named "uv" and the later one wins: point 0's (0.25, 1) becomes u = 0.25 x 256 = 64
// and v = 256, and point 2's u becomes 1 x 256. "Skin.shade" matches the surface by its prefix;
// "Bone" does not.
TEST_F(LoadLWO2, UvMapBindsTheLastMapOfItsNameAndColourMapsMatchByPrefix) {
  Lwo2Object o;
  o.tags = {"Skin"};
  Lwo2Layer layer = squareLayer();
  layer.vertexMaps = {{"TXUV", 2, "uv", {{0, {0.5f, 0.5f}}}},
                      {"TXUV", 2, "uv", {{0, {0.25f, 1}}, {2, {1, 0}}}},
                      {"TXUV", 2, "other", {{0, {0.75f, 0.75f}}}},
                      {"COLR", 3, "Skin.shade", {{0, {0.1f, 0.2f, 0.3f}}}},
                      {"COLR", 3, "Bone", {{0, {0.9f, 0.9f, 0.9f}}}}};
  o.layers = {layer};
  // PROJ 5 is read as UV projection; the WRPW and WRPH values 2 and 3 become the tile counts but
  // do not scale the stored coordinates.
  Bytes block = lwo2Block("COLR", lwoConcat({sub("PROJ", lwoU16(5)), sub("AXIS", lwoU16(1)),
                                             sub("VMAP", lwoText("uv")),
                                             sub("WRPW", lwoConcat({lwoFloats({2}), lwoU16(0)})),
                                             sub("WRPH", lwoConcat({lwoFloats({3}), lwoU16(0)}))}));
  o.surfaces = {{"Skin", "", sub("BLOK", block)}};
  put("uv.lwo", writeLwo2(o));
  Mesh* m = load("uv.lwo");
  ASSERT_NE(m, nullptr) << log.text();
  Surface* s = surface("Skin");
  EXPECT_EQ(s->projection, PROJ_UV);
  EXPECT_EQ(s->axis, 1);
  EXPECT_STREQ(s->uvMapName, "uv");
  EXPECT_FLOAT_EQ(s->tileU, 2);
  EXPECT_FLOAT_EQ(s->tileV, 3);
  const PolygonVertex* v = m->polygons[0].vertices;
  EXPECT_FLOAT_EQ(v[0].u, 64);
  EXPECT_FLOAT_EQ(v[0].v, 256);
  EXPECT_FLOAT_EQ(v[2].u, 256);
  EXPECT_FLOAT_EQ(v[1].u, 0);  // not in the map
  EXPECT_FLOAT_EQ(v[0].shade[0], 0.1f * 0.001f);  // colour map times the floor diffuse
  EXPECT_FLOAT_EQ(v[0].shade[2], 0.3f * 0.001f);
  EXPECT_FLOAT_EQ(v[1].shade[0], 0.0f);  // the map covers every point, unset ones are 0
}

TEST_F(LoadLWO2, TextureBlocksByChannel) {
  std::vector<uint8_t> pixels(256, 1), palette(1024, 0);
  Bytes bmp;
  // A 256 x 1 eight-bit picture, every pixel index 1, with a black 256-entry palette: just enough
  // to be a loadable texture.
  writeBmp8(bmp, 256, 1, pixels.data(), palette.data(), 256);
  put("wood.bmp", bmp);
  Lwo2Object o;
  o.tags = {"Diff", "Col", "Bump", "None", "Far"};
  o.layers = {squareLayer({{1, 1}, {2, 2}})};
  // The clip path carries a drive prefix and folder, yet the texture is found by its bare file
  // name "wood.bmp" in the test folder.
  o.clips = {"C:textures/wood.bmp"};
  Bytes colour = lwoConcat({sub("TMAP", lwoConcat({sub("CNTR", lwoConcat({lwoFloats({1, 2, 3}), lwoU16(0)})),
                                                    sub("SIZE", lwoConcat({lwoFloats({4, 5, 6}), lwoU16(0)}))})),
                            sub("PROJ", lwoU16(4)), sub("AXIS", lwoU16(7)), sub("IMAG", lwoU16(1))});
  // One surface per case: a DIFF block (ignored), a COLR block with front projection and axis 7, a
  // BUMP block, a COLR block that meets IMAG 0 before its AXIS, and a COLR block naming clip 5
  // when there is only one clip.
  o.surfaces = {
      {"Diff", "", sub("BLOK", lwo2Block("DIFF", lwoConcat({sub("PROJ", lwoU16(2)), sub("IMAG", lwoU16(1))})))},
      {"Col", "", sub("BLOK", lwo2Block("COLR", colour))},
      {"Bump", "",
       lwoConcat({sub("BUMP", lwoFloats({2})),
                  sub("BLOK", lwo2Block("BUMP", lwoConcat({sub("IMAG", lwoU16(1)), sub("TAMP", lwoFloats({0.5f})),
                                                           sub("PROJ", lwoU16(2))})))})},
      {"None", "", sub("BLOK", lwo2Block("COLR", lwoConcat({sub("PROJ", lwoU16(1)), sub("IMAG", lwoU16(0)),
                                                           sub("AXIS", lwoU16(2))})))},
      {"Far", "", sub("BLOK", lwo2Block("COLR", lwoConcat({sub("PROJ", lwoU16(1)), sub("IMAG", lwoU16(5))})))}};
  put("b.lwo", writeLwo2(o));
  ASSERT_NE(load("b.lwo"), nullptr) << log.text();
  Surface* diff = surface("Diff");
  EXPECT_EQ(diff->projection, PROJ_NONE);
  EXPECT_EQ(diff->flags, 0u);
  EXPECT_EQ(diff->colourTexture, nullptr);
  Surface* col = surface("Col");
  EXPECT_EQ(col->projection, PROJ_PLANAR);  // front projection is read as planar
  EXPECT_EQ(col->axis, 0);                  // axis 7 names no axis
  EXPECT_FLOAT_EQ(col->centre[2], 3);
  EXPECT_FLOAT_EQ(col->size[0], 4);
  EXPECT_EQ(col->flags, SF_TEXTURED);
  ASSERT_NE(col->colourTexture, nullptr);
  EXPECT_STREQ(meta.textureTable[0].name, "wood.bmp");
  Surface* bump = surface("Bump");
  EXPECT_EQ(bump->flags, SF_BUMP);
  EXPECT_EQ(bump->bumpTexture, col->colourTexture);
  // The amplitude is the starting 1.0 times BUMP 2 times TAMP 0.5.
  EXPECT_FLOAT_EQ(bump->bumpAmplitude, 1.0f);  // 1.0 x 2 x 0.5
  EXPECT_EQ(bump->projection, PROJ_NONE);      // projection is for the colour channel only
  Surface* none = surface("None");
  EXPECT_EQ(none->projection, PROJ_NONE);
  // AXIS 2 comes after IMAG 0, so it is never read and the axis stays 0.
  EXPECT_EQ(none->axis, 0);  // the block went inert at IMAG 0
  Surface* far = surface("Far");
  EXPECT_EQ(far->colourTexture, nullptr);
  EXPECT_EQ(far->flags, 0u);
  EXPECT_TRUE(logged("LoadLWO2: WARNING - texture block names a clip that was not read\r\n"));
}

// A block's image "clip 0" (no image) turns the surface's projection off whatever the block's
// channel, like "(none)" in the first form, and leaves the rest of the block unread.
TEST_F(LoadLWO2, ImageClipZeroTurnsTheProjectionOff) {
  std::vector<uint8_t> pixels(256, 1), palette(1024, 0);
  Bytes bmp;
  writeBmp8(bmp, 256, 1, pixels.data(), palette.data(), 256);
  put("wood.bmp", bmp);
  // A colour block with projection 0 on clip 1; as the first block of most cases it gives the
  // surface planar projection and a texture.
  Bytes planar = sub("BLOK", lwo2Block("COLR", lwoConcat({sub("PROJ", lwoU16(0)), sub("IMAG", lwoU16(1))})));
  auto emptyBlock = [](const char* channel) {
    return lwo2Block(channel, lwoConcat({sub("IMAG", lwoU16(0)), sub("TAMP", lwoFloats({4}))}));
  };
  Bytes noHeader;  // a block whose channel is still unknown
  lwoSubchunk(noHeader, "IMAG", lwoU16(0));
  struct Case {
    const char* surface;
    Bytes blocks;
    int projection;
  } cases[] = {
      {"Bump", lwoConcat({planar, sub("BLOK", emptyBlock("BUMP"))}), PROJ_NONE},
      {"Colour", lwoConcat({planar, sub("BLOK", emptyBlock("COLR"))}), PROJ_NONE},
      {"Unknown", lwoConcat({planar, sub("BLOK", noHeader)}), PROJ_NONE},
      {"Diffuse", lwoConcat({planar, sub("BLOK", emptyBlock("DIFF"))}), PROJ_PLANAR},
      {"BumpFirst", lwoConcat({sub("BLOK", emptyBlock("BUMP")), planar}), PROJ_PLANAR},
  };
  Lwo2Object o;
  o.layers = {squareLayer()};
  o.clips = {"wood.bmp"};
  // All cases become surfaces of one object; every polygon stays on tag 0, yet each listed surface
  // is still read and checked.
  for (const Case& c : cases) {
    o.tags.push_back(c.surface);
    o.surfaces.push_back({c.surface, "", c.blocks});
  }
  put("c0.lwo", writeLwo2(o));
  ASSERT_NE(load("c0.lwo"), nullptr) << log.text();
  for (const Case& c : cases) {
    Surface* s = surface(c.surface);
    EXPECT_EQ(s->projection, c.projection) << c.surface;
    EXPECT_NE(s->colourTexture, nullptr) << c.surface;  // the texture stays; its coordinates stay 0
    EXPECT_EQ(s->bumpTexture, nullptr) << c.surface;
    EXPECT_FLOAT_EQ(s->bumpAmplitude, 1.0f) << c.surface;  // the inert block's TAMP is not read
  }
}

// Surface names longer than 63 characters are refused (cut short, two of them sharing their
// first 63 characters would share one surface); clip paths of any length keep their file name.
TEST_F(LoadLWO2, LongNamesAreRefusedNotCut) {
  // 63 characters, the longest name accepted.
  const std::string name63 = std::string(62, 's') + "a";
  Lwo2Object fits;
  fits.tags = {name63};
  fits.layers = {squareLayer()};
  fits.surfaces = {{name63, "", sub("DIFF", lwoConcat({lwoFloats({0.5f}), lwoU16(0)}))}};
  put("fits.lwo", writeLwo2(fits));
  ASSERT_NE(load("fits.lwo"), nullptr) << log.text();
  // tagged1 and tagged2 carry 64-character tags that differ only in the last character; described
  // carries a 63-character tag but a 64-character surface description.
  Lwo2Object tagged1 = fits, tagged2 = fits, described = fits;
  tagged1.tags = {std::string(63, 'x') + "1"};
  tagged1.surfaces.clear();
  tagged2.tags = {std::string(63, 'x') + "2"};
  tagged2.surfaces.clear();
  const std::string undescribed63 = std::string(62, 's') + "b";
  described.tags = {undescribed63};
  described.surfaces = {{undescribed63 + "X", "", sub("DIFF", lwoConcat({lwoFloats({0.25f}), lwoU16(0)}))}};
  const std::pair<const char*, Lwo2Object> refused[] = {
      {"t1.lwo", tagged1}, {"t2.lwo", tagged2}, {"d.lwo", described}};
  for (const auto& [name, object] : refused) {
    // The search starts at the log's length before this load, so a message from an earlier case
    // cannot satisfy this one.
    size_t mark = log.text().size();
    put(name, writeLwo2(object));
    EXPECT_EQ(load(name), nullptr) << name;
    EXPECT_NE(log.text().find("LoadLWO2: ERROR - surface name too long!\r\n", mark), std::string::npos)
        << name << "\n" << log.text();
  }
  // The refused files add nothing except d.lwo's 63-character tag, which is entered before its
  // long description is refused; hence two surfaces, the second left undefined.
  EXPECT_EQ(meta.surfaceCount, 2);
  EXPECT_FALSE(surface(undescribed63.c_str())->defined);

  std::vector<uint8_t> pixels(256, 1), palette(1024, 0);
  Bytes bmp;
  writeBmp8(bmp, 256, 1, pixels.data(), palette.data(), 256);
  put("wood.bmp", bmp);
  Lwo2Object clipped;
  clipped.tags = {"Wood"};
  clipped.layers = {squareLayer()};
  // A 300-character folder in the clip path; only the final file name is used to find the picture.
  clipped.clips = {std::string(300, 'p') + "/wood.bmp"};
  clipped.surfaces = {{"Wood", "", sub("BLOK", lwo2Block("COLR", sub("IMAG", lwoU16(1))))}};
  put("clip.lwo", writeLwo2(clipped));
  ASSERT_NE(load("clip.lwo"), nullptr) << log.text();
  EXPECT_NE(surface("Wood")->colourTexture, nullptr) << log.text();
  EXPECT_STREQ(meta.textureTable[0].name, "wood.bmp");
}

// The second layer's four points are numbered after the first layer's four, so its vertex indices
// are offset by 4: polygon 2 corner 0 becomes 0 + 4, polygon 3 corner 2 becomes 3 + 4. Its PTCH
// chunk adds nothing.
TEST_F(LoadLWO2, LayersFormOneMeshAndOtherPolygonTypesAreDropped) {
  Lwo2Object o;
  o.tags = {"A", "B"};
  Lwo2Layer second = squareLayer({{0, 1}, {1, 1}});
  Lwo2Polygons patches;
  patches.type = "PTCH";
  patches.polygons = {{0, 1, 2, 3}};
  second.polygonChunks.push_back(patches);
  o.layers = {squareLayer(), second};
  put("l.lwo", writeLwo2(o));
  Mesh* m = load("l.lwo");
  ASSERT_NE(m, nullptr) << log.text();
  EXPECT_EQ(m->pointCount, 8);
  EXPECT_EQ(m->polygonCount, 4);
  EXPECT_EQ(m->lineCount, 2);
  EXPECT_EQ(m->polygons[2].vertices[0].pointIndex, 4);
  EXPECT_EQ(m->polygons[3].vertices[2].pointIndex, 7);
  EXPECT_EQ(m->polygons[2].surface, surface("B"));  // tags count from the latest polygon chunk
  EXPECT_EQ(m->polygons[0].surface, surface("A"));
}

// In an MBAL chunk the one-point entries become metaballs (count 2, second on point 2); the
// two-point entry becomes neither a ball nor a line.
TEST_F(LoadLWO2, MetaballOnlyObject) {
  Lwo2Object o;
  o.tags = {"Blob"};
  Lwo2Layer layer;
  layer.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  Lwo2Polygons balls;
  balls.type = "MBAL";
  balls.polygons = {{0}, {2}, {0, 1}};
  layer.polygonChunks = {balls};
  o.layers = {layer};
  put("mb.lwo", writeLwo2(o));
  Mesh* m = load("mb.lwo");
  ASSERT_NE(m, nullptr) << log.text();
  ASSERT_NE(m->metaballs, nullptr);
  EXPECT_EQ(m->metaballs->count, 2);
  EXPECT_EQ(m->metaballs->pointIndices[1], 2);
  EXPECT_FLOAT_EQ(m->metaballs->weights[2], 1.0f);
  EXPECT_EQ(m->metaballs->surface, surface("Blob"));
  EXPECT_EQ(m->polygonCount, 0);
  EXPECT_EQ(m->lineCount, 0);
}

// The source name of a.lwo is read past without disturbing the DIFF that follows; b.lwo's second
// description of "S" is skipped, so the diffuse stays 0.75.
TEST_F(LoadLWO2, DefinedSurfaceIsSkippedAndSourceNamesAreRead) {
  Lwo2Object a;
  a.tags = {"S"};
  a.layers = {squareLayer()};
  a.surfaces = {{"S", "source name", sub("DIFF", lwoConcat({lwoFloats({0.75f}), lwoU16(0)}))}};
  Lwo2Object b = a;
  b.surfaces = {{"S", "", sub("DIFF", lwoConcat({lwoFloats({0.25f}), lwoU16(0)}))}};
  put("a.lwo", writeLwo2(a));
  put("b.lwo", writeLwo2(b));
  ASSERT_NE(load("a.lwo"), nullptr) << log.text();
  EXPECT_FLOAT_EQ(surface("S")->diffuse, 0.75f);
  ASSERT_NE(load("b.lwo"), nullptr);
  EXPECT_FLOAT_EQ(surface("S")->diffuse, 0.75f);
}

// Each case breaks one rule: 21 TXUV maps, a description of a surface no tag names, a point index
// equal to the point count of 4, a polygon tag 3 with only one tag, and an unsupported form type.
TEST_F(LoadLWO2, BadFilesFailWithAMessage) {
  struct Case {
    const char* name;
    Lwo2Object object;
    const char* message;
  };
  std::vector<Case> cases;
  Lwo2Object maps;
  maps.tags = {"S"};
  maps.layers = {squareLayer()};
  for (int i = 0; i < 21; i++) maps.layers[0].vertexMaps.push_back({"TXUV", 2, "m", {}});
  cases.push_back({"uv.lwo", maps, "LoadLWO2: ERROR - maximum number of TXUVs exceeded!"});
  Lwo2Object unknownSurface;
  unknownSurface.tags = {"S"};
  unknownSurface.layers = {squareLayer()};
  unknownSurface.surfaces = {{"T", "", Bytes()}};
  cases.push_back({"s.lwo", unknownSurface, "LoadLWO2: ERROR - surface not found!"});
  Lwo2Object badPoint;
  badPoint.tags = {"S"};
  badPoint.layers = {squareLayer()};
  badPoint.layers[0].polygonChunks[0].polygons.push_back({0, 1, 4});
  cases.push_back({"p.lwo", badPoint, "LoadLWO2: ERROR - point index beyond the point count!"});
  Lwo2Object badTag;
  badTag.tags = {"S"};
  badTag.layers = {squareLayer({{0, 3}})};
  cases.push_back({"g.lwo", badTag, "LoadLWO2: ERROR - polygon tag names no surface!"});
  Lwo2Object lwo3 = badTag;
  lwo3.formType = "LWO3";
  cases.push_back({"3.lwo", lwo3, "loadLWO: ERROR - unknown object file format!"});
  for (const Case& c : cases) {
    put(c.name, writeLwo2(c.object));
    EXPECT_EQ(load(c.name), nullptr) << c.name;
    EXPECT_TRUE(logged(std::string(c.message) + "\r\n")) << c.name << "\n" << log.text();
  }
  // The tables of a full file: 7000 listed polygons load, one more fails.
  Lwo2Object many;
  many.tags = {"S"};
  many.layers = {squareLayer()};
  // 7000 listed polygons is the largest count accepted; the one pushed below exceeds it.
  many.layers[0].polygonChunks[0].polygons.assign(7000, {0, 1, 2});
  put("7000.lwo", writeLwo2(many));
  Mesh* m = load("7000.lwo");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->polygonCount, 7000);
  many.layers[0].polygonChunks[0].polygons.push_back({0, 1, 2});
  put("7001.lwo", writeLwo2(many));
  EXPECT_EQ(load("7001.lwo"), nullptr);
  EXPECT_TRUE(logged("LoadLWO2: ERROR - maximum number of polygons exceeded!\r\n"));
}

// The real object files of the sample folder: each loads with the counts its README gives,
// or fails with the message the reader gives for it.
TEST_F(LoadLWO2, RealFilesLoadWithTheirCounts) {
  // An empty folder name means the samples are absent, and the test skips rather than fails.
  std::string folder = testdataDir("lwo");
  if (folder.empty()) GTEST_SKIP() << "no sample folder";
  // Every sample is copied into the test folder, because load reads only from there.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()));
  struct Case {
    const char* name;
    int points, polygons, lines, surfaces;  // points -1: the load fails with message
    const char* message;
  } cases[] = {
      {"boxuv.lwo", 24, 6, 0, 1, nullptr},
      {"uvtest.lwo", 64, 16, 0, 16, nullptr},
      {"box_2vc_1unused.lwo", 218, 195, 0, 2, nullptr},
      {"UglyVertexColors.lwo", 1628, 1735, 0, 4, nullptr},
      {"hierarchy.lwo", 290, 306, 0, 4, nullptr},
      {"Subdivision.lwo", 26, 0, 0, 2, nullptr},
      {"concave_polygon.lwo", 64, 32, 0, 1, nullptr},  // one polygon of 66 corners, split
      {"ngon0.lwo", 133, 44, 0, 2, nullptr},              // one of 143 corners, split
      {"earth_spherical_x.lwo", 266, 288, 0, 2, nullptr},
      {"earth_planar_y.lwo", 266, 288, 0, 2, nullptr},
      {"earth_uv_cylindrical_y.lwo", 266, 288, 0, 2, nullptr},
      {"sphere_with_gradient.lwo", 266, 288, 0, 2, nullptr},
      {"CellShader.lwo", 16, 12, 0, 2, nullptr},
      {"simple_cube.lwo", 8, 6, 0, 2, nullptr},
      {"rifle.lwo", 337, 572, 0, 1, nullptr},
      {"box5-ngon.lwo", 10, 7, 0, 4, nullptr},
      {"box3-uv-layers.lwo", 1360, 1446, 0, 8, nullptr},
      {"lowtest.lwo", 4, 1, 0, 1, nullptr},
      {"lwo3_box0.lwo", -1, 0, 0, 0, "loadLWO: ERROR - unknown object file format!"},
      {"lwob_sphere_with_mat_gloss_10pc.lwo", 266, 288, 0, 1, nullptr},
      {"lwob_bluewithcylindrictexz.lwo", 8, 6, 0, 1, nullptr},
      {"lwob_box0.5.lwo", 8, 6, 0, 1, nullptr},
      {"lwob_box1.5.lwo", 8, 6, 0, 6, nullptr},
      {"greenball.lwo", 266, 528, 0, 1, nullptr},
      {"redcone.lwo", 26, 48, 0, 1, nullptr},
  };
  for (const Case& c : cases) {
    // Each file in a meta-scene of its own, so that surface names do not meet.
    freeMetaTables(&meta);
    allocateMetaTables(&meta);
    Mesh* m = load(c.name);
    // A negative point count marks a file expected to fail with the given message, and no counts
    // are checked for it.
    if (c.points < 0) {
      EXPECT_EQ(m, nullptr) << c.name;
      EXPECT_TRUE(logged(std::string(c.message) + "\r\n")) << c.name;
      continue;
    }
    ASSERT_NE(m, nullptr) << c.name << "\n" << log.text();
    EXPECT_EQ(m->pointCount, c.points) << c.name;
    EXPECT_EQ(m->polygonCount, c.polygons) << c.name;
    EXPECT_EQ(m->lineCount, c.lines) << c.name;
    EXPECT_EQ(m->surfaceCount, c.surfaces) << c.name;
  }
}

TEST_F(LoadLWO2, RealFileDetails) {
  std::string folder = testdataDir("lwo");
  if (folder.empty()) GTEST_SKIP() << "no sample folder";
  for (const char* name : {"rifle.lwo", "boxuv.lwo", "earth_spherical_x.lwo", "lwob_bluewithcylindrictexz.lwo"})
    std::filesystem::copy_file(folder + "/" + name, dir.file(name));
  // rifle: the source name "acmat_0" is skipped as a padded string; IMAG 0 leaves no texture.
  ASSERT_NE(load("rifle.lwo"), nullptr);
  // The surface is named after its tag; the expectations below show the description was read even
  // though it carries a source name.
  Surface* s = surface("acmat_0");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->defined);
  EXPECT_EQ(s->projection, PROJ_NONE);
  EXPECT_EQ(s->colourTexture, nullptr);
  // boxuv: a UV map and a clip whose picture is not there.
  ASSERT_NE(load("boxuv.lwo"), nullptr);
  s = surface("boxSurface");
  EXPECT_EQ(s->projection, PROJ_UV);
  EXPECT_STREQ(s->uvMapName, "Texture");
  EXPECT_EQ(s->flags & SF_TEXTURED, SF_TEXTURED);
  // The log line is matched in two pieces because the texture's path sits between them.
  EXPECT_TRUE(logged("loadLWO: ERROR - could not load texture \""));
  EXPECT_TRUE(logged("\" of object \"boxuv.lwo\"\r\n"));
  // LWOB with a cylindrical texture along z, its picture absent.
  ASSERT_NE(load("lwob_bluewithcylindrictexz.lwo"), nullptr);
  // The first-form cylindrical texture along z is read as projection CYLINDRICAL with axis 2.
  s = surface("Test");
  EXPECT_EQ(s->projection, PROJ_CYLINDRICAL);
  EXPECT_EQ(s->axis, 2);
}

}  // namespace
