// The process-wide list of load notes.
#include "scene/load_notes.h"

#include "core/log.h"

namespace {

// The list is a function-local static, so it is built on first use, whichever caller reaches it
// first.
std::vector<std::string>& noteList() {
  static std::vector<std::string> notes;
  return notes;
}

bool keeping = false;

}  // namespace

void keepLoadNotes(bool keep) { keeping = keep; }

void addLoadNote(const char* text) {
  logLine(text);
  if (keeping) noteList().push_back(text);
}

const std::vector<std::string>& loadNotes() { return noteList(); }

// Swapping with an empty temporary releases the capacity, which clear() would keep.
void clearLoadNotes() { std::vector<std::string>().swap(noteList()); }
