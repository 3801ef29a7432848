// The import command: a scene, its objects and their pictures found where LightWave keeps them,
// checked all at once, then copied into the show folder under member names that fit the archive.
// Nothing is written until every file the scene needs was found and every name chosen; the files
// are made in a hidden staging folder inside the show folder and moved into place at the end.
#include "makeshow/import.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/binfile.h"
#include "makeshow/object_refs.h"
#include "scenetool/ngs_lws.h"
#include "sound/mp3stream.h"
#include "writers/file_util.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMemberLength = 12;  // the archive's longest member name

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string extensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

std::string stemOf(const std::string& name) { return name.substr(0, name.size() - extensionOf(name).size()); }

// A name that can stand as a member and as a word of the script: at most 12 characters of
// letters, digits, '.', '_' and '-'.
bool fitsArchive(const std::string& name) {
  if (name.empty() || name.size() > kMemberLength || name[0] == '.') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// One file of the show folder to be: its member name, where it came from, its bytes.
struct ShowFile {
  std::string member;
  std::string source;  // the file it was copied from ("" for a file made here)
  Bytes bytes;
  std::string note;  // what was done to it, for its line
  bool alreadyThere = false;
};

// Where the files a scene names are looked for, and what was looked at.
class Finder {
 public:
  explicit Finder(std::vector<fs::path> searchDirs) : search_(std::move(searchDirs)) {}

  // The file a scene or object names, looked up from the folders in bases (the folder of the
  // file that names it first): the path as written from each base, then the path's trailing
  // folders and name below each base and its two parents (LightWave's content folder is the
  // parent of its Scenes and Objects folders) and the name in the kind's own folder there
  // ("Objects", "Images"), then the same below each search folder. Names are compared without
  // regard to case. looked receives the folders that were searched.
  fs::path find(const std::string& written, const std::vector<fs::path>& bases, const char* kindFolder,
                std::vector<std::string>& looked) const {
    std::string path = written;
    for (char& c : path)
      if (c == '\\') c = '/';
    bool rooted = !path.empty() && path[0] == '/';
    size_t colon = path.find(':');
    bool device = colon != std::string::npos;
    if (device) path = path.substr(colon + 1);
    std::vector<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
      size_t end = path.find('/', at);
      if (end == std::string::npos) end = path.size();
      std::string part = path.substr(at, end - at);
      if (!part.empty() && part != ".") parts.push_back(part);
      at = end + 1;
    }
    if (parts.empty() || parts.back() == "..") return {};
    std::vector<std::pair<fs::path, std::vector<std::string>>> tries;
    if (rooted && !device) tries.push_back({"/", parts});
    if (!rooted && !device)
      for (const fs::path& base : bases) tries.push_back({base, parts});
    // Below the last ".." the path names folders of the content folder.
    size_t from = 0;
    for (size_t i = 0; i < parts.size(); i++)
      if (parts[i] == "..") from = i + 1;
    std::vector<fs::path> roots;
    for (const fs::path& base : bases) {
      fs::path at = base;
      for (int up = 0; up < 3; up++) {
        roots.push_back(at);
        if (!at.has_parent_path() || at.parent_path() == at) break;
        at = at.parent_path();
      }
    }
    roots.insert(roots.end(), search_.begin(), search_.end());
    for (const fs::path& root : roots) {
      for (size_t k = from; k < parts.size(); k++) tries.push_back({root, {parts.begin() + k, parts.end()}});
      tries.push_back({root, {kindFolder, parts.back()}});
    }
    for (const auto& [root, rest] : tries) {
      fs::path folder;
      bool folderFound = walk(root, {rest.begin(), rest.end() - 1}, folder);
      if (!folderFound) continue;
      std::string shown = folder.lexically_normal().string();
      bool seen = false;
      for (const std::string& l : looked) seen |= l == shown;
      if (!seen) looked.push_back(shown);
      fs::path file;
      std::error_code ec;
      if (walk(folder, {rest.back()}, file) && fs::is_regular_file(file, ec)) return file.lexically_normal();
    }
    return {};
  }

 private:
  // root followed by parts, each part matched against the folder's entries without regard to
  // case; false when one is missing.
  static bool walk(const fs::path& root, const std::vector<std::string>& parts, fs::path& out) {
    fs::path at = root;
    std::error_code ec;
    if (!fs::is_directory(at, ec)) return false;
    for (const std::string& part : parts) {
      if (part == "..") {
        at = at / "..";
        continue;
      }
      if (fs::exists(at / part, ec)) {
        at /= part;
        continue;
      }
      fs::path match;
      for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec))
        if (upper(it->path().filename().string()) == upper(part)) {
          match = it->path();
          break;
        }
      if (match.empty()) return false;
      at = match;
    }
    out = at;
    return true;
  }

  std::vector<fs::path> search_;
};

