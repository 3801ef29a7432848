// makeshow OUTDIR [--content DIR] [--verbose]: the sample show: its sources written into a
// temporary folder (as "makeshow sources" writes them), then built from there into "demo.paq"
// and "sound.paq" in OUTDIR (as "makeshow build" builds them).
// makeshow OUTDIR --in-memory [--content DIR] [--verbose]: the same archives built straight from
// the generators, without the folder of files between them.
// makeshow sources DIR [--content DIR] [--force]: the sample show as a folder of ordinary files, into
// an empty or new folder (--force: over the files of the same names in a folder in use).
// makeshow build SRCDIR OUTDIR [--verbose]: "demo.paq" and "sound.paq" of the show in SRCDIR, with
// the visibility files of its scenes baked from the built archive; one line per archive, and
// with --verbose the counts of every baked scene before them.
// makeshow import SCENE.lws SHOWDIR [--search DIR]... [--tune FILE]: a LightWave scene with its
// objects and pictures copied into a show folder (import.cpp).
// makeshow --bake-visibility DATADIR [SCENE...] [--verbose]: bakes the visibility files of a
// show's scenes (all, or the scenes named) into DATADIR as plain files, which the player reads
// before the archive's members; one line per file written.
#include <sys/types.h>
#include <unistd.h>

#include <signal.h>

#include <csignal>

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
#include "writers/file_util.h"

