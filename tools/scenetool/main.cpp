// scenetool: converts scenes between the engine's NGS images and LightWave scene text.
//   scenetool lws2ngs IN.lws OUT.ngs
//   scenetool ngs2lws IN.ngs OUT.lws
// Exit status: 0 done, 1 the input could not be read or converted or the output not written
// (one line on standard error says which file and why), 2 usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "scenetool/ngs_lws.h"
#include "writers/file_util.h"

namespace {

void usage(FILE* to) {
  std::fprintf(to,
               "usage: scenetool lws2ngs IN.lws OUT.ngs   LightWave scene (LWSC 1 to 5) to an NGS image\n"
               "       scenetool ngs2lws IN.ngs OUT.lws   NGS image to a LightWave scene (LWSC 1)\n"
               "\n"
               "lws2ngs reads the scene as the player does without reading its object files; motions\n"
               "the engine's splines do not follow are sampled into keys. Frames must lie in 0..65535.\n"
               "Exit status: 0 done, 1 input unreadable or not convertible or output not written, 2 usage.\n");
}

int failure(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "scenetool: %s: %s\n", subject.c_str(), reason.c_str());
  return 1;
}

int run(const std::string& command, const std::string& in, const std::string& out) {
  Bytes input;
  if (!readWholeFile(in, input)) return failure(in, std::strerror(errno));
  Bytes output;
  std::string error;
  if (command == "lws2ngs") {
    if (!lwsToNgs(std::string(input.begin(), input.end()), output, error)) return failure(in, error);
  } else {
    std::string text;
    if (!ngsToLws(input, text, error)) return failure(in, error);
    output.assign(text.begin(), text.end());
  }
  if (!writeWholeFile(out, output)) return failure(out, std::strerror(errno));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  if (argc != 4 || (std::strcmp(argv[1], "lws2ngs") != 0 && std::strcmp(argv[1], "ngs2lws") != 0)) {
    usage(stderr);
    return 2;
  }
  // Engine log lines (notes of the scene reader) go only to the file ZYNOUT names.
  logOpenKeepTotals();
  int status = run(argv[1], argv[2], argv[3]);
  logClose();
  return status;
}