// A name beside a member that goes with it (a scene's NGS image, an object's companion file):
// the member's name with another extension, and the bytes it will hold (null: the folder must
// not hold it at all).
struct Beside {
  std::string extension;
  const Bytes* bytes;
};

// Member names of the show folder: names this import gives, and the files the folder holds.
class Namer {
 public:
  explicit Namer(const fs::path& showDir) : dir_(showDir) {
    std::error_code ec;
    for (fs::directory_iterator it(showDir, ec), end; !ec && it != end; it.increment(ec))
      present_[upper(it->path().filename().string())] = it->path();
    for (const char* reserved : {"FINAL.SCR", "LYRICS.TXT", "MEMBERS.ORDER", "DEMO.PAQ", "SOUND.PAQ"})
      given_.insert(reserved);
  }

  // The member name for a file of the given bytes: its own name when that fits and is free,
  // else its first letters and a number with its extension. A free name is one this import has
  // not given and the folder either lacks or holds with these very bytes (then the file is left
  // as it is); the names beside it must be free too. A fitting name that only a different file
  // of the user's holds is kept, and that file is named in clash.
  std::string name(const std::string& own, const Bytes& bytes, const std::vector<Beside>& beside,
                   std::string& clash) {
    if (fitsArchive(own) && !given(own, beside)) {
      if (presentState(own, bytes) == 2) {
        clash = present_[upper(own)].string();
        return take(own, beside);
      }
      if (free(own, bytes, beside)) return take(own, beside);
    }
    std::string ext = extensionOf(own), letters;
    for (char c : stemOf(own))
      if (std::isalnum(static_cast<unsigned char>(c))) letters += c;
    if (letters.empty()) letters = "file";
    if (!fitsArchive("a" + ext) || ext.size() > 5) ext = "";
    for (int n = 1;; n++) {
      std::string number = std::to_string(n);
      if (number.size() < 2) number = "0" + number;
      size_t room = kMemberLength - ext.size() - number.size();
      std::string candidate = letters.substr(0, room) + number + ext;
      if (!given(candidate, beside) && free(candidate, bytes, beside)) return take(candidate, beside);
    }
  }

  // True when the folder holds the name with these bytes.
  bool holds(const std::string& name, const Bytes& bytes) const { return presentState(name, bytes) == 1; }

 private:
  // 0: the folder lacks the name, 1: it holds these bytes under it, 2: it holds other bytes.
  int presentState(const std::string& name, const Bytes& bytes) const {
    auto it = present_.find(upper(name));
    if (it == present_.end()) return 0;
    Bytes old;
    return readWholeFile(it->second.string(), old) && old == bytes ? 1 : 2;
  }
  bool given(const std::string& name, const std::vector<Beside>& beside) const {
    if (given_.count(upper(name))) return true;
    for (const Beside& b : beside)
      if (given_.count(upper(stemOf(name) + b.extension))) return true;
    return false;
  }
  bool free(const std::string& name, const Bytes& bytes, const std::vector<Beside>& beside) const {
    if (presentState(name, bytes) == 2) return false;
    for (const Beside& b : beside) {
      std::string other = stemOf(name) + b.extension;
      if (b.bytes ? presentState(other, *b.bytes) == 2 : present_.count(upper(other)) > 0) return false;
    }
    return true;
  }
  std::string take(const std::string& name, const std::vector<Beside>& beside) {
    given_.insert(upper(name));
    for (const Beside& b : beside) given_.insert(upper(stemOf(name) + b.extension));
    return name;
  }

  fs::path dir_;
  std::map<std::string, fs::path> present_;  // upper-cased name -> file
  std::set<std::string> given_;              // upper-cased names given by this import
};

