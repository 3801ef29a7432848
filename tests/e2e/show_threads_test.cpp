// Every scene of the sample show drawn with 1, 2, 3, 4 and 7 drawing threads leaves the same
// colour and depth buffers, at frames across each scene's range and at several sizes (odd ones
// and 3840 x 2160 among them), with the mirror, screen and projector feeds of the script set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/binfile.h"
#include "core/engine_tables.h"
#include "core/paq.h"
#include "demo/script.h"
#include "e2e/show_feeds.h"
#include "programs.h"
#include "render/light_effects.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "core/thread_pool.h"
#include "render/select_fillers.h"
#include "scene/meta.h"
#include "test_util.h"

namespace {

uint64_t hashWords(const std::vector<uint32_t>& words, uint64_t h = 1469598103934665603ull) {
  for (uint32_t w : words) {
    h ^= w;
    h *= 1099511628211ull;
  }
  return h;
}

struct PictureSize {
  int W, H;
  double step;  // frames between pictures; 0: the middle frame only
};

using Hashes = std::map<std::string, uint64_t>;

// The pictures of one meta-scene's scenes drawn with the given thread count, as hashes of the
// colour and depth buffers. Every run starts the renderer afresh, so the parity flags and the
// map buffers start alike.
void renderMeta(paqbinfile& archive, MetaSlot& meta, PictureSize size, int threads, Hashes& out) {
  const int W = size.W, H = size.H;
  setRenderThreads(threads);
  rendererStart(W, H);
  ASSERT_EQ(poolParticipants(), threads);
  seedEffectRandom(1);
  ASSERT_EQ(loadMeta(&archive, sceneTable, sceneCount, &meta, selectFillers), 1);
  std::vector<Scene*> scenes;
  for (int k = 0; k < meta.sceneCount; k++) {
    Scene& s = sceneTable[meta.sceneIndex[k]].scene;
    scenes.push_back(&s);
    s.clearMode = s.clearDepth = 1;
  }
  setFeeds(true);
  std::vector<uint32_t> colour(size_t(W) * H), depth(size_t(W) * H);
  int32_t parity = 0;
  for (int k = 0; k < meta.sceneCount; k++) {
    SceneSlot& slot = sceneTable[meta.sceneIndex[k]];
    Scene& s = slot.scene;
    double first = s.firstFrame, last = s.lastFrame, step = size.step;
    if (step == 0) {
      first = last = std::floor((s.firstFrame + s.lastFrame) / 2) + 0.5;
      step = 1;
    }
    for (double frame = first; frame <= last; frame += step) {
      for (Scene* other : scenes) other->time = std::min(frame, double(other->lastFrame));
      s.renderTarget = colour.data();
      s.depthBuffer = depth.data();
      s.depthParity = &parity;
      s.targetWidth = W;
      s.targetHeight = H;
      s.clearMode = s.clearDepth = 1;
      s.time = frame;
      renderScene(&s, RM_SCENE_CAMERA);
      out[std::string(slot.name) + " frame " + std::to_string(frame)] = hashWords(depth, hashWords(colour));
    }
  }
  setFeeds(false);
  freeMeta(&archive, sceneTable, sceneCount, &meta);
  rendererStop();
  setRenderThreads(0);
}

TEST(ShowThreads, EveryThreadCountDrawsTheOneThreadPictures) {
  TempDir empty;
  const std::string show = sampleShowDir();
  setPlainFileFolder(empty.path().c_str());
  sbinfile archiveFile;
  paqbinfile archive;
  ASSERT_EQ(archiveFile.openFile((show + "/demo.paq").c_str(), FO_READ_SEEKABLE), 0);
  ASSERT_EQ(archive.setArchive(&archiveFile), 1);
  ASSERT_EQ(archive.openMember("final.scr"), 0);
  std::vector<char> text(size_t(archive.size()));
  archive.read(text.data(), int(text.size()));
  archive.close();
  ASSERT_EQ(parseScriptText(text.data(), int(text.size())), 1);
  initEngineTables();
  int compared = 0;
  for (PictureSize size : {PictureSize{320, 240, 23.5}, PictureSize{333, 197, 41.25}, PictureSize{1920, 1080, 150.5},
                           PictureSize{3840, 2160, 0}})
    for (int m = 0; m < metaLimit; m++) {
      MetaSlot& meta = metaTable[m];
      if (meta.sceneCount == 0) continue;
      Hashes one;
      renderMeta(archive, meta, size, 1, one);
      for (int threads : {2, 3, 4, 7}) {
        Hashes many;
        renderMeta(archive, meta, size, threads, many);
        ASSERT_EQ(many.size(), one.size());
        for (const auto& [name, hash] : one) {
          EXPECT_EQ(many[name], hash) << name << " at " << size.W << "x" << size.H << " with " << threads << " threads";
          compared++;
        }
      }
    }
  EXPECT_GT(compared, 200);
  releaseEngineTables();
  releaseScriptTables();
  archive.closeArchive();
  archiveFile.close();
  setPlainFileFolder(".");
}

}  // namespace
