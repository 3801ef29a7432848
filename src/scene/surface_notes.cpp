// Notes on surface descriptions: dropped properties and differing descriptions of one surface.
#include "scene/surface_notes.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "scene/load_notes.h"

namespace {

// Copies of everything compared later: strings are held by value so the record outlives the
// reader's buffers.
struct Description {
  std::string object;
  Surface settings;
  std::string colourImage, bumpImage, uvMap;
};

// The first description of each surface, kept while the surface lives.
std::unordered_map<const Surface*, Description>& descriptions() {
  // Keyed by surface address, so forgetSurfaceDescription must run before a surface's memory is
  // reused.
  static std::unordered_map<const Surface*, Description> table;
  return table;
}

// Null becomes an empty string, so a missing image and an empty name compare equal.
std::string text(const char* s) { return s ? s : ""; }

// Compares bit patterns: 0.0 and -0.0 differ. With n above 1 it reads the floats laid out after
// the first, e.g. n = 3 from red reads 12 bytes.
bool sameFloats(const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * size_t(n)) == 0; }

// Names of the settings that differ, separated by ", ".
std::string differences(const Description& first, const Surface& b, const std::string& colourImage,
                        const std::string& bumpImage) {
  const Surface& a = first.settings;
  std::string out;
  // Appends each differing name with ", " between, e.g. colour and flags differing give "colour,
  // flags".
  auto check = [&](bool same, const char* name) {
    if (same) return;
    if (!out.empty()) out += ", ";
    out += name;
  };
  check(a.colour == b.colour && sameFloats(&a.red, &b.red, 3), "colour");
  check(sameFloats(&a.luminosity, &b.luminosity, 1), "luminosity");
  check(sameFloats(&a.diffuse, &b.diffuse, 1), "diffuse");
  check(sameFloats(&a.opacity, &b.opacity, 1), "transparency");
  check(a.glossiness == b.glossiness, "glossiness");
  check(a.doubleSided == b.doubleSided, "sides");
  check(a.flags == b.flags, "flags");
  check(first.colourImage == colourImage, "colour texture");
  check(first.bumpImage == bumpImage, "bump texture");
  check(sameFloats(&a.bumpAmplitude, &b.bumpAmplitude, 1), "bump amplitude");
  check(a.projection == b.projection && a.axis == b.axis, "projection");
  check(sameFloats(a.size, b.size, 3) && sameFloats(a.centre, b.centre, 3), "texture size or centre");
  check(sameFloats(&a.tileU, &b.tileU, 2), "texture tiling");
  check(first.uvMap == text(b.uvMapName), "UV map");
  return out;
}

}  // namespace

// A linear scan keeps first-seen order and drops repeats of the same text.
void DroppedProperties::add(const std::string& what) {
  for (const std::string& item : items_)
    if (item == what) return;
  items_.push_back(what);
}

void DroppedProperties::note(const char* module, const char* surfaceName, const char* objectName) const {
  if (items_.empty()) return;
  // Yields one line such as: loadObj: Note - surface "wood" of object "box": not drawn:
  // transparency, flags.
  std::string line = std::string(module) + ": Note - surface \"" + surfaceName + "\" of object \"" + objectName +
                     "\": not drawn: ";
  for (size_t i = 0; i < items_.size(); i++) line += (i ? ", " : "") + items_[i];
  addLoadNote(line.c_str());
}

void rememberSurfaceDescription(const Surface* s, const char* objectName, const char* colourImage,
                                const char* bumpImage) {
  // operator[] creates the entry or, for a surface already recorded, overwrites it, so the latest
  // call wins.
  Description& d = descriptions()[s];
  d.object = text(objectName);
  d.settings = *s;
  d.colourImage = text(colourImage);
  d.bumpImage = text(bumpImage);
  d.uvMap = text(s->uvMapName);
}

void forgetSurfaceDescription(const Surface* s) {
  auto& table = descriptions();
  // Only when this erase removed the last record is the table swapped with an empty one, since
  // clear would keep the bucket array.
  if (table.erase(s) && table.empty()) {
    std::unordered_map<const Surface*, Description> none;
    table.swap(none);  // gives back the buckets too: a freed meta-scene leaves nothing
  }
}

void compareSurfaceDescription(const char* module, const Surface* kept, const char* surfaceName, const Surface& other,
                               const char* objectName, const char* colourImage, const char* bumpImage) {
  // A surface never remembered is not compared and gives no note.
  auto found = descriptions().find(kept);
  if (found == descriptions().end()) return;
  std::string differ = differences(found->second, other, text(colourImage), text(bumpImage));
  if (differ.empty()) return;
  std::string line = std::string(module) + ": WARNING - surface \"" + surfaceName + "\" of object \"" + objectName +
                     "\" differs from its description in object \"" + found->second.object + "\" (" + differ +
                     "); the first is kept";
  addLoadNote(line.c_str());
}

// Returns a pointer into path, not a copy: "C:\pics\a.jpg" gives "a.jpg", and a path ending in a
// separator gives an empty name.
const char* imageFileName(const char* path) {
  if (!path) return nullptr;
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == ':' || *p == '\\') name = p + 1;
  return name;
}