// The width of a BMP or JPEG picture; 0 with why set when it cannot be told.
int pictureWidth(const Bytes& b, std::string& why) {
  if (b.size() >= 30 && b[0] == 'B' && b[1] == 'M') {
    int bits = b[28] | b[29] << 8;
    if (bits != 8) {
      why = "a " + std::to_string(bits) + "-bit BMP (the engine reads 8-bit BMP pictures)";
      return 0;
    }
    return int(b[18] | b[19] << 8 | b[20] << 16 | unsigned(b[21]) << 24);
  }
  if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    for (size_t at = 2; at + 4 <= b.size();) {
      if (b[at] != 0xFF) break;
      int marker = b[at + 1];
      size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
      bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame && at + 9 <= b.size()) return b[at + 7] << 8 | b[at + 8];
      at += 2 + length;
    }
    why = "a JPEG file whose size cannot be read";
    return 0;
  }
  why = "neither a BMP nor a JPEG file (the engine reads those two)";
  return 0;
}

// The tune's length in seconds as the engine's decoder gives it; false when it cannot play it.
bool tuneSeconds(const std::string& path, double& seconds) {
  sbinfile file;
  if (file.openFile(path.c_str(), FO_READ_SEEKABLE) != 0) return false;
  mp3binfile tune;
  int rate = 0, stereo = 0;
  if (tune.open(&file, 2, &rate, &stereo) != 0 || rate <= 0) return false;
  int bytes = tune.size();
  tune.close();
  file.close();
  if (bytes <= 0) return false;
  seconds = double(bytes) / 4.0 / rate;
  return true;
}

// One line of a scene that loads an object: where its path starts in the text.
struct ObjectLine {
  int line;
  size_t pathStart, pathEnd;  // offsets into the scene text
  std::string path;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The object lines of a scene's text ("LoadObject PATH", "LoadObjectLayer LAYER [ID] PATH"; the
// ID, 8 hexadecimal digits, from version 4 on); false with error when the text is not a scene.
bool readObjectLines(const std::string& text, std::vector<ObjectLine>& lines, std::string& error) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    spans.push_back({at, end});
    at = end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
  }
  auto word = [&](size_t& at, size_t end) {
    while (at < end && isBlank(text[at])) at++;
    size_t start = at;
    while (at < end && !isBlank(text[at])) at++;
    return text.substr(start, at - start);
  };
  size_t at = spans.empty() ? 0 : spans[0].first;
  if (spans.size() < 2 || word(at, spans[0].second) != "LWSC") {
    error = "not a LightWave scene (its first line is not \"LWSC\")";
    return false;
  }
  at = spans[1].first;
  int version = std::atoi(word(at, spans[1].second).c_str());
  for (size_t i = 2; i < spans.size(); i++) {
    size_t pos = spans[i].first, end = spans[i].second;
    std::string key = word(pos, end);
    if (key != "LoadObject" && key != "LoadObjectLayer") continue;
    if (key == "LoadObjectLayer") word(pos, end);
    if (version >= 4) {
      size_t after = pos;
      std::string id = word(after, end);
      bool hex = id.size() == 8 && id.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
      size_t rest = after;
      if (hex && !word(rest, end).empty()) pos = after;
    }
    while (pos < end && isBlank(text[pos])) pos++;
    while (end > pos && isBlank(text[end - 1])) end--;
    if (pos < end) lines.push_back({int(i + 1), pos, end, text.substr(pos, end - pos)});
  }
  return true;
}

// Everything an import gathers before it writes: the files, the lines to print, the problems.
struct Import {
  fs::path sceneFile, showDir;
  std::vector<fs::path> searchDirs;
  std::string tuneFile;  // --tune, or ""
  std::vector<ShowFile> files;
  std::vector<std::string> warnings, problems;
};

std::string lookedText(const std::vector<std::string>& looked) {
  std::string s;
  for (const std::string& l : looked) s += (s.empty() ? "" : ", ") + l;
  return s.empty() ? "(no folder of its path exists)" : s;
}

std::string renamedNote(const std::string& from, const std::string& to) {
  if (from == to) return "";
  if (from.size() > kMemberLength)
    return " (renamed: \"" + from + "\" has " + std::to_string(from.size()) + " characters, a member at most 12)";
  if (!fitsArchive(from)) return " (renamed: \"" + from + "\" cannot be a member name)";
  return " (renamed: the show folder or this import already has a file \"" + from + "\")";
}

