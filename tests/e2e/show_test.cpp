// The sample show: makeshow builds the same archives on every run, and everything in them is
// read by the engine's own readers without a warning: the script uses every event kind, every
// meta-scene loads and frees back to the memory it started from, the scenes and objects carry
// every feature the renderer has, every scene has its baked visibility file and draws the same
// picture with it as without it, the tunes decode to their composed length, the lyrics name
// pictures that exist, and the whole show runs headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "core/alloc.h"
#include "core/binfile.h"
#include "core/engine_tables.h"
#include "core/paq.h"
#include "demo/lyrics.h"
#include "demo/script.h"
#include "e2e/show_feeds.h"
#include "programs.h"
#include "render/light_effects.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "render/select_fillers.h"
#include "scene/meta.h"
#include "scene/texture.h"
#include "sound/mp3stream.h"
#include "test_util.h"

namespace {

// makeshow into the folder out, its standard output and error into the file output.
std::string makeshowCommand(const std::string& out, const std::string& output = "/dev/null",
                            const std::string& options = "") {
  return builtProgram("makeshow") + " " + out + " --content " + ZYN_SOURCE_DIR + "/content " + options +
         " > " + output + " 2>&1";
}

std::string fileText(const std::string& path) {
  std::vector<unsigned char> bytes;
  readWholeFile(path, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// The sample show the build makes, read by the tests of this file.
class Show : public ::testing::Test {
 protected:
  void SetUp() override {
    built = sampleShowDir();
    setPlainFileFolder(empty.path().c_str());
  }
  void TearDown() override {
    archive.closeArchive();
    archiveFile.close();
    setPlainFileFolder(".");
  }
  void open(const char* archiveName) {
    ASSERT_EQ(archiveFile.openFile(builtFile(archiveName).c_str(), FO_READ_SEEKABLE), 0);
    ASSERT_EQ(archive.setArchive(&archiveFile), 1);
  }
  std::vector<unsigned char> member(const char* name) {
    std::vector<unsigned char> bytes;
    if (archive.openMember(name) != 0) return bytes;
    bytes.resize(static_cast<size_t>(archive.size()));
    archive.read(bytes.data(), static_cast<int>(bytes.size()));
    archive.close();
    return bytes;
  }
  // The whole tune decoded as the player decodes it, for the given channel count.
  std::vector<int16_t> decodeTune(const char* name, int channels) {
    std::vector<unsigned char> bytes = member(name);
    std::vector<int16_t> samples;
    mbinfile stream;
    stream.openBlock(bytes.data(), static_cast<int>(bytes.size()), 0);
    mp3binfile decoder;
    int rate = 0, stereo = 0;
    if (bytes.empty() || decoder.open(&stream, channels, &rate, &stereo) != 0) return samples;
    std::vector<int16_t> block(65536);
    for (;;) {
      int got = decoder.read(block.data(), static_cast<int>(block.size() * 2));
      samples.insert(samples.end(), block.begin(), block.begin() + got / 2);
      if (got < static_cast<int>(block.size() * 2)) break;
    }
    return samples;
  }
  void parse() {
    std::vector<unsigned char> text = member("final.scr");
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(parseScriptText(reinterpret_cast<const char*>(text.data()), static_cast<int>(text.size())), 1);
  }

  std::string builtFile(const char* name) const { return built + "/" + name; }

  std::string built;
  TempDir empty;
  sbinfile archiveFile;
  paqbinfile archive;
};

// The build says one line per archive and nothing else: no per-file lines, no warnings (the
// blocks of the archives in memory were allocated before the bake's loader ran and are released
// after it; they must not be taken for illegal releases).
TEST_F(Show, MakeshowPrintsOneLinePerArchive) {
  TempDir out, printed;
  ASSERT_EQ(std::system(makeshowCommand(out.path(), printed.file("output.txt")).c_str()), 0) << "makeshow failed";
  std::string text = fileText(printed.file("output.txt"));
  EXPECT_EQ(text.find("Illegal deallocation"), std::string::npos) << text;
  std::regex expected("makeshow: [^\\n]*/demo\\.paq: [0-9]+ members, [0-9]+ of them baked visibility files\\n"
                      "makeshow: [^\\n]*/sound\\.paq: [0-9]+ members\\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

// A second run, asked for the counts of every visibility file, makes the same archives.
TEST_F(Show, MakeshowIsDeterministic) {
  TempDir again, output;
  ASSERT_EQ(std::system(makeshowCommand(again.path(), output.file("output.txt"), "--verbose").c_str()), 0);
  for (const char* name : {"demo.paq", "sound.paq"}) {
    std::vector<unsigned char> a, b;
    ASSERT_TRUE(readWholeFile(builtFile(name), a));
    ASSERT_TRUE(readWholeFile(again.file(name), b));
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b) << name << " differs between two runs";
  }
  std::string text = fileText(output.file("output.txt"));
  std::smatch baked;
  ASSERT_TRUE(std::regex_search(text, baked, std::regex("([0-9]+) of them baked visibility files"))) << text;
  std::regex countsLine("makeshow: [^:\\n]+\\.dat: [0-9]+ tables, [0-9]+ objects judged, [0-9]+ of [0-9]+ flags set");
  auto lines = std::distance(std::sregex_iterator(text.begin(), text.end(), countsLine), std::sregex_iterator());
  EXPECT_EQ(lines, std::stol(baked[1])) << text;
  EXPECT_GT(lines, 0) << text;
}

// The show as a folder of ordinary files: "makeshow sources" writes every member as a file
// (scenes as LightWave scenes, META files as they are), "makeshow build" makes the same archives
// from them as "makeshow OUTDIR", and both are the archives the generators give straight away
// (--in-memory: no files between the generators and the archives).
TEST_F(Show, FolderOfFilesGivesTheSameArchives) {
  TempDir sources, fromFolder, direct, output;
  const std::string bin = builtProgram("makeshow") + " ";
  const std::string content = std::string(ZYN_SOURCE_DIR) + "/content";
  ASSERT_EQ(std::system((bin + "sources " + sources.path() + " --content " + content + " > " +
                         output.file("sources.txt") + " 2>&1").c_str()),
            0)
      << fileText(output.file("sources.txt"));
  EXPECT_EQ(fileText(output.file("sources.txt")), "");
  ASSERT_EQ(std::system((bin + "build " + sources.path() + " " + fromFolder.path() + " > " +
                         output.file("build.txt") + " 2>&1").c_str()),
            0)
      << fileText(output.file("build.txt"));
  ASSERT_EQ(std::system(makeshowCommand(direct.path(), output.file("direct.txt"), "--in-memory").c_str()), 0)
      << fileText(output.file("direct.txt"));
  for (const char* name : {"demo.paq", "sound.paq"}) {
    std::vector<unsigned char> a, b, c;
    ASSERT_TRUE(readWholeFile(builtFile(name), a));
    ASSERT_TRUE(readWholeFile(fromFolder.file(name), b));
    ASSERT_TRUE(readWholeFile(direct.file(name), c));
    EXPECT_TRUE(a == c) << name << ": makeshow OUTDIR differs from the archive made in memory";
    EXPECT_TRUE(b == c) << name << ": makeshow build differs from the archive made in memory";
  }
  std::regex twoLines("makeshow: [^\\n]*/demo\\.paq: [0-9]+ members, [0-9]+ of them baked visibility files\\n"
                      "makeshow: [^\\n]*/sound\\.paq: [0-9]+ members\\n");
  EXPECT_TRUE(std::regex_match(fileText(output.file("build.txt")), twoLines)) << fileText(output.file("build.txt"));
  // One file per member: the scripts as content/ holds them, scenes as text, no NGS images,
  // no visibility files (the build bakes them), the tunes beside the rest.
  EXPECT_EQ(fileText(sources.file("final.scr")), fileText(content + "/final.scr"));
  EXPECT_EQ(fileText(sources.file("lyrics.txt")), fileText(content + "/lyrics.txt"));
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(sources.path()))
    files.insert(entry.path().filename().string());
  for (const char* name : {"space.lws", "hall.lws", "land.lws", "finale.lws", "tv2.lws", "intro.met", "club.met",
                           "ring.lwo", "poster.xxo", "sunset.jpg", "sunset.pal", "stone.bmp", "lumen.mp3",
                           "drift.mp3", "members.order"})
    EXPECT_TRUE(files.count(name)) << name;
  for (const std::string& name : files) {
    EXPECT_EQ(name.find(".ngs"), std::string::npos) << name;
    EXPECT_EQ(name.find(".dat"), std::string::npos) << name;
  }
  EXPECT_EQ(fileText(sources.file("space.lws")).rfind("LWSC\n1\n", 0), 0u);
}

TEST_F(Show, ScriptUsesEveryEventKindAndForm) {
  open("demo.paq");
  parse();
  std::set<int> kinds;
  bool projectOff = false, copper = false;
  for (int i = 0; i < eventCount; i++) {
    const ScriptEvent& e = eventTable[i];
    kinds.insert(e.kind);
    projectOff |= e.kind == EV_HIDESCENE && e.second == -1;
    copper |= e.kind == EV_CLEARSCREEN && e.second == 2;
  }
  for (int kind : {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23})
    EXPECT_TRUE(kinds.count(kind)) << "no event of kind " << eventKeywords[kind];
  EXPECT_TRUE(projectOff);
  EXPECT_TRUE(copper);
  // The "off" forms of the three picture feeds are spelt out in the text.
  std::vector<unsigned char> bytes = member("final.scr");
  std::string text(bytes.begin(), bytes.end());
  for (const char* form : {"mirrorscene", "mapscene", "projectscene"})
    EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\\n") + form + " [0-9]+ [0-9]+ off"))) << form;
  EXPECT_STREQ(tuneTable[0].name, "lumen.mp3");
  EXPECT_STREQ(tuneTable[1].name, "drift.mp3");
  int metas = 0, fromFile = 0;
  for (int m = 0; m < metaLimit; m++) {
    metas += metaTable[m].sceneCount > 0;
    fromFile += metaTable[m].fileName[0] != 0;
  }
  EXPECT_GE(metas, 4);
  EXPECT_GE(fromFile, 1);
  EXPECT_LT(fromFile, metas);
  releaseScriptTables();
}

// What the loaded scenes use, gathered over the whole show.
struct Features {
  std::set<std::string> seen;
  void note(bool present, const std::string& what) {
    if (present) seen.insert(what);
  }
  void scene(const Scene& s) {
    for (int i = 0; i < s.objectCount; i++) object(s.objects[i]);
    for (int i = 0; i < s.lightCount; i++) {
      const Light& l = s.lights[i];
      note(true, "light type " + std::to_string(l.type));
      note(l.hasFalloff && l.type == 1, "point falloff");
      note(l.hasFlare && (l.flareFlags & 2), "flare ring");
      note(l.hasFlare && (l.flareFlags & 16), "flare streaks");
      note(l.hasParticles && l.particles && l.particles->driftObject, "particles with drift");
    }
    note(s.cameras[0].target != nullptr, "camera target");
    note(s.cameras[0].parent != nullptr, "camera parent");
    note(s.boneCount > 0, "bones");
  }
  void object(const SceneObject& o) {
    note(o.parent != nullptr, "hierarchy");
    note(o.morphActive && o.morphOption == 0, "simple morph");
    note(o.morphActive && o.morphOption != 0, "chain morph");
    note(o.displaceEnvelope.count > 0 && o.displaceAxis == 0, "ripple 0");
    note(o.displaceEnvelope.count > 0 && o.displaceAxis == 1, "ripple 1");
    note(o.radialDisplace != 0, "radial ripple");
    note(o.hasDissolve != 0, "dissolve");
    note(o.optionC != 0, "dissolve drawn");
    note((o.optionBits & 2) != 0, "shadow caster");
    note((o.optionBits & 4) != 0, "projector receiver");
    note(o.heightField && o.heightData, "height field");
    note(o.boneCount > 0, "boned object");
  }
  void surfaces(const MetaSlot& m) {
    for (int i = 0; i < m.surfaceCount; i++) {
      const Surface& s = *m.surfaceTable[i].surface;
      note(true, "projection " + std::to_string(s.projection));
      for (uint32_t bit = 1; bit <= 0x200; bit <<= 1) note((s.flags & bit) != 0, "flag " + std::to_string(bit));
      note(s.flags == 0, "gouraud only");
    }
    for (int i = 0; i < m.textureCount; i++) {
      const Texture* t = m.textureTable[i].texture;
      if (!t || !m.textureTable[i].name[0]) continue;
      note(t->height == 4 * 256, "blur-level texture");
      note(t->height == 256, "plain texture");
    }
    note(m.mirrorMap != nullptr, "mirror map");
    note(m.tvMap != nullptr, "tv map");
  }
};

// The scene a "mirrorscene", "mapscene" or "projectscene" feeds (the event's second scene) has
// what shows the picture: a mirror object, a tv object, or a spot light at the light number
// with a textured receiver in the scene. Returns the kinds of the feeds checked.
std::set<int> checkFeeds(const MetaSlot& meta) {
  std::set<int> checked;
  for (int i = 0; i < eventCount; i++) {
    const ScriptEvent& e = eventTable[i];
    if (e.kind != EV_MIRRORSCENE && e.kind != EV_MAPSCENE && e.kind != EV_PROJECTSCENE) continue;
    if (e.second < 0 || e.second >= sceneCount) continue;
    const SceneSlot& target = sceneTable[e.second];
    if (!target.loaded || target.meta != &meta) continue;
    const Scene& s = target.scene;
    SCOPED_TRACE(std::string(eventKeywords[e.kind]) + " into " + target.name);
    EXPECT_NE(e.first, e.second);
    if (e.kind == EV_MIRRORSCENE) {
      EXPECT_NE(s.mirrorObject, nullptr);
    }
    if (e.kind == EV_MAPSCENE) {
      EXPECT_NE(s.tvObject, nullptr);
    }
    if (e.kind == EV_PROJECTSCENE) {
      EXPECT_TRUE(e.third >= 0 && e.third < s.lightCount && s.lights[e.third].type == 2);
      bool texturedReceiver = false;
      for (int k = 0; k < s.objectCount; k++) {
        const SceneObject& o = s.objects[k];
        texturedReceiver |= (o.optionBits & 4) && o.mesh && (o.mesh->surfaceFlags & SF_TEXTURED);
      }
      EXPECT_TRUE(texturedReceiver);
    }
    checked.insert(e.kind);
  }
  return checked;
}

TEST_F(Show, EveryMetaSceneLoadsWithoutWarningAndFreesItsMemory) {
  open("demo.paq");
  parse();
  initEngineTables();
  Features features;
  std::set<int> feeds;
  LogCapture log;
  for (int m = 0; m < metaLimit; m++) {
    MetaSlot& meta = metaTable[m];
    if (meta.sceneCount == 0) continue;
    SCOPED_TRACE("meta-scene " + std::to_string(m));
    ASSERT_EQ(loadMeta(&archive, sceneTable, sceneCount, &meta, selectFillers), 1) << log.text();
    for (int k = 0; k < meta.sceneCount; k++) {
      const SceneSlot& slot = sceneTable[meta.sceneIndex[k]];
      EXPECT_EQ(slot.loaded, 1) << slot.name;
      features.scene(slot.scene);
      // Every scene has its baked visibility file: one table per 8 frames, or the one table of
      // a mirror source.
      char dat[SCRIPT_NAME_SIZE];
      replaceExtension(slot.name, "dat", dat, sizeof dat);
      EXPECT_TRUE(archive.memberExists(dat)) << dat;
      int tables = slot.scene.lastFrame / 8 + 1;
      EXPECT_TRUE(slot.scene.visibilityCount == tables || slot.scene.visibilityCount == 1) << slot.name;
    }
    features.surfaces(meta);
    for (int kind : checkFeeds(meta)) feeds.insert(kind);
    freeMeta(&archive, sceneTable, sceneCount, &meta);
    // Again without the bookkeeping above, which allocates: the load gives back all it took.
    int32_t before = allocatedBytes.load();
    ASSERT_EQ(loadMeta(&archive, sceneTable, sceneCount, &meta, selectFillers), 1);
    freeMeta(&archive, sceneTable, sceneCount, &meta);
    if (allocInterposed()) {
      EXPECT_EQ(allocatedBytes.load(), before);
    }
  }
  std::string text = log.text();
  EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
  EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
  EXPECT_EQ(text.find("could not"), std::string::npos) << text;
  EXPECT_EQ(text.find("Visibility file does not exist"), std::string::npos) << text;
  for (const char* what :
       {"light type 0", "light type 1", "light type 2", "point falloff", "flare ring", "flare streaks",
        "particles with drift", "camera target", "camera parent", "bones", "hierarchy", "simple morph", "chain morph",
        "ripple 0", "ripple 1", "radial ripple", "dissolve", "dissolve drawn", "shadow caster", "projector receiver",
        "height field", "boned object", "projection 0", "projection 1", "projection 2", "projection 3",
        "projection 4", "projection 6", "flag 1", "flag 2", "flag 8", "flag 16", "flag 32", "flag 64", "flag 128",
        "flag 256", "flag 512", "gouraud only", "blur-level texture", "plain texture", "mirror map", "tv map"})
    EXPECT_TRUE(features.seen.count(what)) << "the show never uses: " << what;
  EXPECT_EQ(feeds, (std::set<int>{EV_MIRRORSCENE, EV_MAPSCENE, EV_PROJECTSCENE}));
  releaseEngineTables();
  releaseScriptTables();
}

// The pictures of every scene at frames across its range, drawn at W x H with the baked
// visibility and without it (every object and polygon drawn), for one meta-scene load each.
// The script's mirror, screen and projector feeds between the scenes of the meta-scene are set,
// so the maps are drawn too (a mirror source seen from its reflected viewpoint included), with
// the sources at the same frame as the scene that shows them.
using Pictures = std::map<std::string, std::vector<uint32_t>>;
struct PictureSize {
  int W, H;
  double step;  // frames between pictures
};

// Counts the culled objects and polygons of a scene's tables; the mirror and tv objects must be
// listed whole in every table (their maps are drawn only then).
void countCulled(const SceneSlot& slot, int* culled) {
  const Scene& s = slot.scene;
  for (int t = 0; t < s.visibilityCount; t++)
    for (int i = 0; i < s.objectCount; i++) {
      const ObjectVisibility& v = s.visibility[t][i];
      int n = s.objects[i].mesh ? s.objects[i].mesh->polygonCount : 0;
      *culled += n > 0 && !v.visible;
      for (int f = 0; f < n && v.polygonFlags; f++) *culled += !v.polygonFlags[f];
      if (&s.objects[i] != s.mirrorObject && &s.objects[i] != s.tvObject) continue;
      EXPECT_EQ(v.visible, 1) << slot.name << " object " << i;
      for (int f = 0; f < n; f++) EXPECT_TRUE(v.polygonFlags && v.polygonFlags[f]) << slot.name << " object " << i;
    }
}

void renderShowFrames(paqbinfile& archive, MetaSlot& meta, PictureSize size, bool useVisibility, Pictures& out,
                      int* culled) {
  const int W = size.W, H = size.H;
  // Both ways start from the same renderer state (the projector's depth buffer and the parity
  // flags carry over from render to render).
  rendererStart(W, H);
  seedEffectRandom(1);
  ASSERT_EQ(loadMeta(&archive, sceneTable, sceneCount, &meta, selectFillers), 1);
  std::vector<Scene*> scenes;
  std::vector<std::pair<int, ObjectVisibility**>> kept;
  for (int k = 0; k < meta.sceneCount; k++) {
    SceneSlot& slot = sceneTable[meta.sceneIndex[k]];
    scenes.push_back(&slot.scene);
    if (culled) countCulled(slot, culled);
    kept.push_back({slot.scene.visibilityCount, slot.scene.visibility});
    // Every scene clears its target, the sources of the maps too, as the script has them do
    // ("clearscreen"). The clear fields live in the script's scene table across loads, so they
    // are set here for both ways alike.
    slot.scene.clearMode = slot.scene.clearDepth = 1;
    if (!useVisibility) {
      slot.scene.visibility = nullptr;
      slot.scene.visibilityCount = 0;
    }
  }
  setFeeds(true);
  std::vector<uint32_t> colour(size_t(W) * H), depth(size_t(W) * H);
  int32_t parity = 0;
  for (int k = 0; k < meta.sceneCount; k++) {
    SceneSlot& slot = sceneTable[meta.sceneIndex[k]];
    Scene& s = slot.scene;
    for (double frame = s.firstFrame; frame <= s.lastFrame; frame += size.step) {
      for (Scene* other : scenes) other->time = std::min(frame, double(other->lastFrame));
      s.renderTarget = colour.data();
      s.depthBuffer = depth.data();
      s.depthParity = &parity;
      s.targetWidth = W;
      s.targetHeight = H;
      s.clearMode = s.clearDepth = 1;
      s.time = frame;
      renderScene(&s, RM_SCENE_CAMERA);
      out[std::string(slot.name) + " frame " + std::to_string(frame)] = colour;
    }
  }
  setFeeds(false);
  for (size_t k = 0; k < scenes.size(); k++) {
    scenes[k]->visibilityCount = kept[k].first;
    scenes[k]->visibility = kept[k].second;
  }
  freeMeta(&archive, sceneTable, sceneCount, &meta);
  rendererStop();
}

// Equal pictures with and without the baked visibility, at 320 x 240 and (fewer frames) at
// 1024 x 768: nothing that can be seen was culled.
TEST_F(Show, BakedVisibilityCullsNothingSeen) {
  open("demo.paq");
  parse();
  initEngineTables();
  int culled = 0, frames = 0;
  for (PictureSize size : {PictureSize{320, 240, 11.75}, PictureSize{1024, 768, 47.5}})
    for (int m = 0; m < metaLimit; m++) {
      MetaSlot& meta = metaTable[m];
      if (meta.sceneCount == 0) continue;
      Pictures with, without;
      renderShowFrames(archive, meta, size, true, with, &culled);
      renderShowFrames(archive, meta, size, false, without, nullptr);
      ASSERT_EQ(with.size(), without.size());
      for (const auto& [name, picture] : with) {
        const std::vector<uint32_t>& other = without[name];
        int differ = 0;
        for (size_t p = 0; p < picture.size(); p++) differ += picture[p] != other[p];
        EXPECT_EQ(differ, 0) << name << " at " << size.W << "x" << size.H << ": pixels differ";
        frames++;
      }
    }
  EXPECT_GT(frames, 150);
  // The comparison means something only when faces were culled.
  EXPECT_GT(culled, 1000);
  releaseEngineTables();
  releaseScriptTables();
}

TEST_F(Show, TunesDecodeToTheirComposedLength) {
  open("sound.paq");
  struct Expect {
    const char* name;
    int rate, stereo;
  };
  double total = 0;
  for (Expect e : {Expect{"lumen.mp3", 44100, 1}, Expect{"drift.mp3", 22050, 0}}) {
    SCOPED_TRACE(e.name);
    std::vector<unsigned char> bytes = member(e.name);
    ASSERT_FALSE(bytes.empty());
    mbinfile stream;
    stream.openBlock(bytes.data(), static_cast<int>(bytes.size()), 0);
    Mp3StreamInfo info{};
    ASSERT_EQ(probeMp3(&stream, &info), 1);
    EXPECT_EQ(info.layer, 3);
    EXPECT_EQ(info.rate, e.rate);
    EXPECT_EQ(info.stereo, e.stereo);
    mp3binfile decoder;
    int rate = 0, stereo = 0;
    ASSERT_EQ(decoder.open(&stream, e.stereo ? 2 : 1, &rate, &stereo), 0);
    std::vector<int16_t> block(65536);
    long samples = 0;
    int peak = 0;
    for (;;) {
      int got = decoder.read(block.data(), static_cast<int>(block.size() * 2));
      for (int i = 0; i < got / 2; i++) peak = std::max(peak, std::abs(static_cast<int>(block[i])));
      samples += got / 2;
      if (got < static_cast<int>(block.size() * 2)) break;
    }
    double seconds = static_cast<double>(samples) / (e.stereo ? 2 : 1) / e.rate;
    EXPECT_GT(peak, 16000) << "the tune is nearly silent";
    total += seconds;
  }
  EXPECT_GE(total, 120.0);
  EXPECT_LE(total, 240.0);
}

TEST_F(Show, LyricsNamePicturesOfTheArchiveAndUseEveryStyle) {
  open("demo.paq");
  std::vector<unsigned char> bytes = member("lyrics.txt");
  std::string text(bytes.begin(), bytes.end());
  std::istringstream lines(text);
  std::string line;
  std::set<int> stylesIn, stylesOut;
  int events = 0;
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find(';'));
    int tune, x, y, in, out;
    float start, scale, fadeIn, zoomIn, hold, fadeOut, zoomOut, angleIn, angleOut;
    char alpha[80], colour[80];
    if (std::sscanf(line.c_str(), "%d %f %79s %79s %d %d %f %f %f %f %f %f %d %f %d %f", &tune, &start, alpha, colour,
                    &x, &y, &scale, &fadeIn, &zoomIn, &hold, &fadeOut, &zoomOut, &in, &angleIn, &out, &angleOut) != 16)
      continue;
    events++;
    EXPECT_TRUE(archive.memberExists(alpha)) << alpha;
    EXPECT_TRUE(archive.memberExists(colour)) << colour;
    stylesIn.insert(in);
    stylesOut.insert(out);
  }
  EXPECT_GE(events, 5);
  for (int style = 0; style <= 4; style++) EXPECT_TRUE(stylesIn.count(style) || stylesOut.count(style)) << style;

  // Every line is readable when it shows: drawn by the engine's own fader into a black 512 x 384
  // screen half way through its hold, it covers a good part of the screen's width.
  ASSERT_EQ(loadLyrics(&archive, "lyrics.txt", 100, 75), events);
  prepareLyrics();
  std::vector<uint32_t> screen(512 * 384);
  for (int i = 0; i < lyricEventCount(); i++) {
    const LyricEvent& e = *lyricEvent(i);
    const LyricSpan& span = *lyricSpan(i);
    ASSERT_LT(span.spanStart, span.spanEnd) << e.alphaName;
    std::fill(screen.begin(), screen.end(), 0u);
    drawLyricsInto(screen.data(), 512, 384, span.tune, span.spanStart + int32_t(e.fadeIn + e.hold / 2));
    int left = 512, right = -1, lit = 0;
    for (int y = 0; y < 384; y++)
      for (int x = 0; x < 512; x++)
        if (screen[size_t(y) * 512 + x] & 0xFFFFFF) {
          left = std::min(left, x);
          right = std::max(right, x);
          lit++;
        }
    EXPECT_GE(right - left, 512 / 4) << e.alphaName << " is too small to read";
    EXPECT_GE(lit, 1500) << e.alphaName;
  }
  releaseLyricTables();
  releaseLyrics();
}

// The whole show, headless at 10 frames per second of show time, read back from its log.
TEST_F(Show, PlayerRunsTheWholeShowSlow) {
  std::string player = builtProgram("lumivora");
  open("demo.paq");
  parse();
  std::map<int, int> metaLoads;
  for (int i = 0; i < eventCount; i++)
    if (eventTable[i].kind == EV_LOADMETA) metaLoads[eventTable[i].first]++;
  std::vector<std::string> keywords;
  std::vector<int32_t> tuneStops;  // the clock of each "stoptune": where each tune's part ends
  convertEventTimes();
  for (int i = 0; i < eventCount; i++) {
    keywords.push_back(eventKeywords[eventTable[i].kind]);
    if (eventTable[i].kind == EV_STOPTUNE) tuneStops.push_back(eventTable[i].time);
  }
  releaseScriptTables();
  ASSERT_EQ(tuneStops.size(), 2u);
  archive.closeArchive();
  archiveFile.close();
  open("sound.paq");
  const std::vector<int16_t> lumen = decodeTune("lumen.mp3", 2), drift = decodeTune("drift.mp3", 1);
  ASSERT_FALSE(lumen.empty());
  ASSERT_FALSE(drift.empty());

  // At the usual capture rate and at a coarse one, where a frame spans half a second of the
  // script: scenes restarted after a transition must come after the frame that ends it.
  for (const char* fps : {"10", "2"}) {
    SCOPED_TRACE(std::string("--fps ") + fps);
    std::string logFile = empty.file("show.log");
    std::filesystem::remove(logFile);
    // The coarse run is also captured: its audio track must last as long as its frames, through
    // both tunes (of different rates and channel counts) and the gap between them.
    bool capture = std::string(fps) == "2";
    std::string frames = empty.file("frames");
    std::string command = "ZYNOUT=" + logFile + " " + player + " --data " + built + " --headless --fps " +
                          fps + (capture ? " --capture " + frames : "") + " > " + empty.file("out.txt") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(readWholeFile(logFile, bytes));
    std::string log(bytes.begin(), bytes.end());
    // "memory after event N (keyword) : bytes (time: T)" for every event, in order.
    std::regex line("memory after event ([0-9]+) \\(([a-z]+)\\) : (-?[0-9]+)");
    std::map<int, std::pair<std::string, long>> ran;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
      ran[std::stoi((*it)[1])] = {(*it)[2], std::stol((*it)[3])};
    for (size_t i = 0; i < keywords.size(); i++) {
      ASSERT_TRUE(ran.count(static_cast<int>(i))) << "event " << i << " (" << keywords[i] << ") did not run";
      EXPECT_EQ(ran[static_cast<int>(i)].first, keywords[i]) << i;
    }
    for (const auto& [meta, count] : metaLoads)
      EXPECT_NE(log.find("loading metascene no. " + std::to_string(meta) + " ..."), std::string::npos) << meta;
    EXPECT_EQ(log.find("WARNING"), std::string::npos);
    // A headless run has no keyboard: the start-up says so, and that is the only ERROR line.
    std::string withoutKeyboard = std::regex_replace(log, std::regex("zynInit: ERROR: could not initialise keyboard!"), "");
    EXPECT_EQ(withoutKeyboard.find("ERROR"), std::string::npos);
    EXPECT_EQ(log.find("was not loaded"), std::string::npos);
    EXPECT_EQ(log.find("is already playing"), std::string::npos);
    // With no tune playing and no meta-scene loaded, the memory in use is the same between the
    // two tunes and at the end of the show.
    int between = -1;
    for (size_t i = 1; i < keywords.size() && between < 0; i++)
      if (keywords[i - 1] == "stoptune" && keywords[i] == "freemeta") between = static_cast<int>(i);
    ASSERT_GE(between, 0);
    EXPECT_EQ(ran[between].second, ran[static_cast<int>(keywords.size()) - 1].second);
    EXPECT_NE(log.find("maximum alloc'ed mem.: "), std::string::npos);
    if (capture) {
      int pictures = 0;
      for (const auto& entry : std::filesystem::directory_iterator(frames))
        pictures += entry.path().extension() == ".png";
      std::vector<unsigned char> wav;
      ASSERT_TRUE(readWholeFile(frames + "/audio.wav", wav));
      ASSERT_GT(wav.size(), 44u);
      EXPECT_GT(pictures, 2 * 150);  // the show lasts minutes
      ASSERT_EQ(wav.size() - 44, size_t(pictures) * 22050 * 4) << "the track lasts as long as the frames";
      std::vector<int16_t> track((wav.size() - 44) / 2);
      std::memcpy(track.data(), wav.data() + 44, track.size() * 2);
      // Frame 0 opens the screen; frame 1 shows the first tune's clock 0, frame 1 + j its clock
      // j / 2 s. The pass whose clock reaches the first "stoptune" presents its black frame, and
      // the next frame shows the second tune's clock 0. From its frame on each tune is in the
      // track sample for sample (the second, 22050 Hz mono, on every other track frame), up to
      // the frame of its "stoptune".
      const int64_t perFrame = 22050;
      auto framesTo = [](int32_t clock) { return (int64_t(clock) * 2 + 65535) / 65536; };
      const int64_t lumenFrame = 1, driftFrame = lumenFrame + framesTo(tuneStops[0]) + 1;
      const int64_t lumenLength = std::min<int64_t>(framesTo(tuneStops[0]) * perFrame, lumen.size() / 2);
      ASSERT_LE(size_t(driftFrame * perFrame * 2), track.size());
      for (int64_t i = 0; i < 2 * lumenFrame * perFrame; i++) ASSERT_EQ(track[i], 0) << "before the first tune";
      for (int64_t i = 0; i < 2 * lumenLength; i++)
        ASSERT_EQ(track[2 * lumenFrame * perFrame + i], lumen[i]) << "lumen, sample frame " << i / 2;
      const int64_t driftLength = std::min<int64_t>(framesTo(tuneStops[1]) * perFrame / 2, drift.size());
      ASSERT_LE(size_t(2 * (driftFrame * perFrame + 2 * driftLength)), track.size());
      for (int64_t i = 0; i < driftLength; i++) {
        size_t at = size_t(2 * (driftFrame * perFrame + 2 * i));
        ASSERT_EQ(track[at], drift[i]) << "drift, sample frame " << i;
        ASSERT_EQ(track[at + 1], drift[i]) << "drift, sample frame " << i;
      }
    }
  }
}

}  // namespace

// makeshow finds the show's sources from wherever it lies (here a copy outside the build and
// source folders, run from an unrelated folder); --content still names another folder.
TEST(MakeshowContent, FoundFromAnyFolderAndOverridden) {
  TempDir place, out, other;
  std::filesystem::copy_file(builtProgram("makeshow"), place.file("makeshow"));
  std::filesystem::permissions(place.file("makeshow"), std::filesystem::perms::owner_all);
  std::string run = "cd '" + other.path() + "' && '" + place.file("makeshow") + "' ";
  ASSERT_EQ(std::system((run + "'" + out.path() + "' > '" + other.file("out.txt") + "' 2>&1").c_str()), 0)
      << fileText(other.file("out.txt"));
  EXPECT_TRUE(std::filesystem::exists(out.file("demo.paq")));
  EXPECT_TRUE(std::filesystem::exists(out.file("sound.paq")));
  int status = std::system((run + "'" + out.path() + "' --content '" + other.path() + "/none' > '" +
                            other.file("err.txt") + "' 2>&1").c_str());
  EXPECT_NE(status, 0);
  EXPECT_NE(fileText(other.file("err.txt")).find("cannot read " + other.path() + "/none/final.scr"), std::string::npos)
      << fileText(other.file("err.txt"));
}
