// The check of a show's folder before the build writes anything. Members are looked up as the
// player looks them up (the name's base name, letters in any case); a missing or unreadable
// file is reported with the file and line that name it, and the check goes on, so that one
// run lists every problem.
#include "makeshow/check.h"

#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "core/binfile.h"
#include "core/log.h"
#include "core/paq.h"
#include "demo/lyrics.h"
#include "demo/script.h"
#include "makeshow/object_refs.h"
#include "makeshow/pictures.h"
#include "scene/load_notes.h"
#include "scene/lws_local.h"
#include "scene/meta.h"
#include "scene/meta_tables.h"
#include "scene/object.h"
#include "scenetool/ngs_document.h"
#include "writers/file_util.h"
#include "writers/paq_writer.h"

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The part of a path after its last ':', '\' or '/', as the archive and the texture table
// take it.
std::string baseName(const std::string& path) {
  size_t cut = path.find_last_of(":\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The members of both archives by upper-case base name, long names included (those are
// reported as files already; a reference to one says so instead of "not found").
struct MemberIndex {
  std::map<std::string, const SourceFile*> demo, sound;
  const SourceFile* find(const std::string& name, bool inSound = false) const {
    const auto& table = inSound ? sound : demo;
    auto it = table.find(upper(baseName(name)));
    return it == table.end() ? nullptr : it->second;
  }
};

// A file that names things: a path and, for text, a line. Binary files carry the place inside
// them in the text instead.
struct Place {
  std::string file;
  int line = 0;
  std::string within;  // "scene 2 (tunnel.lws), object 3: " and the like
};

class Checker {
 public:
  Checker(const std::string& dir, const std::vector<SourceFile>& files, ShowProblems& problems)
      : dir_(dir), problems_(problems) {
    // The first file of a member name is the one the archive holds (a later one clashes).
    for (const SourceFile& f : files) (f.toSound ? members_.sound : members_.demo).emplace(upper(f.member), &f);
  }

  void run();

 private:
  // One object a scene loads, in the order the player loads them within its meta-scene.
  struct GroupObject {
    const SourceFile* file;
  };

  void add(const Place& at, const std::string& what) { problems_.push_back({at.file, at.line, at.within + what}); }
  std::string notFound(const std::string& kind, const std::string& name) const {
    return kind + " " + quoted(name) + " not found in " + dir_;
  }

  // A name the show refers to: the member that holds it, or null after a problem (missing, or
  // a file whose name is too long to be a member).
  const SourceFile* lookUp(const Place& at, const std::string& kind, const std::string& name, bool inSound = false);

  bool checkScript();
  void checkTunes();
  void checkMetaScenes();
  void checkAllScenes();
  void checkNamesBeforeFault();
  const SourceFile* sceneFile(const Place& at, const std::string& name);
  void checkSceneMember(const SourceFile& scene, std::vector<GroupObject>& group);
  void checkNgsImage(const Place& at, const std::vector<unsigned char>& image, std::vector<GroupObject>& group,
                     const std::vector<int>* lines = nullptr);
  void checkHeightMaps(const Place& at);
  void checkObjectReference(const Place& at, const std::string& name, std::vector<GroupObject>& group);
  void checkObject(const SourceFile& object);
  const PictureInfo& picture(const SourceFile& file);
  void checkLyrics();
  void checkTextures();

  std::string dir_;
  std::string scriptPath_;  // the script as the folder spells its name
  ShowProblems& problems_;
  MemberIndex members_;
  std::vector<std::vector<GroupObject>> groups_;  // per meta-scene
  std::set<const SourceFile*> scenesChecked_;
  std::map<const SourceFile*, std::vector<GroupObject>> sceneObjects_;
  std::map<const SourceFile*, bool> objects_;  // checked objects: the engine may load them
  std::map<const SourceFile*, PictureInfo> pictures_;
  bool heightMapsChecked_ = false;
};

const SourceFile* Checker::lookUp(const Place& at, const std::string& kind, const std::string& name, bool inSound) {
  const SourceFile* f = members_.find(name, inSound);
  if (!f) {
    if (inSound && members_.find(name)) {
      add(at, notFound(kind, name) + " (only .mp3 files go to sound.paq)");
    } else {
      add(at, notFound(kind, name));
    }
    return nullptr;
  }
  if (!f->usable) {
    if (f->member.size() > 12)
      add(at, kind + " " + quoted(name) + " is the file " + f->file + ", whose member name has " +
                  std::to_string(f->member.size()) + " characters (at most 12)");
    return nullptr;  // otherwise its own problem was reported with the file
  }
  return f;
}

bool Checker::checkScript() {
  const SourceFile* script = members_.find("final.scr");
  if (!script || !script->usable) return false;
  scriptPath_ = script->path;
  setScriptConsoleMessages(false);
  int parsed = parseScriptText(reinterpret_cast<const char*>(script->bytes.data()), int(script->bytes.size()));
  setScriptConsoleMessages(true);
  if (!parsed) {
    const ScriptFailure& failure = scriptFailure();
    add({script->path, failure.line, ""}, "the script does not parse: " + failure.reason);
    return false;
  }
  return true;
}

// The line of the last name the script gave for slot number of keyword kind.
int nameLine(int kind, int number) {
  int line = 0;
  for (int i = 0; i < scriptFileNameCount(); i++) {
    const ScriptFileName* f = scriptFileName(i);
    if (f->kind == kind && f->number == number) line = f->line;
  }
  return line;
}

// The last name the script gave for each number of keyword kind (a slot plays or loads the
// name parsed last, at every event that uses it), with its line.
std::map<int, const ScriptFileName*> lastNames(int kind) {
  std::map<int, const ScriptFileName*> names;
  for (int i = 0; i < scriptFileNameCount(); i++) {
    const ScriptFileName* f = scriptFileName(i);
    if (f->kind == kind) names[f->number] = f;
  }
  return names;
}

void Checker::checkTunes() {
  for (const auto& [slot, f] : lastNames(EV_PLAYTUNE)) lookUp({scriptPath_, f->line, ""}, "tune", f->name, true);
}

// A scene's member: its NGS image, else a file of the script's own name (a LightWave scene
// the player converts); null after a problem.
const SourceFile* Checker::sceneFile(const Place& at, const std::string& name) {
  char image[SCRIPT_NAME_SIZE];
  replaceExtension(name.c_str(), "ngs", image, sizeof image);
  const SourceFile* file = members_.find(image) ? members_.find(image) : members_.find(name);
  if (!file) {
    add(at, notFound("scene", name) + (name != image ? std::string(" (nor ") + image + ")" : ""));
    return nullptr;
  }
  return lookUp(at, "scene", file->member);
}

// After a parse failure: the scenes and META files the script named before the fault.
void Checker::checkNamesBeforeFault() {
  const std::string& script = scriptPath_;
  for (const auto& [number, f] : lastNames(EV_DEFSCENE)) sceneFile({script, f->line, ""}, f->name);
  for (const auto& [number, f] : lastNames(EV_DEFMETA)) lookUp({script, f->line, ""}, "META file", f->name);
}

void Checker::checkMetaScenes() {
  const std::string& script = scriptPath_;
  for (int m = 0; m < metaLimit; m++) {
    const MetaSlot& meta = metaTable[m];
    if (meta.sceneCount <= 0) continue;
    std::vector<GroupObject> group;
    bool fromFile = false;
    if (meta.fileName[0]) {
      Place at{script, nameLine(EV_DEFMETA, m), ""};
      if (!members_.find(meta.fileName)) {
        add(at, notFound("META file", meta.fileName) + " (the player then loads meta-scene " + std::to_string(m) +
                    "'s scenes from their own files)");
      } else if (const SourceFile* file = lookUp(at, "META file", meta.fileName)) {
        fromFile = true;
        // The images follow the list's scenes that "defscene" named; when they run out the
        // player starts again from the first.
        const std::vector<unsigned char>& bytes = file->bytes;
        if (bytes.size() < 8 || std::memcmp(bytes.data(), "META", 4) != 0) {
          add({file->path, 0, ""}, "not a META file (it does not begin with \"META\")");
          continue;
        }
        size_t cursor = 0, length = 0;
        for (int i = 0; i < meta.sceneCount; i++) {
          int index = meta.sceneIndex[i];
          if (index < 0 || index >= sceneCount || !sceneTable[index].inMeta) continue;
          cursor = cursor == 0 ? 8 : cursor + length + 4;
          if (cursor != 8 && cursor >= bytes.size()) cursor = 8;
          const unsigned char* p = bytes.data() + cursor - 4;
          length = p[0] | p[1] << 8 | p[2] << 16 | static_cast<size_t>(p[3]) << 24;
          Place in{file->path, 0, "scene " + std::to_string(index) + " (" + sceneTable[index].name + "): "};
          if (cursor > bytes.size() || length > bytes.size() - cursor) {
            add(in, "its image runs past the end of the file");
            break;
          }
          checkNgsImage(in, std::vector<unsigned char>(bytes.begin() + long(cursor), bytes.begin() + long(cursor + length)),
                        group);
        }
      }
    }
    if (!fromFile) {
      for (int i = 0; i < meta.sceneCount; i++) {
        int index = meta.sceneIndex[i];
        if (index < 0 || index >= sceneCount || !sceneTable[index].inMeta) continue;
        Place at{script, nameLine(EV_DEFSCENE, index), ""};
        const SourceFile* file = sceneFile(at, sceneTable[index].name);
        if (file) checkSceneMember(*file, group);
      }
    }
    groups_.push_back(std::move(group));
  }
}

// Without a script that parses: every scene of the folder, and every image of its META files.
void Checker::checkAllScenes() {
  std::vector<const SourceFile*> scenes;
  for (const auto& m : members_.demo) scenes.push_back(m.second);
  for (const SourceFile* f : scenes) {
    if (!f->usable) continue;
    std::vector<GroupObject> group;
    const std::vector<unsigned char>& b = f->bytes;
    if (b.size() >= 4 && !std::memcmp(b.data(), "NGSC", 4)) {
      checkSceneMember(*f, group);
    } else if (b.size() >= 4 && !std::memcmp(b.data(), "META", 4)) {
      for (size_t at = 4, k = 0; at + 4 <= b.size(); k++) {
        size_t length = b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<size_t>(b[at + 3]) << 24;
        Place in{f->path, 0, "image " + std::to_string(k) + ": "};
        if (length > b.size() - at - 4) {
          add(in, "runs past the end of the file");
          break;
        }
        checkNgsImage(in, std::vector<unsigned char>(b.begin() + long(at + 4), b.begin() + long(at + 4 + length)), group);
        at += 4 + length;
      }
    }
    groups_.push_back(std::move(group));
  }
}

void Checker::checkSceneMember(const SourceFile& scene, std::vector<GroupObject>& group) {
  // A scene is checked once; a later meta-scene that loads it loads the same objects.
  if (!scenesChecked_.insert(&scene).second) {
    const std::vector<GroupObject>& objects = sceneObjects_[&scene];
    group.insert(group.end(), objects.begin(), objects.end());
    return;
  }
  std::vector<GroupObject> objects;
  std::string lower = scene.file;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  auto endsIn = [](const std::string& name, const char* tail) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, tail) == 0;
  };
  bool lws = endsIn(lower, ".lws");
  // The player reads a member named like an NGS image as one; any other scene as LightWave text.
  bool image = !lws && (endsIn(upper(scene.member), ".NGS") ||
                        (scene.bytes.size() >= 4 && std::memcmp(scene.bytes.data(), "NGSC", 4) == 0));
  if (!image) {
    // A LightWave scene: the line of each object it loads. Its NGS image (made by the build,
    // or by the player from a scene under another name) holds the objects in the same order.
    std::vector<unsigned char> text;
    if (lws && !readWholeFile(scene.path, text)) text.clear();
    const std::vector<unsigned char>& source = lws ? text : scene.bytes;
    LwsDocument doc;
    if (!parseLws(reinterpret_cast<const char*>(source.data()), int32_t(source.size()), doc)) {
      if (!lws) add({scene.path, doc.errorLine, ""}, "not a scene the engine reads: " + doc.error);
    } else if (lws) {
      std::vector<int> lines;
      for (const LwsObject& o : doc.objects) lines.push_back(o.line);
      checkNgsImage({scene.path, 0, ""}, scene.bytes, objects, &lines);
    } else {
      for (const LwsObject& o : doc.objects)
        if (!o.isNull) checkObjectReference({scene.path, o.line, ""}, baseName(o.path), objects);
    }
  } else {
    checkNgsImage({scene.path, 0, ""}, scene.bytes, objects, nullptr);
  }
  sceneObjects_[&scene] = objects;
  group.insert(group.end(), objects.begin(), objects.end());
}

