// The picture names of LightWave objects as makeshow's importer lists and rewrites them:
// objects made by our writer and the real objects of the sample files.
#include "makeshow/object_refs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_util.h"
#include "writers/file_util.h"
#include "writers/lwo_writer.h"

namespace {

using Pictures = std::vector<std::pair<std::string, std::string>>;  // name, owner

// Collects the importer's pictures as (name, owner) pairs in the order it reports them. A failed
// parse records a test failure carrying the importer's message, and still returns whatever pairs
// were gathered.
Pictures listed(const Bytes& object) {
  std::vector<ObjectPicture> found;
  std::string error;
  EXPECT_TRUE(listObjectPictures(object, found, error)) << error;
  Pictures out;
  for (const ObjectPicture& p : found) out.push_back({p.name, p.owner});
  return out;
}

// The object with its pictures renamed by the map (names it lacks are kept).
Bytes renamed(const Bytes& object, const std::map<std::string, std::string>& names) {
  // The callback maps each picture through the table and falls back to the picture's own name. An
  // empty table therefore asks for every name unchanged, and the tests expect that to give back
  // the very same bytes.
  Bytes out;
  std::string error;
  EXPECT_TRUE(renameObjectPictures(
      object,
      [&](const ObjectPicture& p) {
        auto it = names.find(p.name);
        return it == names.end() ? p.name : it->second;
      },
      out, error))
      << error;
  return out;
}

// Reads the big-endian 32-bit size from bytes 4 to 7 of the IFF FORM header, so the caller must
// supply at least 8 bytes. For example, 00 00 01 2C gives 300, which fits a 308-byte file.
uint32_t formSize(const Bytes& b) { return uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7]; }

// A box with three surfaces: a colour and a bump picture, a "(none)" picture, no picture.
Bytes lwobWithPictures() {
  LwobObject o;
  // Bit 0 of i picks x, bit 1 picks y and bit 2 picks z. So i = 5 (binary 101) gives (1, -1, 1),
  // and the eight values of i give the eight corners.
  for (int i = 0; i < 8; i++) o.points.push_back({i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f});
  // Each polygon lists its corner indices and then a surface number; 1, 2 and 3 go with the three
  // names below.
  o.polygons = {{{0, 1, 3, 2}, 1}, {{4, 6, 7, 5}, 2}, {{0, 4, 5, 1}, 3}};
  o.surfaceNames = {"Hull", "Glass", "Plain"};
  Bytes hull, glass, plain;
  // Hull holds two TIMG subchunks, one after CTEX and one after BTEX, and both are expected under
  // surface "Hull". Glass's "(none)" and Plain, which has no TIMG, are expected to list nothing.
  lwoSubchunk(hull, "COLR", {200, 100, 50, 0});
  lwoSubchunk(hull, "CTEX", lwoText("Planar Image Map"));
  lwoSubchunk(hull, "TIMG", lwoText("..\\Images\\LongHullPicture.bmp"));
  lwoSubchunk(hull, "TFLG", lwoU16(4));
  lwoSubchunk(hull, "BTEX", lwoText("Planar Image Map"));
  lwoSubchunk(hull, "TIMG", lwoText("C:\\Pics\\bumps.jpg"));
  lwoSubchunk(glass, "CTEX", lwoText("Planar Image Map"));
  lwoSubchunk(glass, "TIMG", lwoText("(none)"));
  lwoSubchunk(plain, "DIFF", lwoU16(200));
  o.surfaces = {{"Hull", hull}, {"Glass", glass}, {"Plain", plain}};
  return writeLwob(o);
}

Bytes lwo2WithClips() {
  Lwo2Object o;
  o.tags = {"Skin"};
  Lwo2Layer layer;
  layer.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  Lwo2Polygons pols;
  pols.polygons = {{0, 1, 2}};
  layer.polygonChunks = {pols};
  o.layers = {layer};
  o.clips = {"Images/Skin.bmp", "C:\\Shows\\Textures\\VeryLongPictureName.jpg"};
  // The surface gets one BLOK whose IMAG subchunk holds the value 2, while the listing reports the
  // pictures by clip rather than by block.
  Bytes block = lwo2Block("COLR", lwoConcat({}));
  Bytes sub;
  // The lambda is called at once, so the IMAG subchunk can be built inline inside the
  // concatenation.
  lwoSubchunk(sub, "BLOK", lwoConcat({block, [] {
                                        Bytes b;
                                        lwoSubchunk(b, "IMAG", lwoU16(2));
                                        return b;
                                      }()}));
  o.surfaces = {{"Skin", "", sub}};
  return writeLwo2(o);
}

}  // namespace

