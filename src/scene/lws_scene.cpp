// Second stage of the LightWave scene reader: the parsed items become the scene's records.
// References are resolved once every item is known (parents may be declared after their
// children), object files are checked before any is loaded, and the tracks become key lists.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/log.h"
#include "core/paq.h"
#include "scene/lws.h"
#include "scene/lws_local.h"
#include "scene/ngs.h"
#include "scene/ngs_layout.h"
#include "scene/object.h"
#include "scene/resources.h"

namespace {

constexpr double MOTION_DEFAULTS[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};

struct Build {
  Build(const LwsDocument& d, Scene* s, bool onlyRecords) : doc(d), scene(s), recordsOnly(onlyRecords) {}
  const LwsDocument& doc;
  Scene* scene;
  int errorLine = 0;
  std::string error;
  bool recordsOnly = false;  // no object files are read (conversion to an NGS image)
  std::vector<std::pair<const KeyList*, int>> lists;  // every key list made, with its line
  // Look-ups of references, made once: each type's baked ids (the first item that carries
  // one; empty when no item of the type has an id), and each object's bones in order.
  std::unordered_map<uint32_t, int> ids[5];
  bool hasIds[5] = {};
  bool objectTargetNoted = false;
  std::vector<std::vector<int>> bonesOf;

  bool fail(int line, const std::string& reason) {
    if (error.empty()) {
      errorLine = line;
      error = reason;
    }
    return false;
  }
};

// Text after the last '/', '\' or ':'.
std::string baseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

template <class T>
void indexIds(Build& b, int type, const std::vector<T>& items) {
  for (size_t i = 0; i < items.size(); i++)
    if (items[i].hasId) {
      b.hasIds[type] = true;
      b.ids[type].emplace(items[i].id, static_cast<int>(i));
    }
}

void indexItems(Build& b) {
  const LwsDocument& doc = b.doc;
  indexIds(b, LWS_OBJECT, doc.objects);
  indexIds(b, LWS_LIGHT, doc.lights);
  indexIds(b, LWS_CAMERA, doc.cameras);
  indexIds(b, LWS_BONE, doc.bones);
  b.bonesOf.assign(doc.objects.size(), {});
  for (size_t i = 0; i < doc.bones.size(); i++) b.bonesOf[static_cast<size_t>(doc.bones[i].object)].push_back(static_cast<int>(i));
}

int findById(const Build& b, int type, uint32_t id) {
  auto found = b.ids[type].find(id);
  return found == b.ids[type].end() ? -1 : found->second;
}

// The bone numbered `number` among the bones of object `object`, or -1.
int boneOf(const Build& b, int object, int number) {
  if (object < 0 || static_cast<size_t>(object) >= b.bonesOf.size()) return -1;
  const std::vector<int>& bones = b.bonesOf[static_cast<size_t>(object)];
  return number >= 0 && static_cast<size_t>(number) < bones.size() ? bones[static_cast<size_t>(number)] : -1;
}

// Resolves a reference to (type, index); index -1 for none. false after an error.
bool resolve(Build& b, const LwsRef& ref, int& type, int& index) {
  const LwsDocument& doc = b.doc;
  type = LWS_OBJECT;
  index = -1;
  if (ref.form == LwsRefForm::None) return true;
  long long ordinal = -1;
  if (ref.form == LwsRefForm::Ordinal1 || ref.form == LwsRefForm::Ordinal0) {
    ordinal = static_cast<long long>(ref.value) - (ref.form == LwsRefForm::Ordinal1 ? 1 : 0);
    if (ordinal < 0 || ordinal >= static_cast<long long>(doc.objects.size()))
      return b.fail(ref.line, "object number " + std::to_string(ref.value) + " names no object");
    index = static_cast<int>(ordinal);
    return true;
  }
  type = static_cast<int>(ref.value >> 28);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", ref.value);
  bool baked = ref.form == LwsRefForm::Baked;
  size_t counts[5] = {0, doc.objects.size(), doc.lights.size(), doc.cameras.size(), doc.bones.size()};
  if (type < LWS_OBJECT || type > LWS_BONE) return b.fail(ref.line, std::string("item id ") + hex + " has an unknown type");
  if (baked && b.hasIds[type]) index = findById(b, type, ref.value);
  else if (type == LWS_BONE) index = boneOf(b, static_cast<int>(ref.value & 0xFFFF), static_cast<int>(ref.value >> 16 & 0xFFF));
  else if ((ref.value & 0x0FFFFFFF) < counts[type]) index = static_cast<int>(ref.value & 0x0FFFFFFF);
  if (index < 0) return b.fail(ref.line, std::string("item id ") + hex + " names no item");
  return true;
}

// A parent or target that must be an object (others are noted once and left out).
bool objectRef(Build& b, const LwsRef& ref, SceneObject*& out, bool& noted) {
  int type, index;
  if (!resolve(b, ref, type, index)) return false;
  out = nullptr;
  if (index < 0) return true;
  if (type != LWS_OBJECT) {
    if (!noted) logLine("loadLWS: Note - parents and targets that are not objects are left out");
    noted = true;
    return true;
  }
  out = &b.scene->objects[index];
  return true;
}

// Every object file exists and is not the scene itself, before anything is loaded.
bool checkObjectFiles(Build& b, paqbinfile* archive, const char* sceneName) {
  std::string self = baseName(sceneName ? sceneName : "");
  for (const LwsObject& o : b.doc.objects) {
    if (o.isNull) continue;
    std::string name = baseName(o.path);
    if (name.empty()) return b.fail(o.line, "object path \"" + o.path + "\" names no file");
    if (sameName(name, self)) return b.fail(o.line, "object \"" + o.path + "\" names the scene itself");
    if (name.size() >= MESH_NAME_SIZE) return b.fail(o.line, "object file name \"" + name + "\" is too long");
    if (!archive->memberExists(name.c_str())) return b.fail(o.line, "object file \"" + name + "\" not found");
  }
  return true;
}

// The first item (in array order) whose parent links never end, or -1.
template <class T>
int firstLoop(const T* items, int count) {
  return firstParentLoop(count, [&](int i) { return items[i].parent ? static_cast<int>(items[i].parent - items) : -1; });
}

// Object parents must not form a loop: the matrix update follows them.
bool checkLoops(Build& b) {
  Scene* s = b.scene;
  int i = firstLoop(s->objects, s->objectCount);
  if (i >= 0) return b.fail(b.doc.objects[static_cast<size_t>(i)].parent.line, "parent links form a loop");
  i = firstLoop(s->bones, s->boneCount);
  if (i >= 0) {
    const LwsBone& bone = b.doc.bones[static_cast<size_t>(i)];  // its parent from ParentItem or ParentBone
    return b.fail(bone.engine.parentBone != -2 ? bone.engine.parentBoneLine : bone.parent.line, "bone parent links form a loop");
  }
  return true;
}

// A scalar track (first channel) as an envelope; fallback when the file gave none.
// interpolateShort is the evaluation the envelope is meant for.
void envelopeOf(Build& b, const LwsTrack& track, double fallback, Envelope& out, int interpolateShort = 1) {
  double defaults[1] = {fallback};
  LwsTrack use = track;
  if (!use.oldForm && !use.hasChannel[0]) {
    use.hasChannel[0] = true;
    use.channel[0].keys.assign(1, LwsKey());
    use.channel[0].keys[0].value = fallback;
  }
  lwsTrackToKeys(use, b.doc.firstFrame, b.doc.lastFrame, 1, interpolateShort, defaults, false, out);
  b.lists.emplace_back(&out, track.line);
}

void motionOf(Build& b, const LwsTrack& track, int interpolateShort, KeyList& out) {
  lwsTrackToKeys(track, b.doc.firstFrame, b.doc.lastFrame, 9, interpolateShort, MOTION_DEFAULTS, b.doc.version >= 3,
                 out);
  b.lists.emplace_back(&out, track.line);
}

// The options of an object's engine section.
bool objectOptions(Build& b, const LwsObject& d, SceneObject& o) {
  const LwsEngineOptions& e = d.engine;
  if (e.rippleAmplitude.line && !e.hasRipple) return b.fail(e.rippleAmplitude.line, "RippleAmplitude without Ripple");
  if (e.hasRipple) {
    for (int c = 0; c < 3; c++) {
      o.displaceA[c] = static_cast<float>(e.rippleAxis[c]);
      o.displaceCentre[c] = static_cast<float>(e.rippleCentre[c]);
    }
    o.displaceB[0] = static_cast<float>(e.rippleSpeed);
    o.displaceB[1] = static_cast<float>(e.rippleWavelength);
    o.displaceAxis = e.rippleMode;
    envelopeOf(b, e.rippleAmplitude, 0, o.displaceEnvelope);
  }
  o.radialDisplace = e.radialRipple;
  o.heightField = e.heightField;
  o.optionC = e.dissolveDrawing;
  if (e.morphChain >= 0) o.morphOption = e.morphChain;
  return true;
}

// Objects cast shadows only into the projector map of a spot light: when no spot light of
// the scene casts shadows (shadow type 0, or shadow maps with "EnableShadowMaps 0"), no
// object casts. Scenes without spot lights keep their bits (no projector uses them).
bool spotsCastShadows(const LwsDocument& doc) {
  bool anySpot = false;
  for (const LwsLight& l : doc.lights) {
    if (l.type != 2) continue;
    anySpot = true;
    if (l.shadowType == 1 || (l.shadowType == 2 && doc.shadowMaps)) return true;
  }
  return !anySpot;
}

bool buildObjects(Build& b, paqbinfile* archive, MetaSlot* meta, bool& noted) {
  const LwsDocument& doc = b.doc;
  Scene* s = b.scene;
  int boneCursor = 0;
  for (size_t i = 0; i < doc.objects.size(); i++) {
    const LwsObject& d = doc.objects[i];
    SceneObject& o = s->objects[i];
    if (!d.isNull) {
      std::string name = baseName(d.path);
      o.isNull = 0;
      if (!b.recordsOnly && !loadObjectFile(archive, name.c_str(), &o, s, meta))
        return b.fail(d.line, "could not load object file \"" + name + "\"");
    }
    motionOf(b, d.motion, 1, o.motion);
    for (int c = 0; c < 3; c++) o.pivot[c] = static_cast<float>(d.pivot[c]);
    SceneObject* target = nullptr;
    if (!objectRef(b, d.parent, o.parent, noted) || !objectRef(b, d.target, target, noted)) return false;
    if (d.target.form != LwsRefForm::None && !b.objectTargetNoted) {
      logLine("loadLWS: Note - targets of objects are left out (the engine turns only cameras and lights to a target)");
      b.objectTargetNoted = true;
    }
    if (o.parent == &o) return b.fail(d.parent.line, "an object is its own parent");
    if (d.hasDissolve) {
      o.hasDissolve = 1;
      envelopeOf(b, d.dissolve, 0, o.dissolve);
    }
    if (d.hasMorph && d.morphTarget.form != LwsRefForm::None) {
      int type, index;
      LwsRef ref = d.morphTarget;
      if (doc.version >= 3 && doc.version < 5) {  // relative to the object itself
        ref.form = LwsRefForm::Ordinal0;
        ref.value = static_cast<uint32_t>(i) + ref.value;
      }
      if (!resolve(b, ref, type, index)) return false;
      if (index >= 0 && type == LWS_OBJECT) {
        o.morphActive = 1;
        o.morphTarget = index;
        o.morphOption = d.morphOption;
        envelopeOf(b, d.morph, 0, o.morphEnvelope);
      }
    }
    // An inactive object, or one the camera does not see, is fully dissolved: the engine
    // neither draws it nor cuts its shadow, yet it keeps its place as a parent.
    if (!d.active || d.unseenByCamera) {
      o.hasDissolve = 1;
      envelopeOf(b, LwsTrack(), 1.0, o.dissolve);
    }
    o.optionBits = d.shadowOptions;
    if (!spotsCastShadows(doc)) o.optionBits &= ~ngs::kShadowCast;
    o.boneFalloff = d.boneFalloff;
    if (!objectOptions(b, d, o)) return false;
    int bones = 0;
    for (const LwsBone& bone : doc.bones)
      if (bone.object == static_cast<int>(i)) bones++;
    o.boneCount = bones;
    o.bones = bones ? &s->bones[boneCursor] : nullptr;
    boneCursor += bones;
  }
  return true;
}

bool buildLights(Build& b, bool& noted) {
  const LwsDocument& doc = b.doc;
  Scene* s = b.scene;
  bool typeNoted = false;
  for (size_t i = 0; i < doc.lights.size(); i++) {
    const LwsLight& d = doc.lights[i];
    Light& l = s->lights[i];
    motionOf(b, d.motion, 1, l.motion);
    if (!objectRef(b, d.parent, l.parent, noted) || !objectRef(b, d.target, l.target, noted)) return false;
    l.type = d.type <= 2 ? d.type : 1;
    if (d.type > 2 && !typeNoted) {
      logLine("loadLWS: Note - linear and area lights are drawn as point lights");
      typeNoted = true;
    }
    for (int c = 0; c < 3; c++) l.colour[c] = toFloat(d.colour[c] * 255.0);
    envelopeOf(b, d.intensity, 1.0, l.intensity);
    envelopeOf(b, d.cone, 30.0, l.coneAngle);
    l.edgeAngle = static_cast<float>(d.edge);
    if (doc.version < 3 && d.falloff > 0) {
      l.hasFalloff = 1;
      l.falloffRange = toFloat(1.0 / d.falloff);
    } else if (doc.version >= 3 && d.falloffType > 0 && d.range > 0) {
      l.hasFalloff = 1;
      l.falloffRange = static_cast<float>(d.range);
    }
    if (d.flare && doc.lensFlares) {
      l.hasFlare = 1;
      l.flareFlags = d.flareOptions;
      l.flareIntensity = static_cast<float>(d.flareIntensity);
      l.ringSize = static_cast<float>(d.ringSize);
      for (int c = 0; c < 3; c++) l.ringColour[c] = channelValue(d.ringColour[c] * 255.0 + 0.5);
    }
    const LwsEngineOptions& e = d.engine;
    l.lightOptionA = (e.lightFlags & ngs::kLightOptionA) != 0;
    l.noLookupTable = (e.lightFlags & ngs::kLightNoLookupTable) != 0;
    l.lightOptionB = (e.lightFlags & ngs::kLightOptionB) != 0;
    if (e.hasParticles) {
      if (e.particleDrift >= s->objectCount)
        return b.fail(e.particleLine, "the particles' drift object is not an object of the scene");
      attachParticles(&l, static_cast<float>(e.particleLifetime),
                      e.particleDrift >= 0 ? &s->objects[e.particleDrift] : nullptr);
    }
  }
  return true;
}

bool buildCamerasAndBones(Build& b, bool& noted) {
  const LwsDocument& doc = b.doc;
  Scene* s = b.scene;
  for (size_t i = 0; i < doc.cameras.size(); i++) {
    const LwsCamera& d = doc.cameras[i];
    Camera& c = s->cameras[i];
    motionOf(b, d.motion, 0, c.motion);
    envelopeOf(b, d.zoom, 3.2, c.zoom, 0);  // the camera holds zoom keys one frame apart
    if (!objectRef(b, d.parent, c.parent, noted) || !objectRef(b, d.target, c.target, noted)) return false;
  }
  if (doc.cameras.empty()) {  // the camera every scene has: at rest, zoom 3.2
    motionOf(b, LwsTrack(), 0, s->cameras[0].motion);
    envelopeOf(b, LwsTrack(), 3.2, s->cameras[0].zoom);
  }
  for (size_t i = 0; i < doc.bones.size(); i++) {
    const LwsBone& d = doc.bones[i];
    Bone& bone = s->bones[i];
    motionOf(b, d.motion, 1, bone.motion);
    int type, index;
    if (!resolve(b, d.parent, type, index)) return false;
    if (index >= 0 && type == LWS_BONE) {
      if (index == static_cast<int>(i)) return b.fail(d.parent.line, "a bone is its own parent");
      bone.parent = &s->bones[index];
    }
    for (int c = 0; c < 3; c++) {
      bone.restPosition[c] = static_cast<float>(d.restPosition[c]);
      bone.restRotation[c] = static_cast<float>(d.restDirection[c]);
    }
    bone.restLength = static_cast<float>(d.restLength);
    bone.strength = static_cast<float>(d.strength);
    bone.scaleStrength = d.scaleStrength;
    if (d.engine.parentBone != -2) {
      int p = d.engine.parentBone;
      if (p >= s->boneCount) return b.fail(d.engine.parentBoneLine, "ParentBone names no bone of the scene");
      if (p == static_cast<int>(i)) return b.fail(d.engine.parentBoneLine, "a bone is its own parent");
      bone.parent = p >= 0 ? &s->bones[p] : nullptr;
    }
  }
  return true;
}

// Where a reader's failure goes: the caller's message buffer (a local one when it has none),
// emptied at the start, and the log. Calling it reports "LoadLWS: line N: reason" and gives 0.
struct FailureReport {
  char local[256];
  char* message;
  int size;
  FailureReport(char* callerMessage, int callerSize)
      : message(callerMessage && callerSize > 0 ? callerMessage : local),
        size(callerMessage && callerSize > 0 ? callerSize : int(sizeof local)) {
    message[0] = 0;
  }
  int operator()(int line, const std::string& reason) {
    std::snprintf(message, static_cast<size_t>(size), "LoadLWS: line %d: %s", line, reason.c_str());
    logLine(message);
    return 0;
  }
};

constexpr int NGS_LARGEST_FRAME = 65535;
constexpr int NGS_LARGEST_COUNT = 65535;

// Frames an NGS image can store (unsigned 16-bit): the range and every key.
bool checkStorable(Build& b) {
  const LwsDocument& doc = b.doc;
  auto outside = [](long long f) { return f < 0 || f > NGS_LARGEST_FRAME; };
  if (outside(doc.firstFrame))
    return b.fail(doc.firstFrameLine, "FirstFrame " + std::to_string(doc.firstFrame) +
                                          " cannot be stored in an NGS image (frames 0 to 65535)");
  if (outside(doc.lastFrame))
    return b.fail(doc.lastFrameLine, "LastFrame " + std::to_string(doc.lastFrame) +
                                         " cannot be stored in an NGS image (frames 0 to 65535)");
  for (const auto& [list, line] : b.lists)
    for (int k = 0; list->keys && k < list->count; k++)
      if (outside(list->keys[k].frame))
        return b.fail(line, "a key at frame " + std::to_string(list->keys[k].frame) +
                                " cannot be stored in an NGS image (frames 0 to 65535)");
  for (const auto& [list, line] : b.lists)
    for (int k = 1; list->keys && k < list->count; k++)
      if (list->keys[k].frame <= list->keys[k - 1].frame)
        return b.fail(line, "key frames not increasing after rounding to whole frames");
  for (const auto& [list, line] : b.lists)
    if (list->count > NGS_LARGEST_COUNT)
      return b.fail(line, std::to_string(list->count) + " keys in one list: an NGS image holds at most 65535");
  // Counts are unsigned 16-bit: the item past the last one an image can count is refused.
  constexpr size_t most = NGS_LARGEST_COUNT;
  if (doc.objects.size() > most) return b.fail(doc.objects[most].line, "more objects than an NGS image can count (65535)");
  if (doc.lights.size() > most) return b.fail(doc.lights[most].line, "more lights than an NGS image can count (65535)");
  if (doc.bones.size() > most) return b.fail(doc.bones[most].line, "more bones than an NGS image can count (65535)");
  for (const LwsObject& o : doc.objects)  // a name and its terminating zero within a 16-bit length
    if (!o.isNull && baseName(o.path).size() >= NGS_LARGEST_COUNT)
      return b.fail(o.line, "an object file name of " + std::to_string(baseName(o.path).size()) +
                                " characters is longer than an NGS image can hold (65534)");
  Scene* s = b.scene;
  for (int i = 0; i < s->objectCount; i++)
    if (s->objects[i].parent && s->objects[i].parent->index > 32767)
      return b.fail(doc.objects[i].parent.line, "parent beyond the 32768 objects an NGS image can name");
  return true;
}

// Every number the records hold is a finite float: a value the file gives in range can still
// overflow on its way (degrees of radians, 0-1 colours scaled to 0-255, 1 / falloff, a
// sampled spline), and the engine cannot draw with an infinity.
bool finite(float v) { return std::isfinite(v); }
bool finite(const float* v, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(v[i])) return false;
  return true;
}

