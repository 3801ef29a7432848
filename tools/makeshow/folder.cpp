// A show as a folder of ordinary files: the sample show written out one file per archive member,
// and the two archives built from any such folder.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/log.h"
#include "makeshow/check.h"
#include "makeshow/show.h"
#include "scenetool/ngs_lws.h"
#include "writers/file_util.h"

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool endsWith(const std::string& name, const char* suffix) {
  std::string s = lower(name), tail = suffix;
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The script and the lyric list are the engine's text files, read with "\r\n" line ends.
bool isTextSource(const std::string& name) { return lower(name) == "final.scr" || lower(name) == "lyrics.txt"; }

std::vector<unsigned char> withCrLf(const std::vector<unsigned char>& text) {
  std::vector<unsigned char> out;
  out.reserve(text.size() + text.size() / 16);
  for (unsigned char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  if (writeWholeFile(path, bytes)) return true;
  std::fprintf(stderr, "makeshow: cannot write %s\n", path.c_str());
  return false;
}

// Reads an ordinary file of at most limit bytes. A FIFO, a device or a folder is refused without
// waiting on it, and a file is refused by its size before anything is read.
bool readBoundedFile(const std::string& path, size_t limit, std::vector<unsigned char>& out, std::string& error) {
  out.clear();
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) error = std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) ok = false, error = "not an ordinary file";
  else if (static_cast<unsigned long long>(st.st_size) > limit)
    ok = false, error = std::to_string(st.st_size) + " bytes, more than the " + std::to_string(limit) + " an archive member can hold";
  if (ok) {
    // The size seen by fstat bounds the read; a file that grows meanwhile is cut there.
    out.resize(static_cast<size_t>(st.st_size));
    size_t have = 0;
    while (ok && have < out.size()) {
      ssize_t n = read(fd, out.data() + have, out.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false, error = std::strerror(errno);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    out.resize(have);
  }
  close(fd);
  return ok;
}

// The order file: one file name per line; blank lines and lines starting with '#' say nothing.
// Returns false after a message naming the line.
bool readOrder(const std::string& path, std::vector<std::string>& names) {
  std::vector<unsigned char> bytes;
  std::string error;
  if (!readBoundedFile(path, 1 << 20, bytes, error)) {
    std::fprintf(stderr, "makeshow: cannot read %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  std::string text(bytes.begin(), bytes.end());
  std::set<std::string> seen;
  size_t at = 0;
  for (int line = 1; at < text.size(); line++) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(at, end - at);
    at = end + 1;
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    size_t first = 0;
    while (first < name.size() && std::isspace(static_cast<unsigned char>(name[first]))) first++;
    name.erase(0, first);
    if (name.empty() || name[0] == '#') continue;
    if (!seen.insert(lower(name)).second) {
      std::fprintf(stderr, "makeshow: %s: line %d: %s is listed twice\n", path.c_str(), line, name.c_str());
      return false;
    }
    names.push_back(name);
  }
  return true;
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  std::error_code ec;
  std::string base = fs::temp_directory_path(ec).string();
  std::string pattern = (ec || base.empty() ? std::string("/tmp") : base) + "/makeshow-XXXXXX";
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

bool makeSampleShow(const std::string& contentDir, const std::string& workDir, Members& demo, Members& sound) {
  if (!addTextSource(demo, contentDir, "final.scr") || !addTextSource(demo, contentDir, "lyrics.txt")) return false;
  makeTextures(demo);
  makeLyricPictures(demo);
  makeObjects(demo);
  makeScenes(demo);
  return makeTunes(sound, workDir);
}

bool writeShowSources(const std::string& contentDir, const std::string& dir, bool force) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dir, ec)) && !fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "makeshow: cannot make the folder %s: a file of that name exists\n", dir.c_str());
    return false;
  }
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) {
    std::fprintf(stderr, "makeshow: cannot make the folder %s: %s\n", dir.c_str(),
                 ec ? ec.message().c_str() : "not a folder");
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "makeshow: cannot write into the folder %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
  }
  // The show's files would replace the user's own of the same names, and anything else in the
  // folder would become a member of the next build: a folder in use is written only on request.
  if (!force && !fs::is_empty(dir, ec)) {
    std::fprintf(stderr,
                 "makeshow: the folder %s is not empty; give an empty or new folder, or --force to write the "
                 "show's files over the ones of the same names\n",
                 dir.c_str());
    return false;
  }
  // The tunes are encoded through files of a temporary folder, never of the user's.
  TemporaryFolder work;
  if (work.path().empty()) {
    std::fprintf(stderr, "makeshow: cannot make a temporary folder: %s\n", std::strerror(errno));
    return false;
  }
  Members demo, sound;
  if (!makeSampleShow(contentDir, work.path(), demo, sound)) return false;
  std::string order = "# The order of the members in the archives (demo.paq, then sound.paq); files not listed\n"
                      "# follow in the order of their names.\n";
  for (const Members* members : {&demo, &sound}) {
    for (const PaqMemberSource& m : *members) {
      std::string file = m.name;
      if (isTextSource(m.name)) {
        // The text as the show maker wrote it; the build gives it the engine's line ends.
        std::vector<unsigned char> text;
        if (!readWholeFile(contentDir + "/" + m.name, text)) {
          std::fprintf(stderr, "makeshow: cannot read %s/%s\n", contentDir.c_str(), m.name.c_str());
          return false;
        }
        if (!writeFile(dir + "/" + file, text)) return false;
      } else if (endsWith(m.name, ".ngs")) {
        file = m.name.substr(0, m.name.size() - 4) + ".lws";
        std::string text, error;
        if (!ngsToLws(m.data, text, error)) {
          std::fprintf(stderr, "makeshow: %s: %s\n", m.name.c_str(), error.c_str());
          return false;
        }
        if (!writeFile(dir + "/" + file, std::vector<unsigned char>(text.begin(), text.end()))) return false;
      } else if (!writeFile(dir + "/" + file, m.data)) {
        return false;
      }
      order += file + "\n";
    }
  }
  return writeFile(dir + "/" + kOrderFile, std::vector<unsigned char>(order.begin(), order.end()));
}

