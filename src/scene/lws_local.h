// The LightWave scene reader's own records: the text parsed into items, references and
// animation tracks as the file states them (first stage), before they become engine records
// (second stage). Key times are converted to frames when the file has been read.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// A double as the engine's float; a value beyond single precision becomes an infinity
// (which the reader then refuses) rather than an out-of-range conversion.
inline float toFloat(double v) {
  if (std::fabs(v) <= FLT_MAX || std::isnan(v)) return static_cast<float>(v);
  return v > 0 ? HUGE_VALF : -HUGE_VALF;
}

// One key of a per-channel envelope (versions 2 to 5), time in frames once read.
struct LwsKey {
  double value = 0, time = 0;
  int shape = 0;  // span from the previous key: 0 TCB, 1 Hermite, 2 1-D Bezier, 3 linear, 4 stepped, 5 2-D Bezier
  double p[6] = {0, 0, 0, 0, 0, 0};  // TCB: tension, continuity, bias, in, out; 2-D Bezier: handles (dt, dv) in, out
  int line = 0;                      // the key's line in the file
};

// Behaviours outside the keys: 0 reset, 1 constant, 2 repeat, 3 oscillate, 4 offset repeat, 5 linear.
struct LwsEnvelope {
  std::vector<LwsKey> keys;
  int pre = 1, post = 1;
};

