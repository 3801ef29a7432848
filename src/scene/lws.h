// LightWave scenes (LWSC 1 to 5) read into the same Scene records as an NGS image fills:
// objects, nulls, lights, cameras and bones with their parents, targets, motions, envelopes
// and options. Version-1 motions and envelopes that the engine's splines follow exactly are
// copied key by key; others are sampled at every frame of the scene's range (see
// LWS_SAMPLE_TOLERANCE).
#pragma once
#include <cstdint>

#include "scene/scene.h"

class paqbinfile;

// Sampled channels reproduce LightWave's value at every frame of the scene's range within
// this fraction of the channel's range over those frames (at least 1 unit of range).
constexpr double LWS_SAMPLE_TOLERANCE = 1e-4;

// Fills scene from the text of a scene file; sceneName is the scene's own member name (an
// object may not name it). Object files are read from archive and shared through meta.
// Returns 1, or 0 after logging a message; message receives "LoadLWS: line N: reason"
// (line 0 for the file as a whole). The records allocated so far stay with the scene.
int loadLWS(paqbinfile* archive, const uint8_t* text, int32_t length, Scene* scene, MetaSlot* meta,
            const char* sceneName, char* message, int messageSize);
