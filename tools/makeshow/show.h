// The sample show's builder: every member of "demo.paq" and "sound.paq" is made here from the
// text sources in content/ and the generators beside this file.
#pragma once
#include <string>
#include <vector>

#include "writers/paq_writer.h"

using Members = std::vector<PaqMemberSource>;

// Adds one member; names are checked when the archive is written.
void addMember(Members& members, const std::string& name, std::vector<unsigned char> bytes);

// Pictures: surface textures (BMP and JPEG, one JPEG with its palette file), the height-field
// maps and the lyric pictures.
void makeTextures(Members& demo);
void makeLyricPictures(Members& demo);
// LightWave objects of both forms, with a companion file for the front-projected object.
void makeObjects(Members& demo);
// Scenes (NGS), meta-scene files and visibility files.
void makeScenes(Members& demo);
// The two tunes as MP3 files: encoded to regular files in workDir, then read back.
bool makeTunes(Members& sound, const std::string& workDir);

// Visibility files of the show in dataDir (its demo.paq and plain files): every scene of the
// script's meta-scenes, or only the scenes named in only (script name, name without extension or
// scene number), baked as "NAME.dat". verbose: one line of counts per scene on standard error.
// Returns false after a message.
using BakedFiles = std::vector<PaqMemberSource>;
bool bakeShowVisibility(const std::string& dataDir, const std::vector<std::string>& only, bool verbose,
                        BakedFiles& files);

// Text sources copied into the archive with "\r\n" line ends.
bool addTextSource(Members& demo, const std::string& contentDir, const std::string& file);

// Every member of the sample show made from the text sources in contentDir and the generators;
// the tunes are encoded through regular files in workDir. Returns false after a message.
bool makeSampleShow(const std::string& contentDir, const std::string& workDir, Members& demo, Members& sound);

// A show as a folder of ordinary files, one per archive member under the member's name, except
// that a scene is a LightWave scene NAME.lws where the archive holds NAME.ngs. The optional file
// kOrderFile lists file names, one a line, in the order the archives hold them ('#' starts a
// comment line); files it does not list follow in the order of their names.
inline constexpr const char* kOrderFile = "members.order";

// The sample show written into dir: final.scr and lyrics.txt as content/ holds them, scenes as
// .lws, meta-scene files as they are, objects, pictures, palette files and tunes, and the order
// file. A folder that already holds anything is refused unless force is set; then only the
// files of the show are written over, nothing else in the folder is touched. Returns false after
// a message.
bool writeShowSources(const std::string& contentDir, const std::string& dir, bool force = false);

// A temporary folder (under TMPDIR, else /tmp) removed with everything in it; path() is empty
// when it could not be made.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The members of the show in dir: .mp3 files go to sound, everything else to demo; .lws scenes
// are converted to NGS images, final.scr and lyrics.txt get "\r\n" line ends, other files are
// taken byte for byte. Hidden files, demo.paq and sound.paq are left out. Refused after a
// message naming the file: a folder or other file that is not ordinary, a member name longer
// than 12 characters (or holding ':' or '\'), two files that would be the same member, a file
// that cannot be read, a scene that does not convert (with its line and the reason), a folder
// without final.scr, an order file naming a file the folder lacks, a file larger than an archive
// member can be (kMaxMemberBytes), members that together pass what an archive can hold. A folder
// equivalent to leaveOut (the build's output folder, when it lies inside dir) is not a source.
bool readShowSources(const std::string& dir, Members& demo, Members& sound, const std::string& leaveOut = "");

// The largest member an archive holds (the reader takes lengths and offsets as positive 32-bit
// numbers, with a few bytes of room after a member) and the largest archive.
inline constexpr size_t kMaxMemberBytes = 0x7FFFFFFF - 16;
inline constexpr size_t kMaxArchiveBytes = 0x7FFFFFFF;