// Adds a file under the name the namer gives it; a clash with a user's file is a problem.
std::string addFile(Import& im, Namer& namer, const std::string& own, const std::string& source, Bytes bytes,
                    const std::vector<Beside>& beside = {}, const std::string& extra = "") {
  std::string clash;
  std::string member = namer.name(own, bytes, beside, clash);
  if (!clash.empty())
    im.problems.push_back(clash + " is already there and differs from " + source +
                          ": not overwritten (move it away, or import into another folder)");
  bool there = namer.holds(member, bytes);
  im.files.push_back({member, source, std::move(bytes), renamedNote(own, member) + extra, there});
  return member;
}

// Adds file under the name the namer gives it, with the file beside it that has its name with
// the extension companion (in any case; none when companion is empty), which the engine finds
// by that name and so is given the new name with that extension.
std::string addWithCompanion(Import& im, Namer& namer, const fs::path& file, Bytes bytes, const std::string& companion,
                             const std::string& extra = "") {
  std::string own = file.filename().string();
  Bytes companionBytes;
  fs::path companionFile;
  std::error_code ec;
  if (!companion.empty())
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec))
      if (upper(it->path().filename().string()) == upper(stemOf(own) + companion)) companionFile = it->path();
  if (!companionFile.empty() && !readWholeFile(companionFile.string(), companionBytes)) {
    im.problems.push_back("cannot read " + companionFile.string() + ": " + std::strerror(errno));
    companionFile.clear();
  }
  std::vector<Beside> beside;
  if (!companionFile.empty()) beside.push_back({companion, &companionBytes});
  std::string member = addFile(im, namer, own, file.string(), std::move(bytes), beside, extra);
  if (!companionFile.empty()) {
    std::string name = stemOf(member) + companion;
    bool there = namer.holds(name, companionBytes);
    im.files.push_back({name, companionFile.string(), std::move(companionBytes), "", there});
  }
  return member;
}

// A picture an object names, checked for the width the engine draws.
struct Picture {
  fs::path file;
  std::string member;
};

void checkPicture(Import& im, const std::string& shown, const Bytes& bytes) {
  std::string why;
  int width = pictureWidth(bytes, why);
  if (width == 0)
    im.warnings.push_back("picture " + shown + " is " + why + ": the surface is drawn without it");
  else if (width != 256)
    im.warnings.push_back("picture " + shown + " is " + std::to_string(width) +
                          " pixels wide: the engine draws surface pictures 256 pixels wide, the surface is drawn "
                          "without it (scale it to 256)");
}

// The first description of a surface name among the scene's objects (the engine keeps it).
struct SurfaceSeen {
  fs::path object;
  Bytes settings;
  bool warned = false;
};

// What the object's surfaces set that the engine does not draw, and surfaces that an earlier
// object of the scene describes otherwise.
void noteSurfaces(Import& im, const fs::path& object, const Bytes& bytes, std::map<std::string, SurfaceSeen>& seen) {
  std::vector<ObjectSurface> surfaces;
  std::string error;
  if (!listObjectSurfaces(bytes, surfaces, error)) return;  // listing its pictures said why
  for (const ObjectSurface& s : surfaces) {
    if (!s.undrawn.empty()) {
      std::string what;
      for (const std::string& u : s.undrawn) what += (what.empty() ? "" : ", ") + u;
      im.warnings.push_back("note: " + object.string() + " surface \"" + s.name + "\": the engine does not draw " + what);
    }
    auto first = seen.find(s.name);
    if (first == seen.end()) {
      seen[s.name] = {object, s.settings};
    } else if (first->second.settings != s.settings && !first->second.warned) {
      first->second.warned = true;
      im.warnings.push_back("surface \"" + s.name + "\" is described differently by " + first->second.object.string() +
                            " and " + object.string() + ": the engine keeps the first description for both");
    }
  }
}

