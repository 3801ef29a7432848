// The data folder as the player reads it, for the inspect subcommands: plain files in DIR,
// then the members of DIR/demo.paq when that archive exists.
#pragma once
#include <sys/stat.h>

#include <string>

#include "core/paq.h"

struct InspectData {
  sbinfile archiveFile;
  paqbinfile archive;
  explicit InspectData(const char* dir) {
    setPlainFileFolder(dir);
    std::string paqPath = std::string(dir) + "/demo.paq";
    struct stat st;
    if (stat(paqPath.c_str(), &st) == 0 && archiveFile.openFile(paqPath.c_str(), FO_READ_SEEKABLE) == 0)
      archive.setArchive(&archiveFile);
  }
  ~InspectData() {
    archive.closeArchive();
    archiveFile.close();
  }
};

// "[a, b, c]" of floats with enough digits to tell them apart.
inline std::string jsonFloats(const float* v, int n) {
  std::string out = "[";
  char buf[32];
  for (int i = 0; i < n; i++) {
    std::snprintf(buf, sizeof buf, "%s%.9g", i ? ", " : "", v[i]);
    out += buf;
  }
  return out + "]";
}
