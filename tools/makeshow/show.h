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
