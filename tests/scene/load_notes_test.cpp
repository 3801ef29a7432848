// Load notes: the surface properties the object readers do not draw, noted once per surface,
// and a surface that a second object describes differently from the first.
#include "scene/load_notes.h"

#include <gtest/gtest.h>

#include "scene_test_util.h"
#include "writers/lwo_writer.h"

namespace {

// Wraps data in a single subchunk with the given id, so surface fields and the nested blocks
// inside them can be built as expressions.
Bytes sub(const char* id, const Bytes& data) {
  Bytes out;
  lwoSubchunk(out, id, data);
  return out;
}

// A float followed by a 16-bit zero, the value-and-envelope layout these tests give TRAN, REFL,
// TRNL and DIFF.
Bytes f32Envelope(float v) { return lwoConcat({lwoFloats({v}), lwoU16(0)}); }

// Turns keeping on and empties the note list before each test, and turns it off and empties it
// again afterwards, so one test's notes never reach the next.
class LoadNotes : public SceneFiles {
 protected:
  void SetUp() override {
    SceneFiles::SetUp();
    keepLoadNotes(true);
    clearLoadNotes();
  }
  // Keeping is switched off before the base fixture tears down, so the player-side default is back
  // in place whatever the test did.
  void TearDown() override {
    keepLoadNotes(false);
    clearLoadNotes();
    SceneFiles::TearDown();
  }
  // Checks both places a note goes: the kept list must match exactly and in order, and each note
  // must be in the log as a whole line ending in CRLF.
  void expectNotes(const std::vector<std::string>& expected) {
    EXPECT_EQ(loadNotes(), expected);
    for (const std::string& note : expected) EXPECT_TRUE(logged(note + "\r\n")) << note;
  }
};

// A one-layer second-form object: one triangle that takes tag 0, the given surface name as its
// only tag, and one description of that surface with an empty source name and the given fields.
Lwo2Object triangle2(const std::string& surface, const Bytes& fields) {
  Lwo2Object o;
  o.tags = {surface};
  Lwo2Layer layer;
  layer.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Lwo2Polygons p;
  p.polygons = {{0, 1, 2}};
  layer.polygonChunks = {p};
  o.layers = {layer};
  o.surfaces = {{surface, "", fields}};
  return o;
}

// The first-form counterpart: the triangle's second value, 1, picks the one listed surface name,
// which the single description then fills.
LwobObject triangleB(const std::string& surface, const Bytes& fields) {
  LwobObject o;
  o.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  o.polygons = {{{0, 1, 2}, 1}};
  o.surfaceNames = {surface};
  o.surfaces = {{surface, fields}};
  return o;
}

TEST_F(LoadNotes, SecondFormPropertiesNotDrawnAreNotedOncePerSurface) {
  // A procedural block whose CHAN subchunk is DIFF; it appears in the note as "procedural diffuse
  // texture".
  Bytes procedural = sub("BLOK", sub("PROC", lwoConcat({lwoText("\x80"), sub("CHAN", Bytes{'D', 'I', 'F', 'F'})})));
  Bytes glass = lwoConcat({sub("COLR", lwoConcat({lwoFloats({1, 1, 1}), lwoU16(0)})), sub("TRAN", f32Envelope(0.5f)),
                           sub("REFL", f32Envelope(0.3f)), sub("TRNL", f32Envelope(0.0f)), sub("RIMG", lwoU16(1)),
                           procedural, sub("BLOK", lwo2Block("TRAN", Bytes())), sub("SIDE", lwoU16(3)),
                           sub("BLOK", lwo2Block("COLR", sub("IMAG", lwoU16(0))))});
  // RIMG 1 names this first clip, so the note quotes "Images/sky.jpg" as the reflection picture.
  Lwo2Object a = triangle2("Glass", glass);
  a.clips = {"Images/sky.jpg"};
  put("glass.lwo", writeLwo2(a));
  // The same bytes under a second name: an identical second description must add no note, which
  // the single-entry expectation below checks.
  put("again.lwo", writeLwo2(a));
  ASSERT_NE(load("glass.lwo"), nullptr) << log.text();
  ASSERT_NE(load("again.lwo"), nullptr);  // the same description: nothing more to say
  // Zero translucency is nothing left out; a colour block without an image is drawn as today.
  expectNotes({"loadLWO2: Note - surface \"Glass\" of object \"glass.lwo\": not drawn: transparency, reflection, "
               "reflection picture \"Images/sky.jpg\", procedural diffuse texture, transparency texture, back side"});
}

// Chrome has a weak reflection (50) with a picture and textures, so it is noted; Mirror's
// reflection of 200 with picture "(none)" gives no note. TIMG is absent from the expected note,
// and CTEX is quoted by its text.
TEST_F(LoadNotes, FirstFormPropertiesNotDrawnAreNoted) {
  Bytes chrome = lwoConcat({sub("REFL", lwoU16(50)), sub("RIMG", lwoText("C:\\pics\\sky.iff")),
                            sub("RTEX", lwoText("Planar Image Map")), sub("TIMG", lwoText("ref.jpg")),
                            sub("CTEX", lwoText("Fractal Noise")), sub("TRAN", lwoU16(64))});
  Bytes mirror = lwoConcat({sub("REFL", lwoU16(200)), sub("RIMG", lwoText("(none)"))});
  put("c.lwo", writeLwob(triangleB("Chrome", chrome)));
  put("m.lwo", writeLwob(triangleB("Mirror", mirror)));
  ASSERT_NE(load("c.lwo"), nullptr) << log.text();
  ASSERT_NE(load("m.lwo"), nullptr) << log.text();
  // Transparency is drawn in this form; a strong reflection is drawn as a mirror.
  expectNotes({"loadLWOB: Note - surface \"Chrome\" of object \"c.lwo\": not drawn: reflection, reflection picture "
               "\"C:\\pics\\sky.iff\", reflection texture, colour texture \"Fractal Noise\""});
}

TEST_F(LoadNotes, SurfaceDescribedDifferentlyByASecondObjectWarnsNamingBoth) {
  struct Case {
    const char* first;
    const char* second;
    Bytes a, b;
    bool lwo2;
    const char* warning;  // null: the same settings
  };
  // Raw first-form colours as four bytes, and second-form diffuse values 0.5 and 0.25 in envelope
  // form.
  Bytes red = sub("COLR", Bytes{255, 0, 0, 0}), blue = sub("COLR", Bytes{0, 0, 255, 0});
  Bytes diffHalf = sub("DIFF", f32Envelope(0.5f)), diffQuarter = sub("DIFF", f32Envelope(0.25f));
  // Two cases per form: differing descriptions, which must warn and list the differing fields in
  // parentheses, and equal ones, which must stay silent.
  const Case cases[] = {
      {"a.lwo", "b.lwo", red, blue, false,
       "loadLWOB: WARNING - surface \"Paint\" of object \"b.lwo\" differs from its description in object \"a.lwo\" "
       "(colour); the first is kept"},
      {"c.lwo", "d.lwo", red, red, false, nullptr},
      {"e.lwo", "f.lwo", diffHalf, lwoConcat({diffQuarter, sub("ADTR", lwoFloats({1}))}), true,
       "loadLWO2: WARNING - surface \"Paint\" of object \"f.lwo\" differs from its description in object \"e.lwo\" "
       "(diffuse, flags); the first is kept"},
      {"g.lwo", "h.lwo", diffHalf, diffHalf, true, nullptr},
  };
  for (const Case& c : cases) {
    // Fresh meta tables and an empty note list per case, so "Paint" from an earlier case is never
    // the first description of a later one.
    freeMetaTables(&meta);
    allocateMetaTables(&meta);
    clearLoadNotes();
    put(c.first, c.lwo2 ? writeLwo2(triangle2("Paint", c.a)) : writeLwob(triangleB("Paint", c.a)));
    put(c.second, c.lwo2 ? writeLwo2(triangle2("Paint", c.b)) : writeLwob(triangleB("Paint", c.b)));
    ASSERT_NE(load(c.first), nullptr) << log.text();
    // A copy taken before the second load, so the comparisons below can prove that the second
    // description changed nothing.
    Surface kept = *surface("Paint");
    ASSERT_NE(load(c.second), nullptr) << log.text();
    // The streamed loadNotes()[0] is only evaluated when the list is not empty, because gtest
    // builds a message only when its assertion fails.
    if (c.warning) expectNotes({c.warning});
    else EXPECT_TRUE(loadNotes().empty()) << c.first << ": " << loadNotes()[0];
    // The engine keeps the first description.
    EXPECT_EQ(surface("Paint")->colour, kept.colour);
    EXPECT_EQ(surface("Paint")->diffuse, kept.diffuse);
    EXPECT_EQ(surface("Paint")->flags, kept.flags);
  }
}

// Without keeping (the player), notes go to the log only and the list stays empty.
TEST_F(LoadNotes, NotKeptUnlessAskedFor) {
  // Switched off after SetUp, so this test shows the behaviour of a caller that never asks for
  // notes.
  keepLoadNotes(false);
  put("t.lwo", writeLwo2(triangle2("Glass", sub("TRAN", f32Envelope(1.0f)))));
  ASSERT_NE(load("t.lwo"), nullptr);
  EXPECT_TRUE(logged("loadLWO2: Note - surface \"Glass\" of object \"t.lwo\": not drawn: transparency\r\n"));
  EXPECT_TRUE(loadNotes().empty());
}

}  // namespace