void Checker::checkNgsImage(const Place& at, const std::vector<unsigned char>& image, std::vector<GroupObject>& group,
                            const std::vector<int>* lines) {
  NgsDocument doc;
  std::string error;
  if (!readNgsDocument(image, doc, error)) {
    add(at, "not a scene the engine reads: " + error);
    return;
  }
  std::set<std::string> named;
  for (size_t i = 0; i < doc.objects.size(); i++) {
    const NgsObjectRecord& record = doc.objects[i];
    Place in = at;
    if (lines && i < lines->size()) in.line = (*lines)[i];
    else in.within += "object " + std::to_string(i) + ": ";
    // The landscape's two maps, which the engine reads for a height-field object.
    if (record.flags & 0x10) checkHeightMaps(in);
    if (record.file.empty()) continue;
    // An image has no lines: each object file is reported once, with the first record naming it.
    bool first = named.insert(upper(record.file)).second;
    if (first || in.line) checkObjectReference(in, record.file, group);
    else if (const SourceFile* f = members_.find(record.file); f && f->usable) group.push_back({f});
  }
}

// "height_c.jpg" (colours) and "height_a.bmp" (heights), each 512 x 1024; looked at once.
void Checker::checkHeightMaps(const Place& at) {
  if (heightMapsChecked_) return;
  heightMapsChecked_ = true;
  for (const char* name : {"height_c.jpg", "height_a.bmp"}) {
    const SourceFile* file = lookUp(at, "height map", name);
    if (!file) continue;
    const PictureInfo& info = picture(*file);
    if (!info.readable) add(at, "height map " + quoted(name) + " cannot be read: " + info.problem);
    else if (info.width != 512 || info.height != 1024)
      add(at, "height map " + quoted(name) + " is " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                  "; the landscape's maps are 512 x 1024");
  }
}

