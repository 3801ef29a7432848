// The show's start-up and shut-down: banner, processor test, archives, script, font, engine
// tables, lyric list and the requested screen.
#pragma once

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

// Opens the two archives' files again (a child process that must not move the read position
// its parent shares with it).
void reopenArchives();