// The objects of the scene and their pictures: found, named and rewritten.
void importObjects(Import& im, Namer& namer, const Finder& finder, std::string& sceneText) {
  std::vector<ObjectLine> lines;
  std::string error;
  if (!readObjectLines(sceneText, lines, error)) {
    im.problems.push_back(im.sceneFile.string() + ": " + error);
    return;
  }
  const fs::path sceneDir = im.sceneFile.parent_path();
  std::map<fs::path, Picture> pictures;
  std::map<fs::path, std::string> objectMembers;
  std::map<std::string, SurfaceSeen> surfaces;
  std::vector<std::pair<const ObjectLine*, std::string>> replaced;
  for (const ObjectLine& line : lines) {
    std::vector<std::string> looked;
    fs::path file = finder.find(line.path, {sceneDir}, "Objects", looked);
    std::string where = im.sceneFile.string() + " line " + std::to_string(line.line);
    if (file.empty()) {
      im.problems.push_back(where + ": object \"" + line.path + "\" not found; looked in " + lookedText(looked));
      continue;
    }
    auto known = objectMembers.find(file);
    if (known != objectMembers.end()) {
      replaced.push_back({&line, known->second});
      continue;
    }
    Bytes bytes;
    std::vector<ObjectPicture> named;
    if (!readWholeFile(file.string(), bytes)) {
      im.problems.push_back(where + ": cannot read " + file.string() + ": " + std::strerror(errno));
      continue;
    }
    if (!listObjectPictures(bytes, named, error)) {
      im.problems.push_back(file.string() + ": " + error);
      continue;
    }
    noteSurfaces(im, file, bytes, surfaces);
    std::map<std::string, std::string> newNames;
    for (const ObjectPicture& p : named) {
      if (newNames.count(p.name)) continue;
      std::vector<std::string> seen;
      fs::path pic = finder.find(p.name, {file.parent_path(), sceneDir}, "Images", seen);
      if (pic.empty()) {
        im.problems.push_back(file.string() + " (" + p.owner + "): picture \"" + p.name + "\" not found; looked in " +
                              lookedText(seen));
        continue;
      }
      auto it = pictures.find(pic);
      if (it == pictures.end()) {
        Bytes picBytes;
        if (!readWholeFile(pic.string(), picBytes)) {
          im.problems.push_back("cannot read " + pic.string() + ": " + std::strerror(errno));
          continue;
        }
        checkPicture(im, pic.string() + " (named by " + file.filename().string() + ", " + p.owner + ")", picBytes);
        // A JPEG's palette file beside it follows the picture's new name.
        std::string member = addWithCompanion(im, namer, pic, std::move(picBytes),
                                              upper(extensionOf(pic.filename().string())) == ".JPG" ? ".pal" : "");
        it = pictures.insert({pic, {pic, member}}).first;
      }
      newNames[p.name] = it->second.member;
    }
    Bytes rewritten;
    if (!renameObjectPictures(
            bytes,
            [&](const ObjectPicture& p) {
              auto n = newNames.find(p.name);
              return n == newNames.end() ? p.name : n->second;
            },
            rewritten, error)) {
      im.problems.push_back(file.string() + ": " + error);
      continue;
    }
    std::string extra = rewritten != bytes ? ", its picture names rewritten" : "";
    // A front-projection companion beside the object follows the object's new name.
    std::string own = file.filename().string();
    std::string member = addWithCompanion(im, namer, file, std::move(rewritten),
                                          upper(extensionOf(own)) == ".LWO" ? ".xxo" : "", extra);
    objectMembers[file] = member;
    replaced.push_back({&line, member});
  }
  // The scene's paths become the member names, from the last line back so offsets stay valid.
  for (auto it = replaced.rbegin(); it != replaced.rend(); ++it)
    sceneText.replace(it->first->pathStart, it->first->pathEnd - it->first->pathStart, it->second);
}

}  // namespace

