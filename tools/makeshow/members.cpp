// The archive members of the sample show: adding one, and the text sources copied from content/.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "makeshow/show.h"
#include "writers/file_util.h"

void addMember(Members& members, const std::string& name, std::vector<unsigned char> bytes) {
  members.push_back({name, std::move(bytes)});
}

bool addTextSource(Members& demo, const std::string& contentDir, const std::string& file) {
  std::vector<unsigned char> text;
  if (!readWholeFile(contentDir + "/" + file, text)) {
    std::fprintf(stderr, "makeshow: cannot read %s/%s\n", contentDir.c_str(), file.c_str());
    return false;
  }
  // The engine's readers expect "\r\n" line ends.
  std::vector<unsigned char> out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n') out.push_back('\r');
    out.push_back(text[i]);
  }
  addMember(demo, file, std::move(out));
  return true;
}
