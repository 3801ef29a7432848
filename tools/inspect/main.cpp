// inspect: prints what the engine reads as JSON, and renders scene frames to PNG.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "inspect/inspect.h"

namespace {
struct Entry {
  const char* name;
  const char* usage;
  InspectFunction run;
};

// A function-local static, so InspectCommand objects built during static initialization in other
// files find the list constructed before their first push, whatever order the files are
// initialized in.
std::vector<Entry>& commands() {
  static std::vector<Entry> list;
  return list;
}

// Prints one line per registered command, in registration order, and returns 2 for main to use as
// the exit status.
int usage() {
  std::fprintf(stderr, "usage: inspect COMMAND ARGS...\n");
  for (const Entry& e : commands()) std::fprintf(stderr, "  inspect %s\n", e.usage);
  return 2;
}
}  // namespace

InspectCommand::InspectCommand(const char* name, const char* usageText, InspectFunction run) {
  commands().push_back({name, usageText, run});
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return usage();
  // The engine's log lines go to standard error unless ZYNOUT names a file.
  logOpenToStderr();
  for (const Entry& e : commands())
    if (!std::strcmp(argv[1], e.name)) {
      // The command receives argv shifted by one, so its own argv[0] is the command name.
      int status = e.run(argc - 1, argv + 1);
      std::fflush(stdout);
      logClose();
      return status;
    }
  logClose();
  std::fprintf(stderr, "inspect: unknown command '%s'\n", argv[1]);
  return usage();
}