namespace {

// The script that plays the scene in a loop while the tune plays, and ends with the tune.
std::string scriptText(const std::string& scene, const std::string& tune, double seconds) {
  long units = std::lround(std::ceil(seconds * 24.0));
  if (units < 1) units = 1;
  return "; written by makeshow import: " + scene + " plays in a loop while " + tune +
         " plays, and the show ends with the tune\n"
         "defscene 0 " + scene + "\n"
         "playtune 0 0 " + tune + "\n"
         "loadmeta 0 0 { 0 }\n"
         "clearscreen 0 0 on\n"
         "loopscene 0 0 on\n"
         "playscene 0 0\n"
         "stoptune " + std::to_string(units) + " 0\n"
         "stopdemo 0\n";
}

const char* kLyricsText =
    "; the lyric and title pictures laid over the show, one a line (see content/README.md):\n"
    "; tune start alpha.bmp colour.bmp x% y% scale fadeIn zoomIn hold fadeOut zoomOut styleIn angleIn styleOut "
    "angleOut\n";

// The tune: the one given, else the first .mp3 of the show folder. Adds a copied tune to the
// files; false after a problem.
bool chooseTune(Import& im, Namer& namer, std::string& member, double& seconds) {
  std::string path;
  if (!im.tuneFile.empty()) {
    Bytes bytes;
    if (!readWholeFile(im.tuneFile, bytes)) {
      im.problems.push_back("cannot read the tune " + im.tuneFile + ": " + std::strerror(errno));
      return false;
    }
    path = im.tuneFile;
    member = addFile(im, namer, fs::path(im.tuneFile).filename().string(), im.tuneFile, std::move(bytes));
  } else {
    std::vector<std::string> tunes;
    std::error_code ec;
    for (fs::directory_iterator it(im.showDir, ec), end; !ec && it != end; it.increment(ec))
      if (upper(extensionOf(it->path().filename().string())) == ".MP3" && fitsArchive(it->path().filename().string()))
        tunes.push_back(it->path().filename().string());
    if (tunes.empty()) {
      im.problems.push_back("no tune: " + im.showDir.string() +
                            " holds no .mp3 file with a name of at most 12 characters; put one there or name one "
                            "with --tune FILE");
      return false;
    }
    std::sort(tunes.begin(), tunes.end());
    member = tunes[0];
    path = (im.showDir / member).string();
  }
  if (!tuneSeconds(path, seconds)) {
    im.problems.push_back("the tune " + path + " is not an MP3 (Layer III) file the player can play");
    return false;
  }
  return true;
}

// Moves the files made in the staging folder into the show folder.
bool writeFiles(const Import& im, const std::vector<const ShowFile*>& files) {
  std::error_code ec;
  fs::create_directories(im.showDir, ec);
  std::string pattern = (im.showDir / ".makeshow-import-XXXXXX").string();
  if (!fs::is_directory(im.showDir) || !mkdtemp(pattern.data())) {
    std::fprintf(stderr, "makeshow: import: cannot make a staging folder in %s: %s\n", im.showDir.c_str(),
                 std::strerror(errno));
    return false;
  }
  bool ok = true;
  for (const ShowFile* f : files)
    if (ok && !writeWholeFile(pattern + "/" + f->member, f->bytes)) {
      std::fprintf(stderr, "makeshow: import: cannot write %s/%s: %s\n", pattern.c_str(), f->member.c_str(),
                   std::strerror(errno));
      ok = false;
    }
  for (const ShowFile* f : files) {
    if (!ok) break;
    std::string to = (im.showDir / f->member).string();
    if (std::rename((pattern + "/" + f->member).c_str(), to.c_str()) != 0) {
      std::fprintf(stderr, "makeshow: import: cannot write %s: %s\n", to.c_str(), std::strerror(errno));
      ok = false;
    }
  }
  fs::remove_all(pattern, ec);
  return ok;
}

int usageError() {
  std::fprintf(stderr, "usage: makeshow import SCENE.lws SHOWDIR [--search DIR]... [--tune FILE]\n");
  return 2;
}

}  // namespace