// The expected lists are in file order. A "(none)" picture, or a surface without a picture,
// contributes nothing.
TEST(ObjectRefs, ListsEveryPictureWithItsSurfaceOrClip) {
  EXPECT_EQ(listed(lwobWithPictures()), (Pictures{{"..\\Images\\LongHullPicture.bmp", "surface \"Hull\""},
                                                  {"C:\\Pics\\bumps.jpg", "surface \"Hull\""}}));
  EXPECT_EQ(listed(lwo2WithClips()),
            (Pictures{{"Images/Skin.bmp", "clip 1"}, {"C:\\Shows\\Textures\\VeryLongPictureName.jpg", "clip 2"}}));
}

// New names of either parity against the old ones: the subchunk, chunk and FORM sizes follow,
// the new names list back, and renaming back gives the original bytes.
TEST(ObjectRefs, RenamingFixesEverySizeAndRoundTrips) {
  // The names get shorter and longer, with odd and even lengths. Stored strings in these objects
  // end in a terminator and are padded to an even length, so a change in length can add or drop a
  // pad byte as well as move every size above it.
  struct Case {
    const char* what;
    Bytes object;
    std::map<std::string, std::string> names;
  } cases[] = {
      {"LWOB, shorter names",
       lwobWithPictures(),
       {{"..\\Images\\LongHullPicture.bmp", "LONGHU01.BMP"}, {"C:\\Pics\\bumps.jpg", "b.jpg"}}},
      {"LWOB, a longer name", lwobWithPictures(), {{"C:\\Pics\\bumps.jpg", "Images/a much longer bump picture.jpg"}}},
      {"LWO2, shorter and longer names",
       lwo2WithClips(),
       {{"Images/Skin.bmp", "SKIN.BMP1"}, {"C:\\Shows\\Textures\\VeryLongPictureName.jpg", "VERYLO01.JPG"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out = renamed(c.object, c.names);
    ASSERT_GE(out.size(), 12u);
    // The FORM size counts everything after its 8-byte header, so it must equal the new file size
    // minus 8.
    EXPECT_EQ(formSize(out), out.size() - 8);
    // Pictures are compared by position, so renaming must keep their order and their owners.
    Pictures before = listed(c.object), after = listed(out);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); i++) {
      auto it = c.names.find(before[i].first);
      EXPECT_EQ(after[i].first, it == c.names.end() ? before[i].first : it->second);
      EXPECT_EQ(after[i].second, before[i].second);
    }
    // Every case maps distinct old names to distinct new ones, so the inverted table restores the
    // original names exactly.
    std::map<std::string, std::string> back;
    for (const auto& [from, to] : c.names) back[to] = from;
    EXPECT_EQ(renamed(out, back), c.object);
    // An empty table must not re-pad or re-size anything.
    EXPECT_EQ(renamed(c.object, {}), c.object);
  }
}

// Broken objects: a message saying what is wrong, never a crash; every cut of a good object
// either walks (a cut between chunks) or is refused.
TEST(ObjectRefs, BrokenObjectsAreRefusedWithAReason) {
  Bytes lwob = lwobWithPictures();
  // Takes the bytes by value and overwrites them starting at the offset, so the good object lwob
  // stays as it is for the other cases.
  auto with = [](Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) b[at++] = v;
    return b;
  };
  // The first SURF chunk's offset and its first subchunk's length field.
  size_t surf = 0;
  // The scan starts at 12, past the "FORM" tag, its size and the form type, and stops at the first
  // "SURF".
  for (size_t i = 12; i + 4 <= lwob.size(); i++)
    if (!memcmp(&lwob[i], "SURF", 4)) {
      surf = i;
      break;
    }
  ASSERT_GT(surf, 0u);
  // Four bytes past this point is the first subchunk's 16-bit length. Writing FF F0 there claims
  // 65520 bytes, far beyond the chunk. Offset 16 is the first chunk's 32-bit size, and surf + 4 is
  // the SURF chunk's own size: 3 bytes leaves no room for the name's terminator.
  size_t firstSub = surf + 8 + 6;  // "Hull" padded to 6 bytes
  struct Case {
    const char* what;
    Bytes bytes;
    const char* said;
  } cases[] = {
      {"empty", {}, "IFF FORM"},
      {"not IFF", Bytes(40, 'x'), "IFF FORM"},
      {"LWO3", with(lwob, 8, {'L', 'W', 'O', '3'}), "form type is \"LWO3\""},
      {"chunk past the end", with(lwob, 16, {0x7F, 0xFF, 0xFF, 0xFF}), "but the file has"},
      {"subchunk past its chunk", with(lwob, firstSub + 4, {0xFF, 0xF0}), "surface \"Hull\": subchunk \"COLR\""},
      {"surface name without end", with(lwob, surf + 4, {0, 0, 0, 3}), "surface name has no end"},
  };
  // Listing and renaming must each refuse the input, giving the same reason.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ObjectPicture> found;
    std::string error;
    EXPECT_FALSE(listObjectPictures(c.bytes, found, error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    Bytes out;
    error.clear();
    EXPECT_FALSE(renameObjectPictures(
        c.bytes, [](const ObjectPicture&) { return std::string("x.bmp"); }, out, error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
  // Every prefix of each good object, from empty up to one byte short, is tried. A failed listing
  // must explain itself. The rename result is not checked; the call only has to return without
  // crashing.
  for (const Bytes& object : {lwob, lwo2WithClips()})
    for (size_t cut = 0; cut < object.size(); cut++) {
      Bytes part(object.begin(), object.begin() + cut), out;
      std::vector<ObjectPicture> found;
      std::string error;
      if (!listObjectPictures(part, found, error)) {
        EXPECT_FALSE(error.empty());
      }
      renameObjectPictures(
          part, [](const ObjectPicture&) { return std::string("renamed.bmp"); }, out, error);
      std::vector<ObjectSurface> surfaces;
      if (!listObjectSurfaces(part, surfaces, error)) {
        EXPECT_FALSE(error.empty());
      }
    }
}

TEST(ObjectRefs, NewNamesThatCannotBeWrittenAreRefused) {
  // The three names are empty, one carrying an embedded NUL (the three-argument constructor keeps
  // it), and one longer than a 16-bit length can count. The error must name "clip 1", the first
  // picture the callback is asked about.
  for (const std::string& bad : {std::string(), std::string("a\0b", 3), std::string(70000, 'n')}) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(renameObjectPictures(
        lwo2WithClips(), [&](const ObjectPicture&) { return bad; }, out, error));
    EXPECT_NE(error.find("clip 1"), std::string::npos) << error;
  }
}

// The real objects list what the sample files' notes say they name; each renamed lists its new
// names and renamed back is the file again.
TEST(ObjectRefs, SampleObjectsListTheirPicturesAndRoundTrip) {
  // With no sample folder the test is skipped rather than failed.
  std::string dir = testdataDir("lwo");
  if (dir.empty()) GTEST_SKIP() << "no sample files";
  const std::map<std::string, Pictures> expected = {
      {"boxuv.lwo", {{"boxuv.png", "clip 1"}}},
      {"uvtest.lwo", {{"uvtest.png", "clip 1"}}},
      {"box_2vc_1unused.lwo", {{"white.bmp", "clip 1"}}},
      {"UglyVertexColors.lwo", {{"C:Users/Alex/Desktop/ConcreteBunker0058_1_L.jpg", "clip 1"}}},
      {"earth_spherical_x.lwo", {{"Q:ASSIMP/coordsys/test/models/LWO/LWO2/MappingModes/earthSpherical.jpg", "clip 1"}}},
      {"earth_planar_y.lwo", {{"Q:ASSIMP/coordsys/test/models/LWO/LWO2/MappingModes/earthSpherical.jpg", "clip 1"}}},
      {"earth_uv_cylindrical_y.lwo",
       {{"Q:ASSIMP/coordsys/test/models/LWO/LWO2/MappingModes/earthCylindric.jpg", "clip 1"}}},
      {"rifle.lwo", {{"../../3DS/m_rifl.bmp", "clip 0"}}},  // this file numbers its clip 0
      {"box3-uv-layers.lwo", {{"C:storage/3d/box/cc0.png", "clip 1"}}},
      {"lwob_bluewithcylindrictexz.lwo",
       {{"C:\\Users\\ACG\\Desktop\\ASSIMP\\r35\\test\\models\\3DS\\IMAGE2.jpg", "surface \"Test\""}}},
  };
  // Counts every sample except the LWO3 one. Requiring at least 20 makes sure the folder really
  // held the samples. A file missing from the table must list no pictures at all.
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".lwo") continue;
    SCOPED_TRACE(name);
    Bytes bytes;
    ASSERT_TRUE(readWholeFile(entry.path().string(), bytes));
    std::vector<ObjectPicture> found;
    std::string error;
    // This sample is expected to be refused, with the error naming the form type.
    if (name == "lwo3_box0.lwo") {
      EXPECT_FALSE(listObjectPictures(bytes, found, error));
      EXPECT_NE(error.find("LWO3"), std::string::npos) << error;
      continue;
    }
    auto it = expected.find(name);
    Pictures want = it == expected.end() ? Pictures{} : it->second;
    Pictures got = listed(bytes);
    EXPECT_EQ(got, want);
    seen++;
    std::map<std::string, std::string> names, back;
    // The new names PIC0.BMP, PIC1.BMP and so on follow list position. Because the table is keyed
    // by old name, a name that repeats keeps its last number, and the check further down looks
    // names up the same way.
    for (size_t i = 0; i < got.size(); i++) names[got[i].first] = "PIC" + std::to_string(i) + ".BMP";
    for (const auto& [from, to] : names) back[to] = from;
    Bytes out = renamed(bytes, names);
    EXPECT_EQ(formSize(out), out.size() - 8);
    Pictures again = listed(out);
    ASSERT_EQ(again.size(), got.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(again[i].first, names[got[i].first]);
    EXPECT_EQ(renamed(out, back), bytes);
    EXPECT_EQ(renamed(bytes, {}), bytes);
  }
  EXPECT_GE(seen, 20);
}

namespace {

// Builds an LWO2 object with a single tag, an empty layer and one surface carrying the given
// subchunk bytes.
Bytes lwo2Surface(const std::string& name, const Bytes& subchunks) {
  Lwo2Object o;
  o.tags = {name};
  o.layers = {Lwo2Layer{}};
  o.surfaces = {{name, "", subchunks}};
  return writeLwo2(o);
}

// Flattens every surface's notes into "surface: note" strings, keeping the order of surfaces and
// then of notes.
std::vector<std::string> undrawnOf(const Bytes& object) {
  std::vector<ObjectSurface> surfaces;
  std::string error;
  EXPECT_TRUE(listObjectSurfaces(object, surfaces, error)) << error;
  std::vector<std::string> all;
  for (const ObjectSurface& s : surfaces)
    for (const std::string& u : s.undrawn) all.push_back(s.name + ": " + u);
  return all;
}

}  // namespace

// What a surface sets that the engine does not draw, once each; what it draws says nothing.
TEST(ObjectRefs, SurfacesSayWhatTheEngineDoesNotDraw) {
  LwobObject o;
  o.surfaceNames = {"Glass", "Plain"};
  Bytes glass, plain;
  lwoSubchunk(glass, "TRAN", lwoU16(128));  // drawn: the surface's opacity
  // TTEX appears twice but must be noted only once. Notes follow their first appearance: TTEX,
  // RTEX, CTEX, RIMG. CTEX is noted with its kind "Fractal Noise", while Plain's "Cubic Image Map"
  // is drawn and stays silent. Plain's RIMG "(none)" is not noted.
  lwoSubchunk(glass, "TTEX", lwoText("Planar Image Map"));
  lwoSubchunk(glass, "TIMG", lwoText("alpha.bmp"));
  lwoSubchunk(glass, "RTEX", lwoText("Planar Image Map"));
  lwoSubchunk(glass, "TTEX", lwoText("Planar Image Map"));
  lwoSubchunk(glass, "CTEX", lwoText("Fractal Noise"));
  lwoSubchunk(glass, "RIMG", lwoText("sky.bmp"));
  lwoSubchunk(plain, "CTEX", lwoText("Cubic Image Map"));
  lwoSubchunk(plain, "TIMG", lwoText("wood.bmp"));
  lwoSubchunk(plain, "RIMG", lwoText("(none)"));
  o.surfaces = {{"Glass", glass}, {"Plain", plain}};
  EXPECT_EQ(
      undrawnOf(writeLwob(o)),
      (std::vector<std::string>{"Glass: transparency texture (TTEX)", "Glass: reflection texture (RTEX)",
                                "Glass: colour texture \"Fractal Noise\" (CTEX)", "Glass: reflection picture (RIMG)"}));

  // Builds a BLOK whose header subchunk of the given kind holds a one-byte text and a CHAN naming
  // the channel, followed by IMAG 1.
  auto block = [](const char* kind, const char* channel) {
    Bytes header = lwoText("\x80"), chan(channel, channel + 4), block;
    lwoSubchunk(header, "CHAN", chan);
    lwoSubchunk(block, kind, header);
    lwoSubchunk(block, "IMAG", lwoU16(1));
    Bytes out;
    lwoSubchunk(out, "BLOK", block);
    return out;
  };
  // IMAP blocks on COLR and BUMP are drawn and expected to say nothing. IMAP on TRAN, PROC, GRAD
  // and SHDR each give one note.
  Bytes sub = lwoConcat({block("IMAP", "COLR"), block("IMAP", "BUMP"), block("IMAP", "TRAN"), block("PROC", "COLR"),
                         block("GRAD", "DIFF"), block("SHDR", "COLR")});
  // The two TRAN subchunks, 0.5 and 0.25, must give a single note. REFL at 0 gives none, and SIDE
  // 3 is noted as both sides.
  lwoSubchunk(sub, "TRAN", lwoConcat({lwoFloats({0.5f}), lwoU16(0)}));
  lwoSubchunk(sub, "REFL", lwoConcat({lwoFloats({0.0f}), lwoU16(0)}));  // none: nothing to say
  lwoSubchunk(sub, "SIDE", lwoU16(3));
  lwoSubchunk(sub, "TRAN", lwoConcat({lwoFloats({0.25f}), lwoU16(0)}));
  EXPECT_EQ(undrawnOf(lwo2Surface("Skin", sub)),
            (std::vector<std::string>{"Skin: picture on the transparency channel (BLOK IMAP)",
                                      "Skin: procedural texture on the colour channel (BLOK PROC)",
                                      "Skin: gradient on the diffuse channel (BLOK GRAD)",
                                      "Skin: texture block \"SHDR\" (BLOK)", "Skin: transparency (TRAN)",
                                      "Skin: both sides (SIDE)"}));
  // Two objects describing one surface alike hold the same settings.
  std::vector<ObjectSurface> a, b;
  std::string error;
  // The settings are expected to be the surface's subchunk bytes exactly as written. So the two
  // surfaces, which share a name but not their subchunks, must hold different settings.
  ASSERT_TRUE(listObjectSurfaces(lwo2Surface("Skin", sub), a, error));
  ASSERT_TRUE(listObjectSurfaces(lwo2Surface("Skin", block("IMAP", "COLR")), b, error));
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].settings, sub);
  EXPECT_NE(a[0].settings, b[0].settings);
}

