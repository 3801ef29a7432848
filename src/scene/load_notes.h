// Notes the object loaders make about what a show will not draw as its object files describe
// it: surface properties the engine does not draw, a surface that two objects describe
// differently (the first description is kept), polygons left out for having no area. Each
// note is written to the log when it is made. A tool that shows the notes of what it loaded
// turns keeping on: the notes are then also kept, in order, in one process-wide list until
// cleared (the player leaves it off, so that loading a meta-scene again and again keeps
// nothing). Loading runs on one thread; the list is not locked.
#pragma once
#include <string>
#include <vector>

// Whether notes are kept in the list (off at start).
void keepLoadNotes(bool keep);
// Writes text (one line, "module: Note - ..." or "module: WARNING - ...") to the log and,
// when keeping, appends it to the list.
void addLoadNote(const char* text);
// The notes kept since the last clearLoadNotes, oldest first.
const std::vector<std::string>& loadNotes();
// Empties the list and gives back its memory.
void clearLoadNotes();
