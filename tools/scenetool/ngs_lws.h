// LightWave scenes from NGS images and back. A scene is written as LWSC 1: its per-key motion
// records are the engine's keys (frame, linear flag, tension, continuity, bias, nine values in
// degrees), so they carry every key unchanged. What LightWave has no keyword for goes into
// the engine's own plug-in sections ("Plugin MasterHandler 1 LumivoraEngine" for the scene,
// "Plugin ItemMotionHandler 1 LumivoraEngine" in an item), which the reader takes back.
// Floats are written with nine significant digits (%.9g) and read back to the same bits.
#pragma once
#include <string>

#include "scenetool/ngs_document.h"

// The records as scene text; false with error set when a value cannot be written (a key list
// without keys, key frames not increasing, a frame rate or range the reader refuses, a light
// type above 2, bones bound to no object, a number that is not finite). Flag bits the engine
// does not read (object option flags other than 0x08, 0x10, 0x20; light flags above bit 2)
// are dropped.
bool writeLwsScene(const NgsDocument& doc, std::string& text, std::string& error);

// NGS image -> scene text.
bool ngsToLws(const Bytes& image, std::string& text, std::string& error);
// Scene text -> NGS image: the text read as the engine reads it (without object files),
// tracks that the engine's splines do not follow sampled into keys, then written as an
// image. Frames outside 0..65535 are refused with the line that holds them.
bool lwsToNgs(const std::string& text, Bytes& image, std::string& error);