bool checkFinite(Build& b) {
  const std::string why = "a value overflows single precision";
  for (const auto& [list, line] : b.lists)
    for (int k = 0; list->keys && k < list->count; k++) {
      const Key& key = list->keys[k];
      if (!finite(key.values, 9) || !finite(key.tension) || !finite(key.continuity) || !finite(key.bias))
        return b.fail(line, why + " in the keys of this motion or envelope");
    }
  const Scene* s = b.scene;
  const LwsDocument& doc = b.doc;
  if (!finite(s->ambient, 3)) return b.fail(std::max(doc.ambientColourLine, doc.ambientIntensity.line), why + " in the ambient light");
  for (int i = 0; i < s->lightCount; i++) {
    const Light& l = s->lights[i];
    const LwsLight& d = doc.lights[static_cast<size_t>(i)];
    if (!finite(l.colour, 3)) return b.fail(d.colourLine, why + " in LightColor");
    if (!finite(l.falloffRange)) return b.fail(d.falloffLine, why + " in the light's falloff range");
  }
  return true;
}

LwsLayout layoutOf(const LwsEngineOptions& e) {
  LwsLayout l;
  l.given = e.hasLayout;
  l.ids = e.layout;
  return l;
}

// Both readers: the records of doc, with object files read unless b.recordsOnly.
bool buildScene(Build& b, paqbinfile* archive, MetaSlot* meta, const char* sceneName) {
  const LwsDocument& doc = b.doc;
  Scene* scene = b.scene;
  for (const std::string& kind : doc.skipped) logLine(("loadLWS: Note - skipped " + kind).c_str());
  if (!b.recordsOnly && !checkObjectFiles(b, archive, sceneName)) return false;
  indexItems(b);
  int cameras = std::max(static_cast<int>(doc.cameras.size()), doc.engine.headerCameras);
  beginSceneRecords(scene, static_cast<int>(doc.objects.size()), static_cast<int>(doc.bones.size()),
                    static_cast<int>(doc.lights.size()), cameras);
  scene->firstFrame = doc.firstFrame;
  scene->lastFrame = doc.lastFrame;
  scene->framesPerSecond = static_cast<float>(doc.framesPerSecond);
  double ambient = 0.25;
  if (doc.ambientIntensity.line) {
    double defaults[1] = {0.25}, value;
    lwsTrackValues(doc.ambientIntensity, 1, defaults, false, doc.firstFrame, &value);
    ambient = value;
  }
  for (int c = 0; c < 3; c++) scene->ambient[c] = toFloat(doc.ambientColour[c] * 255.0 * ambient);
  bool noted = false;
  return buildObjects(b, archive, meta, noted) && buildLights(b, noted) && buildCamerasAndBones(b, noted) &&
         checkLoops(b) && checkFinite(b);
}

}  // namespace