// One key of a version-1 record: nine values (angles in degrees), frame and spline data.
struct LwsOldKey {
  double values[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
  double frame = 0;
  int linear = 0;
  double tension = 0, continuity = 0, bias = 0;
};

// A motion (nine channels) or a scalar (one channel), in either generation.
struct LwsTrack {
  int line = 0;  // line that declared it, 0 when the file gave none
  bool oldForm = false;
  std::vector<LwsOldKey> oldKeys;  // version 1
  int endBehaviour = 1;            // version 1: 0 reset, 1 stop, 2 repeat
  LwsEnvelope channel[9];          // versions 2 to 5
  bool hasChannel[9] = {};
};

// A reference to another item as the file writes it.
enum class LwsRefForm { None, Ordinal1, Ordinal0, Typed, Baked };
struct LwsRef {
  LwsRefForm form = LwsRefForm::None;
  uint32_t value = 0;
  int line = 0;
};

enum LwsItemType { LWS_OBJECT = 1, LWS_LIGHT = 2, LWS_CAMERA = 3, LWS_BONE = 4 };

// The engine's own section of an item or of the scene ("Plugin <Class> <n> LumivoraEngine" ...
// "EndPlugin"): options LightWave has no keyword for. A field the section leaves out keeps
// the engine's default; `given` says the section was there.
constexpr const char* LWS_ENGINE_SECTION = "LumivoraEngine";
struct LwsEngineOptions {
  bool given = false;
  int line = 0;
  std::vector<std::string> layout;  // "NgsLayout": subchunk identifiers in their NGS order
  bool hasLayout = false;
  // Objects.
  bool hasRipple = false;
  double rippleAxis[3] = {0, 0, 0}, rippleCentre[3] = {0, 0, 0}, rippleSpeed = 0, rippleWavelength = 0;
  int rippleMode = 0;
  LwsTrack rippleAmplitude;  // "RippleAmplitude" (a number or an envelope)
  int radialRipple = 0, heightField = 0, dissolveDrawing = 0;
  int morphChain = -1;  // "MorphChain": the morph option byte; -1 not given
  // Lights.
  int lightFlags = 0;  // bit 0 option A, bit 1 no lookup table, bit 2 option B
  bool hasParticles = false;
  double particleLifetime = 0;
  int particleDrift = -1;  // object index (0-based), -1 none
  int particleLine = 0;
  // Bones.
  int parentBone = -2;  // "ParentBone": bone index (0-based), -1 none, -2 not given
  int parentBoneLine = 0;
  // Scene.
  int headerCameras = -1;  // "NgsCameras": the camera count of the NGS header; -1 not given
};

struct LwsObject {
  int line = 0;
  bool isNull = false;
  std::string path;  // as written (nulls: the name)
  int layer = 1;
  bool hasId = false;
  uint32_t id = 0;
  LwsTrack motion;
  LwsRef parent, target, morphTarget;
  double pivot[3] = {0, 0, 0};
  LwsTrack dissolve;
  bool hasDissolve = false;
  LwsTrack morph;
  bool hasMorph = false;
  int morphOption = 0;
  int shadowOptions = 0;
  int boneFalloff = 0;
  bool active = true;          // "ItemActive 0": LightWave neither draws nor shadows it
  bool unseenByCamera = false;  // "UnseenByCamera 1"
  LwsEngineOptions engine;
};

struct LwsLight {
  int line = 0;
  bool hasId = false;
  uint32_t id = 0;
  LwsTrack motion;
  LwsRef parent, target;
  int type = 1;
  double colour[3] = {1, 1, 1};  // 0..1
  int colourLine = 0;
  LwsTrack intensity;
  LwsTrack cone;
  double edge = 5;  // degrees
  double falloff = 0;  // version 1: fraction lost per metre
  int falloffType = 0;
  double range = 0;
  int falloffLine = 0;  // of "Falloff" or "LightRange"
  bool flare = false;
  double flareIntensity = 0.5;
  int flareOptions = 0;
  double ringColour[3] = {0, 0, 0};  // 0..1
  double ringSize = 0;
  int shadowType = 1;  // "ShadowType" / "ShadowCasting": 0 none, 1 ray-traced (LightWave's default), 2 shadow map
  LwsEngineOptions engine;
};

struct LwsCamera {
  int line = 0;
  bool hasId = false;
  uint32_t id = 0;
  LwsTrack motion;
  LwsRef parent, target;
  LwsTrack zoom;
  LwsEngineOptions engine;
};

struct LwsBone {
  int line = 0;
  bool hasId = false;
  uint32_t id = 0;
  int object = 0;  // owner: position in the object list
  LwsTrack motion;
  LwsRef parent;
  double restPosition[3] = {0, 0, 0};
  double restDirection[3] = {0, 0, 0};  // degrees
  double restLength = 1, strength = 1;
  int scaleStrength = 0;
  LwsEngineOptions engine;
};

struct LwsDocument {
  int version = 0;
  int firstFrame = 1, lastFrame = 60;
  int firstFrameLine = 0, lastFrameLine = 0;
  double framesPerSecond = 30;
  double ambientColour[3] = {1, 1, 1};  // 0..1
  int ambientColourLine = 0;
  LwsTrack ambientIntensity;
  bool lensFlares = true;  // "EnableLensFlares 0" turns every flare off
  bool shadowMaps = true;  // "EnableShadowMaps 0" turns shadow-map shadows off
  LwsEngineOptions engine;  // the scene's own section
  std::vector<LwsObject> objects;
  std::vector<LwsLight> lights;
  std::vector<LwsCamera> cameras;
  std::vector<LwsBone> bones;
  // The first error: its line (0 for the file as a whole) and reason.
  int errorLine = 0;
  std::string error;
  // The kinds of things skipped, each noted once.
  std::vector<std::string> skipped;
};

// Parses the text of a scene into doc. Returns true, or false with doc.error set.
bool parseLws(const char* text, int32_t length, LwsDocument& doc);

// LightWave's value of an envelope at a time in frames.
double lwsEvaluate(const LwsEnvelope& envelope, double frame);
// The tangents LightWave gives key i for the span after it and the span before it (in value
// per span; 0 where the key has no such span).
double lwsOutgoing(const LwsEnvelope& envelope, size_t key);
double lwsIncoming(const LwsEnvelope& envelope, size_t key);

struct KeyList;

// How a track became engine keys.
enum class LwsKeying { Copied, Sampled };

// Turns a track into an engine key list of channels (9 or 1) values. defaults fill the
// channels the file left out; angles converts channels 3 to 5 from radians to degrees
// (versions 3 to 5). Keys the engine's spline reproduces (version 1 always, later versions
// when verified at every whole and half frame of [firstFrame, lastFrame]) are copied;
// otherwise the track is sampled per frame within LWS_SAMPLE_TOLERANCE. interpolateShort is
// the engine evaluation the list is meant for (0: keys one frame apart are held, so sampled
// keys stay two frames apart, end on LightWave's key frames where they can and take the
// engine's spline where it is closer than a line: exact on the keys, near between them).
LwsKeying lwsTrackToKeys(const LwsTrack& track, int firstFrame, int lastFrame, int channels, int interpolateShort,
                         const double* defaults, bool angles, KeyList& out);

// The value of each channel of a track at a frame as LightWave gives it, in engine units.
void lwsTrackValues(const LwsTrack& track, int channels, const double* defaults, bool angles, double frame, double* out);
