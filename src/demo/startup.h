// The show's start-up and shut-down: banner, processor test, archives, script, font, engine
// tables, lyric list and the requested screen.
#pragma once

#include <set>
#include <string>

#include "core/binfile.h"
#include "core/paq.h"
#include "platform/settings.h"

// The two archives, open for the whole process: the demo archive holds the script, the
// lyric list and all scenes; the sound archive the tunes.
extern sbinfile demoArchiveFile;
extern paqbinfile demoArchive;
extern sbinfile soundArchiveFile;
extern paqbinfile soundArchive;

// Returns 1 when the show is ready, 0 when it must not start (the reason is on the console).
int exepre(ZynSettings* settings);
// Releases what exepre built. Safe after a refused start-up and when called twice.
void shutdownDemo();

// Reads the script and the lyric list again, as exepre did (the old tables and lyrics are
// released first; meta-scenes must have been freed). Returns 1, or 0 after the script's console
// message (the show has no script then and must end).
int reloadShowContent();

// Reopens the demo archive alone from the data folder (the sound archive stays: a tune may be
// playing from it).
void reopenDemoArchive();

// The files each part of the show that can be read again on its own read, while the player
// records lookups (--watch), as upper-case base names: the lyric list with its pictures, and
// each meta-scene slot's scenes, objects, pictures and visibility files at its last load.
std::set<std::string>& lyricReads();
std::set<std::string>& metaReads(int meta);  // meta: 0 .. META_SLOT_COUNT - 1
// Reads the lyric list ("lyrics.txt") of the demo archive with its pictures, noting what it read.
void loadLyricList();

// Opens the two archives' files again (a child process that must not move the read position
// its parent shares with it).
void reopenArchives();

