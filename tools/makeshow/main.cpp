// makeshow OUTDIR [--content DIR] [--verbose]: the sample show: its sources written into a
// temporary folder (as "makeshow sources" writes them), then built from there into "demo.paq"
// and "sound.paq" in OUTDIR (as "makeshow build" builds them).
// makeshow OUTDIR --in-memory [--content DIR] [--verbose]: the same archives built straight from
// the generators, without the folder of files between them.
// makeshow sources DIR [--content DIR]: the sample show as a folder of ordinary files.
// makeshow build SRCDIR OUTDIR [--verbose]: "demo.paq" and "sound.paq" of the show in SRCDIR, with
// the visibility files of its scenes baked from the built archive; one line per archive, and
// with --verbose the counts of every baked scene before them.
// makeshow import SCENE.lws SHOWDIR [--search DIR]... [--tune FILE]: a LightWave scene with its
// objects and pictures copied into a show folder (import.cpp).
// makeshow --bake-visibility DATADIR [SCENE...] [--verbose]: bakes the visibility files of a
// show's scenes (all, or the scenes named) into DATADIR as plain files, which the player reads
// before the archive's members; one line per file written.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "core/log.h"
#include "makeshow/import.h"
#include "makeshow/show.h"
#include "render/select_fillers.h"
#include "scene/meta.h"
#include "writers/file_util.h"

