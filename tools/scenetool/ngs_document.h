// An NGS scene image as records that keep everything the image says, including the order of
// each record's subchunks: read from an image (every read bounded, a message on bad input),
// made from a scene's loaded records, and written back. Records are written in the order
// objects, bones, lights, camera, options; each record's subchunks in its `order`.
#pragma once
#include <string>
#include <vector>

#include "writers/scene_writer.h"

struct Scene;
struct LwsNgsInfo;

struct NgsObjectRecord {
  std::vector<std::string> order;  // the subchunks present, in image order
  std::string file;                // "FILE": object file name
  float displaceA[3] = {0, 0, 0}, displaceCentre[3] = {0, 0, 0}, displaceB[2] = {0, 0};  // "DISM"
  int displaceAxis = 0;  // ripple mode
  NgsKeys displaceAmplitude;
  NgsKeys dissolve;                 // "DISO"
  float pivot[3] = {0, 0, 0};       // "PIVO"
  int boneCount = 0, boneFalloff = 0;  // "OBOP"
  NgsKeys morph;                    // "MORP"
  int morphTarget = 0, morphOption = 0;
  NgsKeys motion;                   // "KEYS"
  int parent = -1;                  // "PRNT"
  int optionBits = 0, flags = 0;    // "OOPT"
};

struct NgsCameraRecord {
  std::vector<std::string> order;
  int parent = -1, target = -1;  // "PRTG"
  NgsKeys motion;                // "KEYS"
  NgsKeys zoom;                  // "CFOV"
};

struct NgsLightRecord {
  std::vector<std::string> order;
  int parent = -1, target = -1;  // "PRTG"
  float falloffRange = 0;        // "LFAL"
  float edgeAngle = 0;           // "ANGL"
  NgsKeys cone;
  NgsKeys motion;                // "KEYS"
  int flareFlags = 0;            // "FOPT"
  float flareIntensity = 0, ringSize = 0;
  int ringColour[3] = {0, 0, 0};
  int type = 0, flags = 0;       // "LOPT"
  float colour[3] = {0, 0, 0};
  NgsKeys intensity;
  float particleLifetime = 0;    // "PART"
  int particleDrift = 0xFFFF;
};

struct NgsBoneRecord {
  std::vector<std::string> order;
  NgsKeys motion;   // "KEYS"
  int parent = -1;  // "PRNT"
  float restPosition[3] = {0, 0, 0}, restRotation[3] = {0, 0, 0};  // "BOPT"
  float restLength = 1, strength = 1;
  int scaleFlag = 0;
};

struct NgsDocument {
  int objectCount = 0, boneCount = 0, lightCount = 0, cameraCount = 0;  // the header as written
  // One record per header count (records the image gave no chunk have an empty order).
  std::vector<NgsObjectRecord> objects;
  std::vector<NgsBoneRecord> bones;
  std::vector<NgsLightRecord> lights;
  bool hasCamera = false;  // a "CAM " chunk (every one fills the first camera)
  NgsCameraRecord camera;
  bool hasOptions = false;  // "OPTI"
  int firstFrame = 0, lastFrame = 0;
  float framesPerSecond = 0;
  float ambient[3] = {0, 0, 0};
};

// Reads an image; false with error set ("NGS: ..." naming the record and the reason).
bool readNgsDocument(const Bytes& image, NgsDocument& doc, std::string& error);
Bytes writeNgsDocument(const NgsDocument& doc);
// The records of a scene read by convertLWS: a record's subchunks follow its layout, then
// come those its values need that the layout does not list (a record without a layout gets
// the always-written subchunks too: FILE or NULL, KEYS, LOPT, CFOV, BOPT). Key flags carry
// every value group and the TCB values where they change from the key before.
bool ngsDocumentFromScene(const Scene& scene, const LwsNgsInfo& info, NgsDocument& doc, std::string& error);