void Checker::checkObjectReference(const Place& at, const std::string& name, std::vector<GroupObject>& group) {
  const SourceFile* object = lookUp(at, "object", name);
  if (!object) return;
  group.push_back({object});
  checkObject(*object);
}

const PictureInfo& Checker::picture(const SourceFile& file) {
  auto it = pictures_.find(&file);
  if (it == pictures_.end()) it = pictures_.emplace(&file, pictureInfo(file.member, file.bytes)).first;
  return it->second;
}

void Checker::checkObject(const SourceFile& object) {
  if (objects_.count(&object)) return;
  std::vector<ObjectPicture> names;
  std::string error;
  if (!listObjectPictures(object.bytes, names, error)) {
    add({object.path, 0, ""}, "not an object the engine reads: " + error);
    objects_[&object] = false;
    return;
  }
  // The engine reads the object only when no picture it names would end the show.
  bool loadable = true;
  for (const ObjectPicture& p : names) {
    Place at{object.path, 0, p.owner + ": "};
    const SourceFile* file = lookUp(at, "picture", baseName(p.name));
    if (!file) continue;
    const PictureInfo& info = picture(*file);
    if (!info.readable) {
      add(at, "picture " + quoted(file->member) + " cannot be read: " + info.problem);
      loadable = false;
    }
  }
  objects_[&object] = loadable;
}