int loadLWS(paqbinfile* archive, const uint8_t* text, int32_t length, Scene* scene, MetaSlot* meta,
            const char* sceneName, char* message, int messageSize) {
  FailureReport failed(message, messageSize);
  LwsDocument doc;
  if (!parseLws(reinterpret_cast<const char*>(text), length, doc)) return failed(doc.errorLine, doc.error);
  Build b(doc, scene, false);
  if (!buildScene(b, archive, meta, sceneName)) return failed(b.errorLine, b.error);
  if (!finishSceneRecords(archive, scene)) return failed(0, "the scene's objects could not be prepared");
  return 1;
}

int convertLWS(const uint8_t* text, int32_t length, Scene* scene, LwsNgsInfo& info, char* message, int messageSize) {
  FailureReport failed(message, messageSize);
  info = LwsNgsInfo();
  LwsDocument doc;
  if (!parseLws(reinterpret_cast<const char*>(text), length, doc)) return failed(doc.errorLine, doc.error);
  Build b(doc, scene, true);
  if (!buildScene(b, nullptr, nullptr, nullptr) || !checkStorable(b)) return failed(b.errorLine, b.error);
  info.headerCameras = doc.engine.headerCameras;
  for (const LwsObject& o : doc.objects) {
    info.objectFiles.push_back(o.isNull ? std::string() : baseName(o.path));
    info.objects.push_back(layoutOf(o.engine));
  }
  for (const LwsLight& l : doc.lights) info.lights.push_back(layoutOf(l.engine));
  for (const LwsBone& bone : doc.bones) info.bones.push_back(layoutOf(bone.engine));
  if (!doc.cameras.empty()) info.camera = layoutOf(doc.cameras[0].engine);
  return 1;
}