// The blocks the sample files' notes list: a shader, and procedural and picture blocks on the
// diffuse and specular channels.
TEST(ObjectRefs, SampleObjectsSayWhatTheEngineDoesNotDraw) {
  std::string dir = testdataDir("lwo");
  if (dir.empty()) GTEST_SKIP() << "no sample files";
  const std::map<std::string, std::vector<std::string>> expected = {
      {"CellShader.lwo", {"Default: texture block \"SHDR\" (BLOK)"}},
      {"ngon0.lwo",
       {"inc_hull: procedural texture on the diffuse channel (BLOK PROC)",
        "inc_hull: picture on the diffuse channel (BLOK IMAP)",
        "inc_hull: procedural texture on the specular channel (BLOK PROC)",
        "inc_hull: picture on the specular channel (BLOK IMAP)"}},
      {"boxuv.lwo", {}},
      {"lwob_bluewithcylindrictexz.lwo", {}},
  };
  // Every named sample must be present, since a failed read stops the case. Its notes must match
  // exactly, and an empty list means the surface sets nothing undrawn.
  for (const auto& [name, notes] : expected) {
    SCOPED_TRACE(name);
    Bytes bytes;
    ASSERT_TRUE(readWholeFile(dir + "/" + name, bytes));
    EXPECT_EQ(undrawnOf(bytes), notes);
  }
}
