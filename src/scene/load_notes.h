// Notes the object loaders make about what a show will not draw as its object files describe
// it: surface properties the engine does not draw, a surface that two objects describe
// differently (the first description is kept), polygons left out for having no area. Each
// note is written to the log when it is made and kept, in order, in one process-wide list
// until cleared, so that the tools can show the notes of what they loaded. Loading runs on
// one thread; the list is not locked.
#pragma once
#include <string>
#include <vector>

// Writes text (one line, "module: Note - ..." or "module: WARNING - ...") to the log and
// appends it to the list.
void addLoadNote(const char* text);
// The notes made since the last clearLoadNotes, oldest first.
const std::vector<std::string>& loadNotes();
void clearLoadNotes();
