// The pictures a LightWave object file names, the same file with those names changed, and what
// its surfaces set that the engine does not draw. An
// LWOB object names its pictures in the "TIMG" subchunks of its "SURF" chunks ("(none)" names
// no picture); an LWO2 object in the "STIL" subchunks of its "CLIP" chunks. Renaming rewrites
// only those subchunks and the sizes that hold them (subchunk, chunk and FORM), so every other
// byte of the file stays as it was; a name renamed to itself leaves the file byte for byte.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ObjectPicture {
  std::string name;   // the picture's path as the object holds it
  std::string owner;  // the surface (LWOB) or clip (LWO2) that names it: "surface \"Hull\"", "clip 1"
};

// Every picture the object in bytes names, in file order. False with error set when the bytes
// are not an LWOB or LWO2 object or a chunk or subchunk runs past what holds it.
bool listObjectPictures(const std::vector<uint8_t>& bytes, std::vector<ObjectPicture>& pictures, std::string& error);

// The new name of a picture the object names (return picture.name to keep it).
using PictureRenamer = std::function<std::string(const ObjectPicture& picture)>;

// out = bytes with every picture name replaced by what rename returns for it. False with error
// set on the faults listObjectPictures refuses, and on a new name that is empty, holds a
// zero byte or does not fit its subchunk's 16-bit length, or a file that would outgrow the
// FORM's 32-bit size.
bool renameObjectPictures(const std::vector<uint8_t>& bytes, const PictureRenamer& rename, std::vector<uint8_t>& out,
                          std::string& error);

// A surface an object describes (a "SURF" chunk): its name, its settings as the file holds them
// (the chunk after the name; two objects that describe a surface alike hold the same bytes),
// and, once each, what it sets that the engine's readers skip or leave undrawn, such as
// "transparency (TRAN)" or "picture on the reflection channel (BLOK IMAP)".
struct ObjectSurface {
  std::string name;
  std::vector<uint8_t> settings;
  std::vector<std::string> undrawn;
};

// Every "SURF" chunk of the object in bytes, in file order; false with error set as
// listObjectPictures.
bool listObjectSurfaces(const std::vector<uint8_t>& bytes, std::vector<ObjectSurface>& surfaces, std::string& error);
