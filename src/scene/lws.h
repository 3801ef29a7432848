// LightWave scenes (LWSC 1 to 5) read into the same Scene records as an NGS image fills:
// objects, nulls, lights, cameras and bones with their parents, targets, motions, envelopes
// and options. Version-1 motions and envelopes that the engine's splines follow exactly are
// copied key by key; others are sampled at every frame of the scene's range (see
// LWS_SAMPLE_TOLERANCE).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scene/scene.h"

class paqbinfile;

// Sampled channels reproduce LightWave's value at every frame of the scene's range within
// this fraction of the channel's range over those frames (at least 1 unit of range). The
// camera's lists, whose keys must stay two frames apart, are exact on their keys only.
constexpr double LWS_SAMPLE_TOLERANCE = 1e-4;

// Fills scene from the text of a scene file; sceneName is the scene's own member name (an
// object may not name it). Object files are read from archive and shared through meta.
// Returns 1, or 0 after logging a message; message receives "LoadLWS: line N: reason"
// (line 0 for the file as a whole). The records allocated so far stay with the scene.
int loadLWS(paqbinfile* archive, const uint8_t* text, int32_t length, Scene* scene, MetaSlot* meta,
            const char* sceneName, char* message, int messageSize);

// What an NGS image holds beyond the records: the object file names and, per record, the
// subchunk order the scene's engine section gives ("NgsLayout"; given false when it has none).
struct LwsLayout {
  bool given = false;
  std::vector<std::string> ids;
};
struct LwsNgsInfo {
  int headerCameras = -1;                // the engine section's "NgsCameras", -1 when not given
  std::vector<std::string> objectFiles;  // base names; empty for null objects
  std::vector<LwsLayout> objects, lights, bones;
  LwsLayout camera;  // of the first camera
};

// The records of a scene for conversion to an NGS image: as loadLWS fills them, but without
// reading object files (meshes stay null), preparing objects or filling key lists the file
// left out (they stay empty). Refuses what an NGS image cannot hold: frames outside 0..65535,
// indices beyond its fields. Returns 1, or 0 with message "LoadLWS: line N: reason".
int convertLWS(const uint8_t* text, int32_t length, Scene* scene, LwsNgsInfo& info, char* message, int messageSize);
