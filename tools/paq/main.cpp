// paq: lists, extracts and packs KPAQ archives.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/paq.h"
#include "writers/file_util.h"
#include "writers/paq_writer.h"

namespace {
// Exit status 2 marks a command line the tool cannot take, while failure gives 1, so a script can
// tell a bad call from a bad archive.
int usage() {
  std::fprintf(stderr,
               "usage: paq list ARCHIVE\n"
               "       paq extract ARCHIVE [NAME...] [-C DIR]\n"
               "       paq pack ARCHIVE FILE... [--store]\n");
  return 2;
}

// Prints one "paq: subject: reason" line on standard error and returns exit status 1, so a caller
// can write return failure(...) directly.
int failure(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "paq: %s: %s\n", subject.c_str(), reason.c_str());
  return 1;
}

// The part of a path after its last '/', '\' or ':'.
std::string baseName(const std::string& path) {
  // Example: "dir/sub\x.bin" is cut at the backslash and gives "x.bin". A path ending in a
  // separator gives an empty string, which both callers reject.
  size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// An archive opened for reading; reason says why it could not be.
struct OpenArchive {
  // paq is handed a pointer to file in openArchive, and keeping both in one heap object keeps that
  // pointer valid when the unique_ptr is returned.
  sbinfile file;
  paqbinfile paq;
};

std::unique_ptr<OpenArchive> openArchive(const std::string& path, std::string& reason) {
  auto archive = std::make_unique<OpenArchive>();
  // Cleared so that an open failing without setting errno is reported as "not a readable file"
  // rather than with a stale error.
  errno = 0;
  if (archive->file.openFile(path.c_str(), FO_READ_SEEKABLE) != 0) {
    reason = errno ? std::strerror(errno) : "not a readable file";
    return nullptr;
  }
  unsigned char magic[4] = {};
  int got = archive->file.read(magic, 4);
  // A short file or wrong magic gets its own message before setArchive tries to parse a directory.
  if (got < 4 || std::memcmp(magic, "KPAQ", 4) != 0) {
    reason = "not a KPAQ archive";
    return nullptr;
  }
  // Only a result of 1 counts as success; any other value is reported as a damaged directory.
  if (archive->paq.setArchive(&archive->file) != 1) {
    reason = "damaged archive directory";
    return nullptr;
  }
  return archive;
}

int listArchive(const std::string& path) {
  std::string reason;
  auto archive = openArchive(path, reason);
  if (!archive) return failure(path, reason);
  // Each line is the name padded to 12 columns, "packed" or "stored", then the stored size and the
  // unpacked length.
  for (uint32_t i = 0; i < archive->paq.entryCount(); i++) {
    PaqEntry e = archive->paq.entry(i);
    std::printf("%-12s %-6s %10u %10u\n", e.name, (e.flags & PAQ_FLAG_PACKED) ? "packed" : "stored", e.storedSize,
                e.unpackedLength);
  }
  return 0;
}

// Reads entry index whole and writes it as dir/NAME, NAME reduced to a base name that cannot
// leave dir.
int extractEntry(OpenArchive& archive, const std::string& path, uint32_t index, const std::string& dir) {
  PaqEntry e = archive.paq.entry(index);
  std::string name = baseName(e.name);
  // A name reducing to nothing, "." or ".." would make the output path dir itself or its parent.
  // It is refused for this entry only, and extractArchive goes on with the others.
  if (name.empty() || name == "." || name == "..")
    return failure(path, "entry " + std::to_string(index) + " has no usable file name");
  if (archive.paq.openEntry(index) != 0) return failure(path, std::string("member ") + e.name + " is damaged");
  std::vector<unsigned char> bytes(static_cast<size_t>(archive.paq.size()));
  // The member is read in one call sized by size(). An empty member skips the read and gives got =
  // 0, which matches its empty buffer.
  int got = bytes.empty() ? 0 : archive.paq.read(bytes.data(), static_cast<int>(bytes.size()));
  // Closed before the size check, so the member is also closed when it turns out short.
  archive.paq.close();
  if (got != static_cast<int>(bytes.size())) return failure(path, std::string("member ") + e.name + " is damaged");
  std::string out = dir + "/" + name;
  if (!writeWholeFile(out, bytes)) return failure(out, std::string("cannot write: ") + std::strerror(errno));
  return 0;
}

int extractArchive(const std::vector<std::string>& args) {
  std::string path, dir = ".";
  std::vector<std::string> names;
  for (size_t i = 0; i < args.size(); i++) {
    // -C may come anywhere and takes the next argument. Of the other arguments, the first is the
    // archive and the rest are member names.
    if (args[i] == "-C") {
      if (i + 1 >= args.size()) return usage();
      dir = args[++i];
    } else if (path.empty()) {
      path = args[i];
    } else {
      names.push_back(args[i]);
    }
  }
  if (path.empty()) return usage();
  std::string reason;
  auto archive = openArchive(path, reason);
  if (!archive) return failure(path, reason);
  // Every name is checked before anything is written.
  std::vector<uint32_t> picks;
  // Resolving every name first means one unknown name fails the command before any file is
  // written.
  for (const std::string& name : names) {
    int index = archive->paq.findMember(name.c_str());
    if (index < 0) return failure(path, "no member " + name);
    picks.push_back(static_cast<uint32_t>(index));
  }
  if (names.empty())
    for (uint32_t i = 0; i < archive->paq.entryCount(); i++) picks.push_back(i);
  int status = 0;
  // A failing entry sets status 1 but does not stop the remaining entries.
  for (uint32_t index : picks)
    if (extractEntry(*archive, path, index, dir) != 0) status = 1;
  return status;
}

int packArchive(const std::vector<std::string>& args) {
  std::string path;
  bool storeOnly = false;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    // --store may come anywhere and applies to every member; the first other argument is the
    // archive path.
    if (a == "--store")
      storeOnly = true;
    else if (path.empty())
      path = a;
    else
      files.push_back(a);
  }
  if (path.empty() || files.empty()) return usage();
  std::vector<PaqMemberSource> members;
  std::set<std::string> seen;
  for (const std::string& file : files) {
    std::string base = baseName(file);
    std::string entry = paqEntryName(base);
    // The limit applies to the base name, not to the entry name paqEntryName derives from it.
    if (base.size() > PAQ_NAME_SIZE - 1) return failure(file, "name " + base + " is longer than 12 characters");
    if (entry.empty()) return failure(file, "name \"" + base + "\" cannot be an archive entry");
    // Duplicates are judged on entry names, so "a/x.bin" and "b/x.bin" collide and the second is
    // refused.
    if (!seen.insert(entry).second) return failure(file, "a second file named " + entry);
    PaqMemberSource m;
    m.name = entry;
    // Every input is read into memory before writePaqArchive runs, so any read failure happens
    // before the archive path is touched.
    if (!readWholeFile(file, m.data)) return failure(file, std::string("cannot read: ") + std::strerror(errno));
    members.push_back(std::move(m));
  }
  std::string error;
  if (!writePaqArchive(path, members, storeOnly, &error)) return failure(path, error);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  // Engine log lines go only to the file ZYNOUT names; the output stays the listing.
  logOpenKeepTotals();
  // A command and at least one argument are needed; list also requires exactly one argument.
  if (argc < 3) return usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  int status;
  if (command == "list" && args.size() == 1)
    status = listArchive(args[0]);
  else if (command == "extract")
    status = extractArchive(args);
  else if (command == "pack")
    status = packArchive(args);
  else
    status = usage();
  logClose();
  return status;
}