int importCommand(int argc, char** argv) {
  Import im;
  std::vector<std::string> paths;
  for (int i = 2; i < argc; i++) {
    if (!std::strcmp(argv[i], "--search") && i + 1 < argc) im.searchDirs.push_back(argv[++i]);
    else if (!std::strcmp(argv[i], "--tune") && i + 1 < argc) im.tuneFile = argv[++i];
    else if (argv[i][0] == '-' || paths.size() == 2) return usageError();
    else paths.push_back(argv[i]);
  }
  if (paths.size() != 2) return usageError();
  // Absolute, so that the scene folder's parents can be searched whatever the path given.
  std::error_code absoluteError;
  im.sceneFile = fs::absolute(paths[0], absoluteError).lexically_normal();
  im.showDir = fs::path(paths[1]).lexically_normal();
  std::error_code ec;
  if (fs::exists(im.showDir, ec) && !fs::is_directory(im.showDir, ec)) {
    std::fprintf(stderr, "makeshow: import: %s is not a folder\n", im.showDir.c_str());
    return 1;
  }
  for (const fs::path& d : im.searchDirs)
    if (!fs::is_directory(d, ec)) im.warnings.push_back("the search folder " + d.string() + " does not exist");
  Bytes sceneBytes;
  if (!readWholeFile(im.sceneFile.string(), sceneBytes)) {
    std::fprintf(stderr, "makeshow: import: cannot read %s: %s\n", im.sceneFile.c_str(), std::strerror(errno));
    return 1;
  }
  std::string sceneText(sceneBytes.begin(), sceneBytes.end());
  Namer namer(im.showDir);
  Finder finder(im.searchDirs);
  importObjects(im, namer, finder, sceneText);
  std::string sceneMember;
  if (im.problems.empty()) {
    // The scene as the build converts it: a scene the build would refuse is refused here.
    Bytes image;
    std::string error;
    if (!lwsToNgs(sceneText, image, error)) im.problems.push_back(im.sceneFile.string() + ": " + error);
    Bytes none;
    std::string own = im.sceneFile.filename().string();
    if (upper(extensionOf(own)) != ".LWS") own = stemOf(own) + ".lws";
    sceneMember = addFile(im, namer, own, im.sceneFile.string(), Bytes(sceneText.begin(), sceneText.end()),
                          {{".ngs", nullptr}}, sceneText != std::string(sceneBytes.begin(), sceneBytes.end())
                                                   ? ", its object paths rewritten"
                                                   : "");
  }
  std::string tune;
  double seconds = 0;
  chooseTune(im, namer, tune, seconds);
  for (const std::string& w : im.warnings)
    std::fprintf(stderr, "makeshow: import: %s%s\n", w.compare(0, 6, "note: ") ? "warning: " : "", w.c_str());
  if (!im.problems.empty()) {
    for (const std::string& p : im.problems) std::fprintf(stderr, "makeshow: import: %s\n", p.c_str());
    std::fprintf(stderr, "makeshow: import: nothing written (%zu problem%s)\n", im.problems.size(),
                 im.problems.size() == 1 ? "" : "s");
    return 1;
  }
  // The script and the lyric list: written when the folder lacks them; a script of the user's
  // is kept, with the lines that would play the scene.
  std::string script = scriptText(sceneMember, tune, seconds);
  Bytes scriptBytes(script.begin(), script.end());
  bool scriptOwn = fs::exists(im.showDir / "final.scr", ec) && !namer.holds("final.scr", scriptBytes);
  if (!scriptOwn) im.files.push_back({"final.scr", "", scriptBytes, "", namer.holds("final.scr", scriptBytes)});
  if (!fs::exists(im.showDir / "lyrics.txt", ec))
    im.files.push_back({"lyrics.txt", "", Bytes(kLyricsText, kLyricsText + std::strlen(kLyricsText)), "", false});
  std::vector<const ShowFile*> toWrite;
  for (const ShowFile& f : im.files)
    if (!f.alreadyThere) toWrite.push_back(&f);
  if (!toWrite.empty() && !writeFiles(im, toWrite)) return 1;
  for (const ShowFile& f : im.files) {
    std::string to = (im.showDir / f.member).string();
    if (f.source.empty())
      std::printf(f.alreadyThere ? "makeshow: import: %s is already there as written\n" : "makeshow: import: wrote %s\n",
                  to.c_str());
    else if (f.alreadyThere)
      std::printf("makeshow: import: %s is already there as %s%s\n", f.source.c_str(), to.c_str(), f.note.c_str());
    else
      std::printf("makeshow: import: copied %s to %s%s\n", f.source.c_str(), to.c_str(), f.note.c_str());
  }
  if (scriptOwn)
    std::printf("makeshow: import: kept your %s; to play the scene, add to it:\n  defscene N %s\n"
                "  loadmeta T M { N }\n  playscene T N\n",
                (im.showDir / "final.scr").c_str(), sceneMember.c_str());
  else
    std::printf("makeshow: import: %s plays %s with %s (%.1f s); next: makeshow build %s OUTDIR\n",
                (im.showDir / "final.scr").c_str(), sceneMember.c_str(), tune.c_str(), seconds, im.showDir.c_str());
  return 0;
}