bool readShowSources(const std::string& dir, Members& demo, Members& sound, const std::string& leaveOut) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "makeshow: %s is not a folder\n", dir.c_str());
    return false;
  }
  // Every problem of the folder is gathered, and all are printed before the build stops.
  ShowProblems problems;
  auto problem = [&](const std::string& file, const std::string& what) { problems.push_back({file, 0, what}); };
  // Every ordinary file of the folder, by name; hidden files, the archives a build may have
  // left there and the order file are not members.
  std::map<std::string, std::string> files;  // name -> path
  bool haveOrder = false;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    if (name == kOrderFile) {
      haveOrder = true;
      continue;
    }
    if (lower(name) == "demo.paq" || lower(name) == "sound.paq") continue;
    std::error_code typeError;
    if (!leaveOut.empty() && fs::equivalent(it->path(), leaveOut, typeError)) continue;
    if (!it->is_regular_file(typeError)) {
      problem(it->path().string(), "not an ordinary file (an archive holds files only)");
      continue;
    }
    files[name] = it->path().string();
  }
  if (ec) {
    std::fprintf(stderr, "makeshow: cannot list %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
  }
  bool haveScript = false;
  for (const auto& f : files) haveScript |= lower(f.first) == "final.scr";
  if (!haveScript) problem("", dir + " has no final.scr");
  // The listed files first, in the order file's order; the others after them by name.
  std::vector<std::string> order;
  if (haveOrder && !readOrder(dir + "/" + kOrderFile, order)) return false;
  std::vector<std::string> names;
  std::set<std::string> placed;
  for (const std::string& name : order) {
    if (!files.count(name)) {
      problem(dir + "/" + kOrderFile, "lists " + name + ", which is not a file of the folder");
      continue;
    }
    names.push_back(name);
    placed.insert(name);
  }
  for (const auto& f : files)
    if (!placed.count(f.first)) names.push_back(f.first);

  std::vector<SourceFile> sources;
  std::map<std::string, std::string> entries;  // archive entry name -> the file that holds it
  size_t demoBytes = 0, soundBytes = 0;
  for (const std::string& name : names) {
    SourceFile source;
    source.file = name;
    source.path = files[name];
    source.member = name;
    if (endsWith(name, ".lws")) source.member = name.substr(0, name.size() - 4) + ".ngs";
    source.toSound = endsWith(name, ".mp3");
    const std::string& path = source.path;
    const std::string& member = source.member;
    bool fits = true;
    if (member.size() > 12) {
      problem(path, "the member name " + member + " has " + std::to_string(member.size()) +
                        " characters; archive members have at most 12");
      fits = false;
    }
    std::string entry = paqEntryName(member);
    if (fits && entry.empty()) {
      problem(path, member + " cannot be the name of an archive member");
      fits = false;
    }
    if (fits) {
      std::string key = (source.toSound ? "sound.paq:" : "demo.paq:") + entry;
      auto clash = entries.emplace(key, path);
      if (!clash.second) {
        problems.push_back({"", 0, clash.first->second + " and " + path + " are both member " + entry + " of " +
                                       (source.toSound ? "sound.paq" : "demo.paq")});
        fits = false;
      }
    }
    std::string readError;
    if (!readBoundedFile(path, kMaxMemberBytes, source.bytes, readError)) {
      problem(path, "cannot read it: " + readError);
      sources.push_back(std::move(source));
      continue;
    }
    size_t& total = source.toSound ? soundBytes : demoBytes;
    total += source.bytes.size();
    if (total > kMaxArchiveBytes) {
      problem(path, std::string("the members of ") + (source.toSound ? "sound.paq" : "demo.paq") + " pass the " +
                        std::to_string(kMaxArchiveBytes) + " bytes an archive can hold");
      sources.push_back(std::move(source));
      continue;
    }
    bool converted = true;
    if (endsWith(name, ".lws")) {
      // The converter logs what it refuses; the message is printed here, once, with the file.
      std::string text(source.bytes.begin(), source.bytes.end()), error;
      Bytes image;
      logPause(1);
      converted = lwsToNgs(text, image, error);
      logPause(0);
      if (converted) source.bytes = std::move(image);
      else problem(path, error);
    } else if (isTextSource(name)) {
      source.bytes = withCrLf(source.bytes);
    }
    source.usable = converted && fits;
    sources.push_back(std::move(source));
  }
  if (haveScript) checkShow(dir, sources, problems);
  if (!problems.empty()) {
    for (const ShowProblem& p : problems) printProblem(p);
    std::fprintf(stderr, "makeshow: %zu problem%s in %s; nothing was written\n", problems.size(),
                 problems.size() == 1 ? "" : "s", dir.c_str());
    return false;
  }
  for (SourceFile& source : sources) addMember(source.toSound ? sound : demo, source.member, std::move(source.bytes));
  return true;
}
