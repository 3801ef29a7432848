// Visibility files of a show: every scene of every meta-scene of the script is loaded as the
// player loads it and baked (makeshow/visibility_baker.h).
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "core/engine_tables.h"
#include "core/log.h"
#include "core/paq.h"
#include "demo/script.h"
#include "makeshow/show.h"
#include "makeshow/visibility_baker.h"
#include "render/render_context.h"
#include "render/select_fillers.h"
#include "scene/meta.h"

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string stem(const std::string& name) { return lower(name.substr(0, name.rfind('.'))); }

// A scene is wanted when no names were given, or its script name, its name without the
// extension or its number was given.
bool wanted(const std::vector<std::string>& only, const SceneSlot& slot, int number) {
  if (only.empty()) return true;
  for (const std::string& name : only)
    if (lower(name) == lower(slot.name) || stem(name) == stem(slot.name) || name == std::to_string(number)) return true;
  return false;
}

bool readScript(paqbinfile& archive) {
  if (archive.openMember("final.scr") != 0) {
    std::fprintf(stderr, "makeshow: the data folder has no final.scr\n");
    return false;
  }
  std::string text(size_t(archive.size() > 0 ? archive.size() : 0), '\0');
  int got = archive.read(text.data(), int(text.size()));
  archive.close();
  if (got != int(text.size()) || parseScriptText(text.data(), int(text.size())) != 1) {
    std::fprintf(stderr, "makeshow: final.scr could not be parsed\n");
    return false;
  }
  return true;
}

// Loads meta-scene m and bakes its wanted scenes not baked before.
bool bakeMeta(paqbinfile& archive, int m, const std::vector<std::string>& only, const std::set<int>& mirrorSources,
              bool verbose, std::set<std::string>& done, BakedFiles& files) {
  MetaSlot& meta = metaTable[m];
  bool ok = loadMeta(&archive, sceneTable, sceneCount, &meta, selectFillers) == 1;
  for (int k = 0; ok && k < meta.sceneCount; k++) {
    int number = meta.sceneIndex[k];
    if (number < 0 || number >= sceneCount) continue;
    SceneSlot& slot = sceneTable[number];
    char name[SCRIPT_NAME_SIZE];
    replaceExtension(slot.name, "dat", name, sizeof name);
    if (!slot.loaded || !wanted(only, slot, number) || !done.insert(lower(name)).second) continue;
    BakeOptions options;
    options.keepWhole = mirrorSources.count(number) != 0;
    BakeCounts counts;
    Bytes bytes = writeVisibility(bakeVisibility(&slot.scene, options, &counts));
    if (verbose)
      std::fprintf(stderr, "makeshow: %s: %d tables, %d objects judged, %d of %d flags set%s\n", name, counts.slices,
                   counts.judged, counts.polygonsListed, counts.polygonsTotal,
                   options.keepWhole ? " (mirror source: whole)" : "");
    files.push_back({name, std::move(bytes)});
  }
  freeMeta(&archive, sceneTable, sceneCount, &meta);
  if (!ok) std::fprintf(stderr, "makeshow: meta-scene %d could not be loaded\n", m);
  return ok;
}

}  // namespace

bool bakeShowVisibility(const std::string& dataDir, const std::vector<std::string>& only, bool verbose,
                        BakedFiles& files) {
  // The archive's and the loaders' progress lines are not wanted in the build output. The log
  // stays open (and the allocation totals keep counting) behind the pause.
  logPause(1);
  setPlainFileFolder(dataDir.c_str());
  sbinfile archiveFile;
  paqbinfile archive;
  std::string paqPath = dataDir + "/demo.paq";
  struct stat st;
  if (stat(paqPath.c_str(), &st) == 0 && archiveFile.openFile(paqPath.c_str(), FO_READ_SEEKABLE) == 0)
    archive.setArchive(&archiveFile);
  bool ok = readScript(archive);
  if (ok) {
    initEngineTables();
    BakeOptions coarse;
    rendererStart(coarse.width, coarse.height);
    // A mirror source is drawn from the viewer's reflection, not from its own camera.
    std::set<int> mirrorSources;
    for (int i = 0; i < eventCount; i++)
      if (eventTable[i].kind == EV_MIRRORSCENE) mirrorSources.insert(eventTable[i].first);
    std::set<std::string> done;
    for (int m = 0; m < metaLimit && ok; m++)
      if (metaTable[m].sceneCount > 0) ok = bakeMeta(archive, m, only, mirrorSources, verbose, done, files);
    rendererStop();
    releaseEngineTables();
  }
  releaseScriptTables();
  archive.closeArchive();
  archiveFile.close();
  setPlainFileFolder(".");
  logPause(0);
  return ok;
}
