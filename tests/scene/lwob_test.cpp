/*
 * Tests the LWOB object loader end to end. Each test builds an object in memory with writeLwob,
 * writes it into the fixture's folder with put, reads it back with load, and checks the resulting
 * Mesh, Surface and texture tables, the run statistics and the log. State held in meta persists
 * across loads within a test, so later loads see meshes, surfaces and textures registered by
 * earlier ones. That is how sharing by name, first-description-wins and one-time refusals are
 * checked. The helpers square, surf, colr and bmp build the file pieces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene_test_util.h"
#include "writers/image_writers.h"
#include "writers/lwo_writer.h"

namespace {

// A unit square as two triangles plus the given extra polygons, all on surface 1.
LwobObject square(const std::string& surfaceName) {
  LwobObject o;
  o.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // The second member of each polygon is a 1-based index into surfaceNames: a polygon naming 2
  // needs a second name, or the load fails with "surface that is not listed".
  o.polygons = {{{0, 1, 2}, 1}, {{0, 2, 3}, 1}};
  o.surfaceNames = {surfaceName};
  return o;
}

// Subchunks are written in the given order and repeated tags are kept, so a field placed after
// BTEX reaches the file after it. The texture test relies on this.
Bytes surf(std::initializer_list<std::pair<const char*, Bytes>> fields) {
  Bytes out;
  for (const auto& f : fields) lwoSubchunk(out, f.first, f.second);
  return out;
}

// Three colour bytes and a zero pad byte: colr(255, 128, 0) is read back as colour 0xFF8000.
Bytes colr(int r, int g, int b) { return Bytes{static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b), 0}; }

// An 8-bit BMP of the given width and one row.
Bytes bmp(int width) {
  // Every pixel uses palette index 1, and the palette is 256 entries of 4 zero bytes. Only the
  // width varies between callers, since the loader checks it against 256.
  std::vector<uint8_t> pixels(width, 1), palette(1024, 0);
  Bytes out;
  writeBmp8(out, width, 1, pixels.data(), palette.data(), 256);
  return out;
}

using LoadLWOB = SceneFiles;

TEST_F(LoadLWOB, ReadsPointsPolygonsAndASurface) {
  LwobObject o = square("Red");
  // Values chosen so each scale shows: DIFF 128 gives 0.5 and LUMI 64 gives 0.25 (divided by 256),
  // TRAN 16 gives opacity 240 (256 - 16), and red 255 gives 255/256.
  o.surfaces = {{"Red", surf({{"COLR", colr(255, 128, 0)},
                              {"DIFF", lwoU16(128)},
                              {"LUMI", lwoU16(64)},
                              {"GLOS", lwoU16(40)},
                              {"SPEC", lwoU16(200)},
                              {"TRAN", lwoU16(16)},
                              {"FLAG", lwoU16(0x100 | 0x200 | 0x80 | 0x2)}})}};
  put("sq.lwo", writeLwob(o));
  Mesh* m = load("sq.lwo");
  ASSERT_NE(m, nullptr) << log.text();
  EXPECT_EQ(m->pointCount, 4);
  EXPECT_EQ(m->polygonCount, 2);
  EXPECT_EQ(m->lineCount, 0);
  EXPECT_EQ(m->surfaceCount, 1);
  Surface* s = m->surfaces[0];
  EXPECT_EQ(s->colour, 0xFF8000);
  EXPECT_FLOAT_EQ(s->red, 255 / 256.0f);
  EXPECT_FLOAT_EQ(s->diffuse, 0.5f);
  EXPECT_FLOAT_EQ(s->luminosity, 0.25f);
  EXPECT_EQ(s->glossiness, 40);
  EXPECT_FLOAT_EQ(s->opacity, 240);
  EXPECT_EQ(s->doubleSided, 1);
  EXPECT_EQ(s->flags, SF_HIGHLIGHT | SF_TRANSLUCENT | SF_ADDITIVE | SF_CUTOUT | SF_SCROLL);
  // The mesh's surfaceFlags equal the flags of its only surface here.
  EXPECT_EQ(m->surfaceFlags, s->flags);
  EXPECT_TRUE(s->defined);
  // Diffuse baked into the shades; translucent: the second polygon hangs below the first.
  EXPECT_FLOAT_EQ(m->polygons[1].vertices[2].shade[1], 0.5f);
  EXPECT_EQ(m->polygons[1].surface, s);
  // Fails only when both child links are -1, so at least one polygon link must have been made.
  EXPECT_NE(m->polygons[0].frontChild + m->polygons[0].backChild, -2);
  // GLOS also sets the scene-wide specular exponent, not only the surface's glossiness.
  EXPECT_EQ(scene.specularExponent, 40);
  EXPECT_EQ(loadStatistics.largestPointCount >= 4, true);
}

TEST_F(LoadLWOB, PolygonSizes) {
  LwobObject o = square("S");
  std::vector<unsigned> big(64, 0);
  for (unsigned i = 0; i < 64; i++) big[i] = i % 4;
  // Sizes 0, 1, 2, 3 and 64: the empty and one-point polygons are dropped, the two-point one
  // becomes a line, and the rest stay polygons. The expected counts of 2 polygons and 1 line
  // follow from this.
  o.polygons = {{{}, 1}, {{1}, 1}, {{0, 1}, 1}, {{0, 1, 2}, 1}, {big, 1}};
  put("sizes.lwo", writeLwob(o));
  // The statistics run across the whole test program, so only the difference from this snapshot
  // belongs to this file.
  LoadStatistics before = loadStatistics;
  Mesh* m = load("sizes.lwo");
  // The run-wide statistics count what the file gave.
  EXPECT_EQ(loadStatistics.totalPoints - before.totalPoints, 4);
  EXPECT_EQ(loadStatistics.totalPolygons - before.totalPolygons, 2);
  EXPECT_EQ(loadStatistics.totalLines - before.totalLines, 1);
  ASSERT_NE(m, nullptr) << log.text();
  EXPECT_EQ(m->polygonCount, 2);
  EXPECT_EQ(m->lineCount, 1);
  EXPECT_EQ(m->polygons[1].vertexCount, 64);
  EXPECT_EQ(m->lines[0].vertices[1].pointIndex, 1);

  // 65 corners (a circle) load as pieces of at most 64 (tests/scene/polygon_split_test.cpp).
  o.points.clear();
  big.clear();
  for (unsigned i = 0; i < 65; i++) {
    // A step of 0.0966 rad over 65 points goes almost once round, giving a convex outline to
    // split.
    o.points.push_back({std::cos(float(i) * 0.0966f), std::sin(float(i) * 0.0966f), 0});
    big.push_back(i);
  }
  o.polygons = {{big, 1}};
  put("65.lwo", writeLwob(o));
  m = load("65.lwo");
  ASSERT_NE(m, nullptr) << log.text();
  EXPECT_EQ(m->polygonCount, 2);
  // Two pieces holding 65 corners between them count 67, so two corners appear in both pieces.
  EXPECT_EQ(m->polygons[0].vertexCount + m->polygons[1].vertexCount, 67);
}

TEST_F(LoadLWOB, UndefinedSurfaceWarnsAndKeepsDefaults) {
  LwobObject o = square("Known");
  o.surfaceNames.push_back("Unknown");
  o.polygons.push_back({{0, 1, 3}, 2});
  o.surfaces = {{"Known", surf({{"DIFF", lwoU16(256)}})}};
  put("u.lwo", writeLwob(o));
  Mesh* m = load("u.lwo");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(logged("loadLWOB: WARNING - object uses undefined surface\r\n"));
  Surface* s = surface("Unknown");
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->defined);
  // An undescribed surface keeps the loader's defaults: diffuse 0.001, opacity 256, no projection.
  // Only a warning is logged.
  EXPECT_FLOAT_EQ(s->diffuse, 0.001f);
  EXPECT_FLOAT_EQ(s->opacity, 256);
  EXPECT_EQ(s->projection, PROJ_NONE);
}

TEST_F(LoadLWOB, MeshesAndSurfacesAreSharedByName) {
  LwobObject a = square("Shared");
  a.surfaces = {{"Shared", surf({{"COLR", colr(1, 2, 3)}})}};
  LwobObject b = square("Shared");
  b.surfaces = {{"Shared", surf({{"COLR", colr(9, 9, 9)}})}};
  put("a.lwo", writeLwob(a));
  put("b.lwo", writeLwob(b));
  Mesh* ma = load("a.lwo");
  Mesh* mb = load("b.lwo");
  ASSERT_TRUE(ma && mb);
  EXPECT_NE(ma, mb);
  // Separate meshes for separate files, but one Surface object for the shared name.
  EXPECT_EQ(ma->surfaces[0], mb->surfaces[0]);
  EXPECT_EQ(mb->surfaces[0]->colour, 0x010203);  // the second description is skipped
  EXPECT_EQ(meta.surfaceCount, 1);
  // The same object file again reads no file.
  std::remove(dir.file("a.lwo").c_str());
  EXPECT_EQ(load("a.lwo"), ma);
  // Two meshes: a.lwo and b.lwo. The repeated load added none.
  EXPECT_EQ(meta.meshCount, 2);
}

TEST_F(LoadLWOB, TextureNamesProjectionsAndTheCurrentTexture) {
  put("tex.bmp", bmp(256));
  LwobObject o = square("T");
  o.surfaceNames = {"T", "N", "B"};
  o.surfaces = {{"T", surf({{"CTEX", lwoText("Cylindrical Image Map")},
                            {"TIMG", lwoText("C:\\images\\tex.bmp")},
                            {"TFLG", lwoU16(0x5)},
                            {"TSIZ", lwoFloats({1, 2, 3})},
                            {"TCTR", lwoFloats({4, 5, 6})},
                            {"TFP0", lwoFloats({2})},
                            {"TFP1", lwoFloats({3})},
                            {"BTEX", lwoText("Planar Image Map")},
                            {"TSIZ", lwoFloats({9, 9, 9})},
                            {"TAMP", lwoFloats({0.5f})}})},
                {"N", surf({{"CTEX", lwoText("Planar Image Map")}, {"TIMG", lwoText("(none)")}})},
                {"B", surf({{"BTEX", lwoText("Planar Image Map")}, {"TIMG", lwoText("tex.bmp")}})}};
  put("t.lwo", writeLwob(o));
  ASSERT_NE(load("t.lwo"), nullptr) << log.text();
  Surface* t = surface("T");
  // CTEX with a cylindrical name selects the projection. TIMG's folder part is dropped, so surface
  // B's plain "tex.bmp" finds the same texture entry.
  EXPECT_EQ(t->projection, PROJ_CYLINDRICAL);
  EXPECT_EQ(t->axis, 2);  // the later bit wins
  // The second TSIZ follows BTEX and so does not overwrite the colour texture's size, which stays
  // 1, 2, 3.
  EXPECT_FLOAT_EQ(t->size[2], 3);
  EXPECT_FLOAT_EQ(t->centre[0], 4);
  // TFP0 and TFP1 set the tiling in U and V. TAMP, after BTEX, sets the bump amplitude.
  EXPECT_FLOAT_EQ(t->tileU, 2);
  EXPECT_FLOAT_EQ(t->tileV, 3);
  EXPECT_FLOAT_EQ(t->bumpAmplitude, 0.5f);
  EXPECT_EQ(t->flags, SF_TEXTURED | SF_HIGHLIGHT);
  ASSERT_NE(t->colourTexture, nullptr);
  EXPECT_EQ(t->colourTexture->width, 256);
  EXPECT_EQ(t->colourImageName, nullptr);  // freed once loaded
  Surface* n = surface("N");
  // An image named "(none)" gives no projection, no texture and no flags.
  EXPECT_EQ(n->projection, PROJ_NONE);
  EXPECT_EQ(n->colourTexture, nullptr);
  EXPECT_EQ(n->flags, 0u);
  Surface* b = surface("B");
  EXPECT_EQ(b->flags, SF_HIGHLIGHT | SF_BUMP);
  EXPECT_EQ(b->bumpTexture, t->colourTexture);  // one texture per file name
  EXPECT_EQ(meta.textureCount, 1);
}

TEST_F(LoadLWOB, NarrowTextureIsRefusedOnce) {
  put("small.bmp", bmp(128));
  LwobObject a = square("A");
  a.surfaces = {{"A", surf({{"CTEX", lwoText("Planar Image Map")}, {"TIMG", lwoText("x/small.bmp")}})}};
  LwobObject b = square("B");
  b.surfaces = {{"B", surf({{"CTEX", lwoText("Planar Image Map")}, {"TIMG", lwoText("small.bmp")}})}};
  put("a.lwo", writeLwob(a));
  put("b.lwo", writeLwob(b));
  ASSERT_NE(load("a.lwo"), nullptr);
  EXPECT_EQ(surface("A")->colourTexture, nullptr);
  // The texture is refused but the surface still carries SF_TEXTURED.
  EXPECT_EQ(surface("A")->flags & SF_TEXTURED, SF_TEXTURED);
  ASSERT_NE(load("b.lwo"), nullptr);
  ASSERT_NE(surface("B")->colourTexture, nullptr);
  // The second reference by the same base name gets the table entry, width 128, without the error
  // being logged again.
  EXPECT_EQ(surface("B")->colourTexture->width, 128);
  std::string text = log.text();
  // First and last occurrence coincide, so the width error appears at most once. The next check
  // requires it to appear.
  EXPECT_EQ(text.find("loadLWO: ERROR - image width != 256"), text.rfind("loadLWO: ERROR - image width != 256"));
  EXPECT_NE(text.find("loadLWO: ERROR - image width != 256 (\"small.bmp\" of object \"a.lwo\")\r\n"),
            std::string::npos);
  // A missing image is reported and not counted.
  LwobObject c = square("C");
  c.surfaces = {{"C", surf({{"CTEX", lwoText("Planar Image Map")}, {"TIMG", lwoText("missing.bmp")}})}};
  put("c.lwo", writeLwob(c));
  ASSERT_NE(load("c.lwo"), nullptr);
  EXPECT_TRUE(logged("loadLWO: ERROR - could not load texture \"missing.bmp\" of object \"c.lwo\"\r\n"));
  // Still 1: the missing image adds no table entry.
  EXPECT_EQ(meta.textureCount, 1);
}

TEST_F(LoadLWOB, MirrorAndScreenSurfacesUseTheRenderMaps) {
  LwobObject o = square("Mirror");
  o.surfaceNames = {"Mirror", "Screen"};
  o.polygons.push_back({{0, 1, 3}, 2});
  // REFL marks a mirror surface and FLAG 0x8 a screen surface. Each is given a render map instead
  // of an image file.
  o.surfaces = {{"Mirror", surf({{"REFL", lwoU16(128)}})}, {"Screen", surf({{"FLAG", lwoU16(0x8)}})}};
  put("m.lwo", writeLwob(o));
  ASSERT_NE(load("m.lwo"), nullptr);
  ASSERT_NE(meta.mirrorMap, nullptr);
  ASSERT_NE(meta.tvMap, nullptr);
  EXPECT_EQ(surface("Mirror")->colourTexture, meta.mirrorMap);
  EXPECT_EQ(surface("Mirror")->projection, PROJ_MAP);
  EXPECT_EQ(surface("Screen")->colourTexture, meta.tvMap);
  EXPECT_EQ(meta.mirrorMap->width, 256);
  EXPECT_EQ(scene.mirrorObject, &objects.back());
  EXPECT_EQ(scene.tvObject, &objects.back());
  // Both render maps are counted as textures.
  EXPECT_EQ(meta.textureCount, 2);
  EXPECT_EQ(meta.textureTable[0].name[0], 0);
  // A second object with the shared mesh becomes the mirror object in turn.
  ASSERT_NE(load("m.lwo"), nullptr);
  EXPECT_EQ(scene.mirrorObject, &objects.back());
  EXPECT_EQ(meta.textureCount, 2);
}

TEST_F(LoadLWOB, CompanionFileShadesAndFrontProjection) {
  LwobObject o = square("F");
  o.surfaces = {{"F", surf({{"CTEX", lwoText("Front Projection Image Map")}, {"DIFF", lwoU16(128)}})}};
  put("f.lwo", writeLwob(o));
  // A front-projection surface needs the companion .xxo file. Without it the loader gives the
  // corrupt-XXO message and returns null.
  EXPECT_EQ(load("f.lwo"), nullptr);  // front projection needs the companion file
  EXPECT_TRUE(logged("loadLWOB: ERROR - corrupt XXO file (probably the LWO geometry was modified)!\r\n"));

  XxoFile x;
  x.shades = {{1, {{0.5f, 1, 2}, {1, 1, 1}, {1, 1, 1}}}};
  x.withUv = true;
  // UV record for polygon 0: 0.5 and 0.25 load as 128 and 64, scaled by 256.
  x.uvs = {{0, {{0.5f, 0.25f}, {1, 1}, {0, 0}}}};
  put("g.lwo", writeLwob(o));
  put("g.xxo", writeXxo(x));
  Mesh* m = load("g.lwo");
  ASSERT_NE(m, nullptr) << log.text();
  EXPECT_FLOAT_EQ(m->polygons[1].vertices[0].shade[2], 1.0f);  // 2 x diffuse 0.5
  EXPECT_FLOAT_EQ(m->polygons[0].vertices[0].u, 128);
  EXPECT_FLOAT_EQ(m->polygons[0].vertices[0].v, 64);

  // A record naming a polygon that does not exist makes the file corrupt.
  LwobObject plain = square("P");
  put("h.lwo", writeLwob(plain));
  x.withUv = false;
  // The square has polygons 0 and 1 only, so a record for polygon 2 names none and makes the file
  // corrupt.
  x.shades = {{2, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}}};
  put("h.xxo", writeXxo(x));
  EXPECT_EQ(load("h.lwo"), nullptr);
  // Without front projection and without a companion file the object loads.
  put("i.lwo", writeLwob(plain));
  EXPECT_NE(load("i.lwo"), nullptr);
}

TEST_F(LoadLWOB, BadFilesFailWithAMessage) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  LwobObject badPoint = square("S");
  badPoint.polygons.push_back({{0, 1, 9}, 1});
  LwobObject badSurface = square("S");
  badSurface.polygons.push_back({{0, 1, 2}, 2});
  LwobObject notListed = square("S");
  // A description for a name not in the surface list fails with "surface not found".
  notListed.surfaces = {{"Other", Bytes()}};
  Bytes truncated = writeLwob(square("S"));
  // Losing the last three bytes leaves the final chunk longer than the data left.
  truncated.resize(truncated.size() - 3);
  Bytes lwo3 = writeLwob(square("S"));
  // In the IFF layout, bytes 8 to 11 hold the form type after "FORM" and the 4-byte size.
  // Replacing it gives an unknown format.
  std::memcpy(lwo3.data() + 8, "LWO3", 4);
  Case cases[] = {
      {"p.lwo", writeLwob(badPoint), "LoadLWOB: ERROR - point index beyond the point count!"},
      {"s.lwo", writeLwob(badSurface), "LoadLWOB: ERROR - polygon uses a surface that is not listed!"},
      {"n.lwo", writeLwob(notListed), "LoadLWOB: ERROR - surface not found!"},
      {"t.lwo", truncated, "LoadLWOB: ERROR - chunk runs past the end of the file!"},
      {"3.lwo", lwo3, "loadLWO: ERROR - unknown object file format!"},
      {"e.lwo", Bytes{'F', 'O', 'R', 'M'}, "loadLWO: ERROR - unknown object file format!"},
  };
  for (const Case& c : cases) {
    put(c.name, c.bytes);
    EXPECT_EQ(load(c.name), nullptr) << c.name;
    EXPECT_TRUE(logged(std::string(c.message) + "\r\n")) << c.name << "\n" << log.text();
  }
}

TEST_F(LoadLWOB, SurfaceListIsBounded) {
  LwobObject o = square("S");
  // The limit is on list entries, not distinct surfaces: 201 entries fail and 200 load.
  o.surfaceNames.assign(201, "S");  // the same name 201 times: one surface, 201 list entries
  put("l.lwo", writeLwob(o));
  EXPECT_EQ(load("l.lwo"), nullptr);
  EXPECT_TRUE(logged("LoadLWOB: ERROR - maximum number of surfaces exceeded!\r\n"));
  o.surfaceNames.assign(200, "S");
  put("k.lwo", writeLwob(o));
  ASSERT_NE(load("k.lwo"), nullptr);
  EXPECT_EQ(meta.surfaceCount, 1);
}

// Names longer than their table field (79 characters for object files and textures, 63 for
// surfaces) are refused with a message: stored cut short, two names that differ only past
// the field would share one entry. Names that fill the field exactly still load.
TEST_F(LoadLWOB, LongNamesAreRefusedNotCut) {
  // 62 + 1 = 63 characters, exactly the surface field.
  const std::string surface63 = std::string(62, 's') + "a";
  LwobObject fits = square(surface63);
  fits.surfaces = {{surface63, surf({{"COLR", colr(1, 2, 3)}})}};
  put("fits.lwo", writeLwob(fits));
  ASSERT_NE(load("fits.lwo"), nullptr) << log.text();
  ASSERT_NE(surface(surface63.c_str()), nullptr);
  // Two long surface names sharing their first 63 characters, listed or described.
  LwobObject listed1 = square(std::string(63, 'x') + "1");
  LwobObject listed2 = square(std::string(63, 'x') + "2");
  listed2.surfaces = {{listed2.surfaceNames[0], surf({{"COLR", colr(9, 9, 9)}})}};
  const std::string undescribed63 = std::string(62, 's') + "b";
  LwobObject described = square(undescribed63);
  // The listed name fits at 63 characters but its 64-character description is refused. The listed
  // entry already exists, which is why it counts and stays undefined below.
  described.surfaces = {{undescribed63 + "X", surf({{"COLR", colr(7, 7, 7)}})}};
  const std::pair<const char*, LwobObject> refused[] = {
      {"l1.lwo", listed1}, {"l2.lwo", listed2}, {"d.lwo", described}};
  for (const auto& [name, object] : refused) {
    size_t mark = log.text().size();
    put(name, writeLwob(object));
    EXPECT_EQ(load(name), nullptr) << name;
    EXPECT_NE(log.text().find("LoadLWOB: ERROR - surface name too long!\r\n", mark), std::string::npos)
        << name << "\n" << log.text();
  }
  EXPECT_EQ(meta.surfaceCount, 2);  // the one that fits and the one listed by d.lwo
  EXPECT_EQ(surface(surface63.c_str())->colour, 0x010203);
  EXPECT_FALSE(surface(undescribed63.c_str())->defined);

  // Object file names: 79 characters load, longer ones are refused before any entry is made.
  const std::string folder78 = std::string(78, 'd') + "/";
  put("a.lwo", writeLwob(square("A")));
  put("b.lwo", writeLwob(square("B")));
  const int meshes = meta.meshCount;
  for (const char* file : {"a.lwo", "b.lwo"}) {
    size_t mark = log.text().size();
    EXPECT_EQ(load(folder78 + file), nullptr) << file;
    EXPECT_NE(log.text().find("loadLWO: ERROR - object file name too long!\r\n", mark), std::string::npos)
        << file << "\n" << log.text();
  }
  // A refused name adds no mesh entry.
  EXPECT_EQ(meta.meshCount, meshes);
  // 73 characters plus "/a.lwo" is exactly 79. The second load of it returns the same mesh.
  const std::string name79 = std::string(73, 'd') + "/a.lwo";
  Mesh* a = load(name79);
  ASSERT_NE(a, nullptr) << log.text();
  EXPECT_EQ(load(name79), a);
  EXPECT_STREQ(meta.meshTable[meshes].name, name79.c_str());
}

TEST_F(LoadLWOB, LongTextureNamesAreRefusedNotCut) {
  // 75 + 4 = 79 characters, exactly the texture field. long1 and long2 are 84 each.
  const std::string texture79 = std::string(75, 't') + ".bmp";
  const std::string long1 = std::string(79, 't') + "1.bmp", long2 = std::string(79, 't') + "2.bmp";
  // The cut name of the long ones names a file too: a cut name would open it and share it.
  for (const std::string& name : {texture79, long1, long2, std::string(79, 't')}) put(name, bmp(256));
  LwobObject o = square("A");
  o.surfaceNames = {"A", "B", "C", "D"};
  auto textured = [](const std::string& path) {
    return surf({{"CTEX", lwoText("Planar Image Map")}, {"TIMG", lwoText(path)}});
  };
  o.surfaces = {{"A", textured(long1)},
                {"B", textured(long2)},
                {"C", textured("images/" + texture79)},
                // A path far longer than any name field, ending in a short file name.
                {"D", textured(std::string(300, 'p') + "\\" + texture79)}};
  put("t.lwo", writeLwob(o));
  ASSERT_NE(load("t.lwo"), nullptr) << log.text();
  EXPECT_EQ(surface("A")->colourTexture, nullptr);
  EXPECT_EQ(surface("B")->colourTexture, nullptr);
  EXPECT_TRUE(logged("loadLWO: ERROR - texture name too long!\r\n")) << log.text();
  ASSERT_NE(surface("C")->colourTexture, nullptr);
  // D's 300-character folder is dropped and its base name matches C's, so both share one entry. A
  // and B are refused, leaving one texture.
  EXPECT_EQ(surface("D")->colourTexture, surface("C")->colourTexture);
  EXPECT_EQ(meta.textureCount, 1);
  EXPECT_STREQ(meta.textureTable[0].name, texture79.c_str());
}

}  // namespace