// Every line of the lyric list as the player reads it, with its line number: the pictures it
// names, readable, the colour picture at least as large as the alpha picture.
void Checker::checkLyrics() {
  const SourceFile* list = members_.find("lyrics.txt");
  if (!list) {
    problems_.push_back({"", 0, dir_ + " has no lyrics.txt (the player needs one; it may hold only comments)"});
    return;
  }
  if (!list->usable) return;
  const std::vector<unsigned char>& text = list->bytes;
  int events = 0;
  size_t at = 0;
  for (int line = 1; at < text.size(); line++) {
    size_t end = at;
    while (end < text.size() && text[end] != '\n') end++;
    std::string content(text.begin() + long(at), text.begin() + long(end));
    at = end + 1;
    Place place{list->path, line, ""};
    std::string before = content.substr(0, content.find(';'));
    bool blank = true;
    for (char c : before) blank &= std::isspace(static_cast<unsigned char>(c)) != 0;
    if (blank) continue;
    logPause(1);  // the reader's own warnings: the problem below says more
    int count = parseLyricText(content.data(), int(content.size()));
    logPause(0);
    if (count == 0) {
      add(place, "not a lyric line the player reads (16 fields: tune start alpha colour x y scale fadeIn zoomIn hold "
                 "fadeOut zoomOut styleIn angleIn styleOut angleOut)");
      continue;
    }
    for (int i = 0; i < count; i++) {
      if (++events > MAX_LYRIC_EVENTS) {
        if (events == MAX_LYRIC_EVENTS + 1)
          add(place, "a lyric event beyond the first " + std::to_string(MAX_LYRIC_EVENTS) + ", which the player ignores");
        continue;
      }
      const LyricEvent* e = lyricEvent(i);
      const PictureInfo* sizes[2] = {nullptr, nullptr};
      const char* names[2] = {e->alphaName, e->textureName};
      for (int k = 0; k < 2; k++) {
        const SourceFile* file = lookUp(place, k ? "colour picture" : "alpha picture", names[k]);
        if (!file) continue;
        const PictureInfo& info = picture(*file);
        if (!info.readable) add(place, "picture " + quoted(file->member) + " cannot be read: " + info.problem);
        else sizes[k] = &info;
      }
      if (sizes[0] && sizes[1] && (sizes[1]->width < sizes[0]->width || sizes[1]->height < sizes[0]->height))
        add(place, "colour picture " + quoted(e->textureName) + " (" + std::to_string(sizes[1]->width) + " x " +
                       std::to_string(sizes[1]->height) + ") is smaller than alpha picture " + quoted(e->alphaName) +
                       " (" + std::to_string(sizes[0]->width) + " x " + std::to_string(sizes[0]->height) + ")");
    }
  }
}

