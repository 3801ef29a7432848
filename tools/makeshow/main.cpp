// makeshow OUTDIR [--content DIR] [--verbose]: builds "demo.paq" and "sound.paq" of the sample
// show, with the visibility files of its scenes baked from the built archive; one line per
// archive, and with --verbose the counts of every baked scene before them.
// makeshow --bake-visibility DATADIR [SCENE...] [--verbose]: bakes the visibility files of a
// show's scenes (all, or the scenes named) into DATADIR as plain files, which the player reads
// before the archive's members; one line per file written.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "makeshow/show.h"
#include "render/select_fillers.h"
#include "scene/meta.h"
#include "writers/file_util.h"

namespace {

// The content folder of the source tree this program was built from.
std::string defaultContentDir() { return ZYN_CONTENT_DIR; }

int usage() {
  std::fprintf(stderr, "usage: makeshow OUTDIR [--content DIR] [--verbose]\n"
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

}  // namespace

int main(int argc, char** argv) {
  logOpenToStderr();
  setSurfaceSetup(selectFillers);
  if (argc >= 2 && !std::strcmp(argv[1], "--bake-visibility")) return bakeCommand(argc, argv);
  std::string out, content = defaultContentDir();
  bool verbose = false;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--content") && i + 1 < argc) content = argv[++i];
    else if (!std::strcmp(argv[i], "--verbose")) verbose = true;
    else if (argv[i][0] == '-' || !out.empty()) return usage();
    else out = argv[i];
  }
  if (out.empty()) return usage();
  mkdir(out.c_str(), 0777);
  Members demo, sound;
  if (!addTextSource(demo, content, "final.scr") || !addTextSource(demo, content, "lyrics.txt")) return 1;
  makeTextures(demo);
  makeLyricPictures(demo);
  makeObjects(demo);
  makeScenes(demo);
  if (!makeTunes(sound, out)) return 1;
  if (!writeArchive(out + "/demo.paq", demo) || !writeArchive(out + "/sound.paq", sound)) return 1;
  // The visibility files are baked from the scenes as the player loads them from the archive.
  BakedFiles visibility;
  if (!bakeShowVisibility(out, {}, verbose, visibility)) return 1;
  demo.insert(demo.end(), visibility.begin(), visibility.end());
  if (!writeArchive(out + "/demo.paq", demo)) return 1;
  std::printf("makeshow: %s/demo.paq: %zu members, %zu of them baked visibility files\n", out.c_str(), demo.size(),
              visibility.size());
  std::printf("makeshow: %s/sound.paq: %zu members\n", out.c_str(), sound.size());
  return 0;
}
