// What the object readers say about surface descriptions: the properties of a description
// that the engine does not draw, and a second object that describes a surface differently
// from the object that described it first (the first description is kept). Both become load
// notes (scene/load_notes.h).
#pragma once
#include <string>
#include <vector>

#include "scene/scene.h"

// Properties of one surface description that the engine does not draw, gathered while the
// description is read and noted once, in one line, when it ends.
class DroppedProperties {
 public:
  // Adds a property ("transparency", "reflection picture \"sky.jpg\"") once.
  void add(const std::string& what);
  // Notes the gathered properties, if any: module is the reader's log name.
  void note(const char* module, const char* surfaceName, const char* objectName) const;

 private:
  std::vector<std::string> items_;
};

// Records that objectName described surface s as it now stands (before the mesh's surfaces are
// prepared), with the image files of its colour and bump textures (folders stripped; null
// when none). A later description of the same surface is compared with this record.
void rememberSurfaceDescription(const Surface* s, const char* objectName, const char* colourImage,
                                const char* bumpImage);

// Drops the record of a surface that is being freed.
void forgetSurfaceDescription(const Surface* s);

// Compares a later object's description of a surface (read into other, images as above) with
// the recorded first one and warns, naming the surface, both objects and the settings that
// differ, when they differ. The engine keeps the first.
void compareSurfaceDescription(const char* module, const Surface* kept, const char* surfaceName, const Surface& other,
                               const char* objectName, const char* colourImage, const char* bumpImage);

// The file name of an image path (after the last "/", ":" or "\"), as the texture table keys
// it; null for null.
const char* imageFileName(const char* path);