// The pictures the objects' surfaces use as textures, found by loading the objects with the
// engine's own readers, each meta-scene's objects in the order the player loads them (a
// surface the first object describes is used by the later ones as it stands): a texture must
// be 256 pixels wide. The readers run over an archive of the members in memory.
void Checker::checkTextures() {
  std::vector<PaqMemberSource> stored;
  for (const auto& m : members_.demo)
    if (m.second->usable) stored.push_back({m.second->member, m.second->bytes});
  std::vector<unsigned char> archiveBytes;
  std::string error;
  if (!buildPaqArchive(stored, true, archiveBytes, &error)) return;  // its names were refused already
  stored.clear();
  // Plain files must not stand in for members: the plain-file folder is an empty one.
  std::error_code ec;
  std::string empty = (std::filesystem::temp_directory_path(ec) / "makeshow-check-XXXXXX").string();
  if (ec || !mkdtemp(empty.data())) return;
  std::string previousFolder = plainFileFolder();
  setPlainFileFolder(empty.c_str());
  mbinfile block;
  block.openBlock(archiveBytes.data(), int(archiveBytes.size()), 0);
  paqbinfile archive;
  logPause(1);
  keepLoadNotes(true);
  clearLoadNotes();
  if (archive.setArchive(&block) == 1) {
    std::set<std::string> reported;
    for (const std::vector<GroupObject>& group : groups_) {
      MetaSlot meta = {};
      allocateMetaTables(&meta);
      for (const GroupObject& o : group) {
        if (!objects_[o.file]) continue;
        Scene scene = {};
        scene.specularExponent = 16;
        SceneObject object = {};
        int before = meta.textureCount;
        if (!loadObjectFile(&archive, o.file->member.c_str(), &object, &scene, &meta)) {
          if (reported.insert("object " + upper(o.file->member)).second)
            add({o.file->path, 0, ""}, "the engine cannot load this object (inspect object " + dir_ + " " +
                                           o.file->member + " says why)");
          continue;
        }
        for (int t = before; t < meta.textureCount; t++) {
          const TextureEntry& e = meta.textureTable[t];
          if (!e.name[0] || !e.texture || e.texture->width == 256) continue;
          if (reported.insert(upper(e.name)).second)
            add({o.file->path, 0, ""}, "picture " + quoted(e.name) + " is a texture " + std::to_string(e.texture->width) +
                                           " pixels wide; textures must be 256 pixels wide");
        }
      }
      freeMetaTables(&meta);
    }
  }
  // What the readers noted while loading (surface properties the engine does not draw, a
  // surface two objects describe differently, polygons without area): notes of the build, not
  // problems, each printed once.
  std::set<std::string> printed;
  for (const std::string& note : loadNotes())
    if (printed.insert(note).second) std::fprintf(stderr, "makeshow: %s\n", note.c_str());
  clearLoadNotes();
  keepLoadNotes(false);
  logPause(0);
  archive.closeArchive();
  block.close();
  setPlainFileFolder(previousFolder.c_str());
  std::filesystem::remove_all(empty, ec);
}

void Checker::run() {
  bool parsed = checkScript();
  checkTunes();
  if (parsed) {
    checkMetaScenes();
  } else {
    checkNamesBeforeFault();
    checkAllScenes();
  }
  checkLyrics();
  checkTextures();
  releaseScriptTables();
}

}  // namespace

void printProblem(const ShowProblem& problem) {
  if (problem.file.empty()) std::fprintf(stderr, "makeshow: %s\n", problem.what.c_str());
  else if (problem.line > 0)
    std::fprintf(stderr, "makeshow: %s:%d: %s\n", problem.file.c_str(), problem.line, problem.what.c_str());
  else std::fprintf(stderr, "makeshow: %s: %s\n", problem.file.c_str(), problem.what.c_str());
}

void checkShow(const std::string& dir, const std::vector<SourceFile>& files, ShowProblems& problems) {
  Checker(dir, files, problems).run();
}