namespace {

// The staging folder of a build under way, removed when the build ends, also by the engine's
// fatal path and by SIGINT, SIGTERM and SIGHUP. Its name holds the building process's id, so a
// later build knows a folder left by a process that no longer runs.
std::string stagingFolder;
constexpr const char* kStagingPrefix = ".makeshow-";

// What the signal handler removes, prepared while no signal can come: the files a staging folder
// can hold, then the folder. unlink and rmdir are safe in a handler; walking a folder is not.
constexpr int kStagedFiles = 4;
char stagedPaths[kStagedFiles + 1][4096];
volatile sig_atomic_t stagedReady = 0;

void prepareStagedPaths(const std::string& stage) {
  stagedReady = 0;
  const char* names[kStagedFiles] = {"/demo.paq", "/sound.paq", "/demo.paq.old", "/sound.paq.old"};
  for (int i = 0; i < kStagedFiles; i++) std::snprintf(stagedPaths[i], sizeof stagedPaths[i], "%s%s", stage.c_str(), names[i]);
  std::snprintf(stagedPaths[kStagedFiles], sizeof stagedPaths[kStagedFiles], "%s", stage.c_str());
  stagedReady = stage.size() + 20 < sizeof stagedPaths[0];
}

void removeStagingFolder(int) {
  stagedReady = 0;
  if (stagingFolder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(stagingFolder, ec);
  stagingFolder.clear();
}

void onSignal(int sig) {
  if (stagedReady) {
    for (int i = 0; i < kStagedFiles; i++) unlink(stagedPaths[i]);
    rmdir(stagedPaths[kStagedFiles]);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// Staging folders of earlier builds into out whose process no longer runs (killed by a signal
// that cannot be caught, or a machine that stopped) are removed.
void removeStaleStagingFolders(const std::string& out) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(kStagingPrefix, 0) != 0 || !it->is_directory()) continue;
    // ".makeshow-PID-XXXXXX"
    const char* digits = name.c_str() + std::strlen(kStagingPrefix);
    char* after = nullptr;
    long pid = std::strtol(digits, &after, 10);
    if (after == digits || *after != '-' || pid <= 0 || pid > 0x7FFFFFFF) continue;
    if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code removeError;
    std::filesystem::remove_all(it->path(), removeError);
  }
}

// Moves the archives built in stage into out, both or neither: an archive out held before is
// first moved aside into stage and put back when the second move fails.
bool replaceArchives(const std::string& stage, const std::string& out) {
  const char* names[2] = {"/demo.paq", "/sound.paq"};
  for (const char* name : names) {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(out + name, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
      std::fprintf(stderr, "makeshow: cannot write %s%s: it exists and is not an ordinary file\n", out.c_str(), name);
      return false;
    }
  }
  bool hadOld[2] = {false, false};
  int placed = 0;
  bool ok = true;
  for (int i = 0; i < 2 && ok; i++) {
    std::string target = out + names[i], aside = stage + names[i] + ".old";
    if (std::rename(target.c_str(), aside.c_str()) == 0) hadOld[i] = true;
    else if (errno != ENOENT) ok = false;
    if (ok && std::rename((stage + names[i]).c_str(), target.c_str()) == 0) placed++;
    else ok = false;
    if (!ok) std::fprintf(stderr, "makeshow: cannot write %s: %s\n", target.c_str(), std::strerror(errno));
  }
  if (ok) return true;
  // Put back what was there: the archive moved aside, or none where there was none.
  for (int i = 0; i < 2; i++) {
    std::string target = out + names[i], aside = stage + names[i] + ".old";
    if (i < placed && !hadOld[i]) std::remove(target.c_str());
    if (hadOld[i]) std::rename(aside.c_str(), target.c_str());
  }
  return false;
}

// The content folder of the source tree this program was built from.
std::string defaultContentDir() { return ZYN_CONTENT_DIR; }

int usage() {
  std::fprintf(stderr, "usage: makeshow OUTDIR [--content DIR] [--verbose] [--in-memory]\n"
                       "       makeshow sources DIR [--content DIR] [--force]\n"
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
    std::fprintf(stderr, "makeshow: cannot make the folder %s: %s\n", out.c_str(),
                 ec ? ec.message().c_str() : "a file of that name exists");
    return false;
  }
  // The archives are made and baked in a staging folder inside out and moved into place only
  // when the whole build succeeded: a build that stops (the bake's loaders end the process on
  // a scene naming an object the folder lacks) leaves the archives out held before.
  removeStaleStagingFolders(out);
  std::string pattern = out + "/" + kStagingPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "makeshow: cannot make a staging folder in %s: %s\n", out.c_str(), std::strerror(errno));
    return false;
  }
  stagingFolder = pattern;
  prepareStagedPaths(stagingFolder);
  setTerminationRoutine(removeStagingFolder);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, onSignal);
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
  if (ok) ok = replaceArchives(stage, out);
  removeStagingFolder(0);
  setTerminationRoutine(nullptr);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
  if (!ok) return false;
  std::printf("makeshow: %s/demo.paq: %zu members, %zu of them baked visibility files\n", out.c_str(), demo.size(),
              baked);
  std::printf("makeshow: %s/sound.paq: %zu members\n", out.c_str(), sound.size());
  return true;
}

int sourcesCommand(int argc, char** argv) {
  std::string dir, content = defaultContentDir();
  bool force = false;
  for (int i = 2; i < argc; i++) {
    if (!std::strcmp(argv[i], "--content") && i + 1 < argc) content = argv[++i];
    else if (!std::strcmp(argv[i], "--force")) force = true;
    else if (argv[i][0] == '-' || !dir.empty()) return usage();
    else dir = argv[i];
  }
  if (dir.empty()) return usage();
  return writeShowSources(content, dir, force) ? 0 : 1;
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
  if (!readShowSources(dirs[0], demo, sound, dirs[1])) return 1;
  return buildArchives(dirs[1], std::move(demo), sound, verbose) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  logOpenToStderr();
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
  TemporaryFolder sources;
  if (sources.path().empty()) {
    std::fprintf(stderr, "makeshow: cannot make a temporary folder\n");
    return 1;
  }
  if (inMemory) {
    // The tunes are encoded through files of the temporary folder, never of OUTDIR.
    if (!makeSampleShow(content, sources.path(), demo, sound)) return 1;
  } else if (!writeShowSources(content, sources.path()) || !readShowSources(sources.path(), demo, sound)) {
    return 1;
  }
  return buildArchives(out, std::move(demo), sound, verbose) ? 0 : 1;
}