namespace {

// The staging folder of a build under way, removed when the build ends, also by the engine's
// fatal path.
std::string stagingFolder;

void removeStagingFolder(int) {
  if (stagingFolder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(stagingFolder, ec);
  stagingFolder.clear();
}

// The content folder of the source tree this program was built from.
std::string defaultContentDir() { return ZYN_CONTENT_DIR; }

int usage() {
  std::fprintf(stderr, "usage: makeshow OUTDIR [--content DIR] [--verbose] [--in-memory]\n"
                       "       makeshow sources DIR [--content DIR]\n"
                       "       makeshow build SRCDIR OUTDIR [--verbose]\n"
                       "       makeshow import SCENE.lws SHOWDIR [--search DIR]... [--tune FILE]\n"
                       "       makeshow --bake-visibility DATADIR [SCENE...] [--verbose]\n");
  return 2;
}

bool writeArchive(const std::string& path, const Members& members) {
  std::string error;
  if (!writePaqArchive(path, members, false, &error)) {
    std::fprintf(stderr, "makeshow: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

// The bake command: NAME.dat files written into the data folder.
int bakeCommand(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string dir = argv[2];
  std::vector<std::string> only;
  bool verbose = false;
  for (int i = 3; i < argc; i++) {
    if (!std::strcmp(argv[i], "--verbose")) verbose = true;
    else only.push_back(argv[i]);
  }
  BakedFiles files;
  if (!bakeShowVisibility(dir, only, verbose, files)) return 1;
  if (files.empty()) {
    std::fprintf(stderr, "makeshow: no scene of the script was baked\n");
    return 1;
  }
  for (const PaqMemberSource& f : files) {
    if (!writeWholeFile(dir + "/" + f.name, f.data)) {
      std::fprintf(stderr, "makeshow: cannot write %s/%s\n", dir.c_str(), f.name.c_str());
      return 1;
    }
    std::printf("makeshow: %s/%s\n", dir.c_str(), f.name.c_str());
  }
  return 0;
}

// The two archives in out from the members of a show, demo.paq with the visibility files of its
// scenes baked from it as the player loads them; a baked file does not replace a visibility
// file the show brings itself.
bool buildArchives(const std::string& out, Members demo, const Members& sound, bool verbose) {
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (!std::filesystem::is_directory(out)) {
    std::fprintf(stderr, "makeshow: cannot make the folder %s\n", out.c_str());
    return false;
  }
  // The archives are made and baked in a staging folder inside out and moved into place only
  // when the whole build succeeded: a build that stops (the bake's loaders end the process on
  // a scene naming an object the folder lacks) leaves the archives out held before.
  std::string pattern = out + "/.makeshow-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "makeshow: cannot make a staging folder in %s: %s\n", out.c_str(), std::strerror(errno));
    return false;
  }
  stagingFolder = pattern;
  setTerminationRoutine(removeStagingFolder);
  const std::string stage = stagingFolder;
  bool ok = writeArchive(stage + "/demo.paq", demo) && writeArchive(stage + "/sound.paq", sound);
  BakedFiles visibility;
  if (ok) ok = bakeShowVisibility(stage, {}, verbose, visibility);
  size_t baked = 0;
  for (PaqMemberSource& file : visibility) {
    bool given = false;
    for (const PaqMemberSource& m : demo) given |= paqEntryName(m.name) == paqEntryName(file.name);
    if (given) continue;
    demo.push_back(std::move(file));
    baked++;
  }
  if (ok) ok = writeArchive(stage + "/demo.paq", demo);
  for (const char* name : {"/demo.paq", "/sound.paq"}) {
    if (ok && std::rename((stage + name).c_str(), (out + name).c_str()) != 0) {
      std::fprintf(stderr, "makeshow: cannot write %s%s: %s\n", out.c_str(), name, std::strerror(errno));
      ok = false;
    }
  }
  removeStagingFolder(0);
  setTerminationRoutine(nullptr);
  if (!ok) return false;
  std::printf("makeshow: %s/demo.paq: %zu members, %zu of them baked visibility files\n", out.c_str(), demo.size(),
              baked);
  std::printf("makeshow: %s/sound.paq: %zu members\n", out.c_str(), sound.size());
  return true;
}

int sourcesCommand(int argc, char** argv) {
  std::string dir, content = defaultContentDir();
  for (int i = 2; i < argc; i++) {
    if (!std::strcmp(argv[i], "--content") && i + 1 < argc) content = argv[++i];
    else if (argv[i][0] == '-' || !dir.empty()) return usage();
    else dir = argv[i];
  }
  if (dir.empty()) return usage();
  return writeShowSources(content, dir) ? 0 : 1;
}

int buildCommand(int argc, char** argv) {
  std::vector<std::string> dirs;
  bool verbose = false;
  for (int i = 2; i < argc; i++) {
    if (!std::strcmp(argv[i], "--verbose")) verbose = true;
    else if (argv[i][0] == '-' || dirs.size() == 2) return usage();
    else dirs.push_back(argv[i]);
  }
  if (dirs.size() != 2) return usage();
  Members demo, sound;
  if (!readShowSources(dirs[0], demo, sound)) return 1;
  return buildArchives(dirs[1], std::move(demo), sound, verbose) ? 0 : 1;
}

// A temporary folder that is removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::error_code ec;
    std::string base = std::filesystem::temp_directory_path(ec).string();
    std::string pattern = (ec || base.empty() ? std::string("/tmp") : base) + "/makeshow-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  logOpenToStderr();
  setSurfaceSetup(selectFillers);
  if (argc >= 2 && !std::strcmp(argv[1], "--bake-visibility")) return bakeCommand(argc, argv);
  if (argc >= 2 && !std::strcmp(argv[1], "sources")) return sourcesCommand(argc, argv);
  if (argc >= 2 && !std::strcmp(argv[1], "build")) return buildCommand(argc, argv);
  if (argc >= 2 && !std::strcmp(argv[1], "import")) return importCommand(argc, argv);
  std::string out, content = defaultContentDir();
  bool verbose = false, inMemory = false;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--content") && i + 1 < argc) content = argv[++i];
    else if (!std::strcmp(argv[i], "--verbose")) verbose = true;
    else if (!std::strcmp(argv[i], "--in-memory")) inMemory = true;
    else if (argv[i][0] == '-' || !out.empty()) return usage();
    else out = argv[i];
  }
  if (out.empty()) return usage();
  Members demo, sound;
  if (inMemory) {
    mkdir(out.c_str(), 0777);
    if (!makeSampleShow(content, out, demo, sound)) return 1;
    return buildArchives(out, std::move(demo), sound, verbose) ? 0 : 1;
  }
  TemporaryFolder sources;
  if (sources.path().empty()) {
    std::fprintf(stderr, "makeshow: cannot make a temporary folder\n");
    return 1;
  }
  if (!writeShowSources(content, sources.path()) || !readShowSources(sources.path(), demo, sound)) return 1;
  return buildArchives(out, std::move(demo), sound, verbose) ? 0 : 1;
}
