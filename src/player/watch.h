// Reload on save (--watch): the data folder's plain files are watched with inotify; a change of
// a file the show reads is first tried in a child process, which loads the show's content as a
// reload would, and only then taken into the running show. A change that does not load leaves
// the show as it was and shows the loader's message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Starts watching folder and records the names the show looks up. Returns 1, or 0 with a
// message on standard error.
int watchStart(const char* folder);
// Stops watching: a trial still running is ended, the descriptors are closed.
void watchStop();
// Once per presented frame: reads the folder's changes (without waiting), starts a trial of
// the changed content, and collects its result. Returns 1 when the show must reload now, with
// the upper-case base names whose content changed in changed (may be null): the files of the
// data folder and the members of its archives, compared with what the show read until now.
int watchPoll(std::vector<std::string>* changed);
// Draws the label of the last reload or failure onto the frame (for a few seconds).
void watchOverlay(uint32_t* frame, int width, int height);
// The trial itself, run in the child: the script, the lyric list and, one at a time, every
// meta-scene the script loads. Returns 0 when all of it loads, 1 otherwise (after the loaders'
// messages); a fatal path of a loader ends the child with its status.
int watchTrialLoad();
