// The NGS scene reader: header, chunks and subchunks, motion and envelope blocks. Every read
// is bounded by the image; indices into the record arrays are checked before they are used.
#include "scene/ngs.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "scene/byte_cursor.h"
#include "scene/light_tables.h"
#include "scene/ngs_layout.h"
#include "scene/object.h"
#include "scene/resources.h"

namespace {

// Each particle system gets 10000 slots of four floats, that is 40000 floats allocated once per
// light.
constexpr int PARTICLE_CAPACITY = 10000;
constexpr int PARTICLE_EMISSION_RATE = 10;

// State shared by the chunk readers: the cursor over the image, the scene being filled, and the
// next free object, bone and light record.
struct NgsRead {
  ByteCursor c;
  paqbinfile* archive;
  Scene* scene;
  MetaSlot* meta;
  int nextObject, nextBone, nextLight;
  int boneCursor;  // next bone not yet given to an object
};

void setDefaults(Key& key, int channels) {
  // A 9-channel key starts with its last three values at 1 and its first six at 0; a 1-channel key
  // starts at 0.
  for (int i = 0; i < 9; i++) key.values[i] = (channels == 9 && i >= 6) ? 1.0f : 0.0f;
  key.tension = key.continuity = key.bias = 0.0f;
}

// A key list of one key with the defaults, for records whose file gave none.
void defaultKeys(KeyList& list, int channels) {
  // Two keys are allocated but count is 1, matching readKeys, which keeps a copy of the last key
  // one place past the count.
  list.keys = sceneAllocArray<Key>(2);
  for (int i = 0; i < 2; i++) setDefaults(list.keys[i], channels);
  list.count = 1;
  list.lastFrame = 0;
  list.endBehaviour = 0;
}

}  // namespace

void attachParticles(Light* l, float lifetime, SceneObject* drift) {
  l->hasParticles = 1;
  // The particle array is allocated once per light; a second PART subchunk only resets the
  // settings.
  if (!l->particles) {
    l->particles = sceneAllocArray<ParticleSystem>(1);
    l->particles->particles = sceneAllocArray<float>(PARTICLE_CAPACITY * 4);
  }
  ParticleSystem* p = l->particles;
  p->capacity = PARTICLE_CAPACITY;
  p->emissionRate = PARTICLE_EMISSION_RATE;
  p->lifetime = lifetime;
  p->driftObject = drift;
}

void linkKeyNeighbours(KeyList& list) {
  for (int i = 0; i < list.count; i++) {
    Key& k = list.keys[i];
    // The first key uses itself as previous and the last key uses itself as next; with frames 0,
    // 10 and 20 the first gets prevFrame 0 and the last gets nextFrame 20.
    const Key& next = list.keys[i + 1 < list.count ? i + 1 : i];
    const Key& prev = list.keys[i > 0 ? i - 1 : i];
    k.nextFrame = next.frame;
    k.prevFrame = prev.frame;
    std::memcpy(k.nextValues, next.values, sizeof k.nextValues);
    std::memcpy(k.prevValues, prev.values, sizeof k.prevValues);
  }
}

namespace {

// A motion (9 channels) or envelope (1 channel) block. Absent groups repeat the previous key.
int readKeys(NgsRead& r, KeyList& list, int channels) {
  ByteCursor& c = r.c;
  int n = c.u16le();
  if (c.failed) return 0;
  sceneFree(list.keys);  // a second block for the same record replaces the first
  // One extra key past the count holds a copy of the last key, or the defaults when there are no
  // keys.
  list.keys = sceneAllocArray<Key>(n + 1);
  setDefaults(list.keys[0], channels);
  for (int i = 0; i < n; i++) {
    Key& k = list.keys[i];
    // Each key starts as a copy of the one before, so the value groups and the tension, continuity
    // and bias that the file leaves out carry over; key 0 starts from the defaults.
    if (i > 0) k = list.keys[i - 1];
    k.frame = c.u16le();
    int flags = c.u8();
    k.linear = flags & ngs::kKeyLinear;
    if (flags & ngs::kKeyTcb) {
      k.tension = c.f32le();
      k.continuity = c.f32le();
      k.bias = c.f32le();
    }
    // The bit kKeyFirstGroup << g marks group g as present, and its values go to values[3g]
    // onward.
    for (int g = 0; g < ngs::keyGroups(channels); g++)
      if (flags & (ngs::kKeyFirstGroup << g))
        for (int v = 0; v < ngs::keyGroupValues(channels); v++) k.values[3 * g + v] = c.f32le();
  }
  if (n > 0) list.keys[n] = list.keys[n - 1];
  // An empty block leaves count 0 and lastFrame 0 but a non-null key array, so defaultMissingKeys
  // does not replace it.
  list.count = n;
  list.lastFrame = n > 0 ? list.keys[n - 1].frame : 0;
  list.endBehaviour = c.u8();
  if (c.failed) return 0;
  linkKeyNeighbours(list);
  return 1;
}

// An s16 record index: -1 gives null, an index outside the array fails the load.
template <class T>
int readIndex(NgsRead& r, T* array, int count, T*& out, const char* what) {
  // The u16 is read as signed, so 0xFFFF becomes -1 and leaves out unchanged.
  int index = static_cast<int16_t>(r.c.u16le());
  if (r.c.failed) return 0;
  if (index == -1) return 1;
  if (index < 0 || index >= count) {
    logText("loadNGS: ERROR - ");
    logText(what);
    logLine(" index outside its array!");
    return 0;
  }
  out = &array[index];
  return 1;
}

// Object file names live on the stack: nothing is left behind when loading takes the fatal
// path (a missing file), and no real name comes near the bound.
constexpr int MAX_FILE_NAME = 256;

int readFile(NgsRead& r, SceneObject* o) {
  int length = r.c.u16le();
  const uint8_t* text = r.c.take(length);
  if (!text) return 0;
  // The bound leaves room for the terminating zero: a name of 255 characters loads and one of 256
  // fails.
  if (length >= MAX_FILE_NAME) {
    logLine("loadNGS: ERROR - object file name too long!");
    return 0;
  }
  char name[MAX_FILE_NAME];
  std::memcpy(name, text, length);
  name[length] = 0;
  // This is set before loading, so the object counts as non-null from here on, even when loading
  // fails.
  o->isNull = 0;
  int ok = loadObjectFile(r.archive, name, o, r.scene, r.meta);
  if (!ok) {
    logText("loadNGS: could not load LWO-file ");
    logText(name);
    logLine("...");
  }
  return ok;
}

// One subchunk of an "OBJ " chunk; returns 0 on failure, -1 for an unknown identifier.
int readObjectField(NgsRead& r, SceneObject* o, const uint8_t* id) {
  ByteCursor& c = r.c;
  Scene* s = r.scene;
  if (c.is(id, ngs::kFile)) return readFile(r, o);
  // A NULL subchunk has no payload; the object stays null, as allocateRecords left it.
  if (c.is(id, ngs::kNull)) return 1;
  if (c.is(id, ngs::kDisplace)) {
    for (float& f : o->displaceA) f = c.f32le();
    for (float& f : o->displaceCentre) f = c.f32le();
    for (float& f : o->displaceB) f = c.f32le();
    o->displaceAxis = c.u8();
    return readKeys(r, o->displaceEnvelope, 1);
  }
  if (c.is(id, ngs::kDissolve)) {
    o->hasDissolve = 1;
    return readKeys(r, o->dissolve, 1);
  }
  if (c.is(id, ngs::kPivot)) {
    for (float& f : o->pivot) f = c.f32le();
    return !c.failed;
  }
  if (c.is(id, ngs::kBoneBinding)) {
    // Bound bones are taken in file order from the scene's bone array: with 5 bones, a first
    // binding of 3 gets bones 0 to 2, and a second binding of 3 fails because only 2 remain.
    int count = c.u16le();
    o->boneFalloff = c.u8();
    if (c.failed) return 0;
    if (count > s->boneCount - r.boneCursor) {
      logLine("loadNGS: ERROR - more bones bound to objects than the scene has!");
      return 0;
    }
    o->boneCount = count;
    o->bones = count ? &s->bones[r.boneCursor] : nullptr;
    r.boneCursor += count;
    return 1;
  }
  if (c.is(id, ngs::kMorph)) {
    o->morphActive = 1;
    if (!readKeys(r, o->morphEnvelope, 1)) return 0;
    o->morphTarget = c.u16le();
    o->morphOption = c.u8();
    if (c.failed) return 0;
    if (o->morphTarget >= s->objectCount) {
      logLine("loadNGS: ERROR - morph target index outside its array!");
      return 0;
    }
    return 1;
  }
  if (c.is(id, ngs::kKeys)) return readKeys(r, o->motion, 9);
  if (c.is(id, ngs::kParent)) return readIndex(r, s->objects, s->objectCount, o->parent, "PRNT");
  if (c.is(id, ngs::kObjectOptions)) {
    o->optionBits = c.u8();
    // The first option byte is kept whole in optionBits; the second holds the flag bits decoded
    // below.
    int flags = c.u8();
    o->radialDisplace = (flags & ngs::kObjectRadialRipple) != 0;
    o->heightField = (flags & ngs::kObjectHeightField) != 0;
    o->optionC = (flags & ngs::kObjectDissolveDrawing) != 0;
    return !c.failed;
  }
  // -1 tells readRecord the identifier is unknown, which fails the whole load.
  return -1;
}

int readParentAndTarget(NgsRead& r, SceneObject*& parent, SceneObject*& target) {
  Scene* s = r.scene;
  // The parent comes first, then the target, each an s16 index into the objects where -1 means
  // none.
  return readIndex(r, s->objects, s->objectCount, parent, "PRTG") &&
         readIndex(r, s->objects, s->objectCount, target, "PRTG");
}

int readCameraField(NgsRead& r, Camera* cam, const uint8_t* id) {
  if (r.c.is(id, ngs::kParentTarget)) return readParentAndTarget(r, cam->parent, cam->target);
  if (r.c.is(id, ngs::kKeys)) return readKeys(r, cam->motion, 9);
  if (r.c.is(id, ngs::kZoom)) return readKeys(r, cam->zoom, 1);
  return -1;
}

int readBoneField(NgsRead& r, Bone* b, const uint8_t* id) {
  ByteCursor& c = r.c;
  if (c.is(id, ngs::kKeys)) return readKeys(r, b->motion, 9);
  if (c.is(id, ngs::kParent)) return readIndex(r, r.scene->bones, r.scene->boneCount, b->parent, "PRNT");
  if (c.is(id, ngs::kBoneOptions)) {
    for (float& f : b->restPosition) f = c.f32le();
    for (float& f : b->restRotation) f = c.f32le();
    b->restLength = c.f32le();
    b->strength = c.f32le();
    b->scaleStrength = c.u8();
    return !c.failed;
  }
  return -1;
}

int readParticles(NgsRead& r, Light* l) {
  float lifetime = r.c.f32le();
  int index = r.c.u16le();
  if (r.c.failed) return 0;
  // 0xFFFF means no drift object; any other index must name an existing object.
  if (index != 0xFFFF && index >= r.scene->objectCount) {
    logLine("loadNGS: ERROR - PART index outside its array!");
    return 0;
  }
  attachParticles(l, lifetime, index != 0xFFFF ? &r.scene->objects[index] : nullptr);
  return 1;
}

int readLightField(NgsRead& r, Light* l, const uint8_t* id) {
  ByteCursor& c = r.c;
  if (c.is(id, ngs::kParentTarget)) return readParentAndTarget(r, l->parent, l->target);
  if (c.is(id, ngs::kFalloff)) {
    l->falloffRange = c.f32le();
    l->hasFalloff = 1;
    return !c.failed;
  }
  if (c.is(id, ngs::kCone)) {
    l->edgeAngle = c.f32le();
    return readKeys(r, l->coneAngle, 1);
  }
  if (c.is(id, ngs::kKeys)) return readKeys(r, l->motion, 9);
  if (c.is(id, ngs::kFlare)) {
    l->flareFlags = c.u16le();
    l->flareIntensity = c.f32le();
    l->ringSize = c.f32le();
    // Each ring colour component is one unsigned byte widened to an int.
    for (int32_t& v : l->ringColour) v = c.u8();
    l->hasFlare = 1;
    return !c.failed;
  }
  if (c.is(id, ngs::kLightOptions)) {
    l->type = c.u8();
    int flags = c.u8();
    l->lightOptionA = (flags & ngs::kLightOptionA) != 0;
    l->noLookupTable = (flags & ngs::kLightNoLookupTable) != 0;
    l->lightOptionB = (flags & ngs::kLightOptionB) != 0;
    for (float& f : l->colour) f = c.f32le();
    // The intensity envelope follows the colour in the same subchunk.
    return readKeys(r, l->intensity, 1);
  }
  if (c.is(id, ngs::kParticles)) return readParticles(r, l);
  return -1;
}

// The subchunks of one record chunk, dispatched to field(r, record, id).
template <class T, class F>
int readRecord(NgsRead& r, T* record, F field, const char* unknownMessage) {
  // n is the subchunk count; a field reader returns 1 to go on, 0 on failure and -1 for an unknown
  // identifier.
  int n = r.c.u16le();
  for (int i = 0; i < n; i++) {
    const uint8_t* id = r.c.take(4);
    if (!id) break;
    int result = field(r, record, id);
    if (result < 0) {
      logLine(unknownMessage);
      return 0;
    }
    // A failure caused by running out of image is reported once below as an unexpected end; other
    // failures were logged where they happened.
    if (!result) {
      if (r.c.failed) break;
      return 0;
    }
  }
  if (r.c.failed) {
    logLine("LoadNGS: ERROR - unexpected end of file!");
    return 0;
  }
  return 1;
}

// The next record of an array, or null (after a message) when the header announced fewer.
template <class T>
T* nextRecord(T* array, int count, int& next, const char* what) {
  // The header counts fix the array sizes, so a chunk beyond its count is refused instead of being
  // written past the end.
  if (next >= count) {
    logText("LoadNGS: ERROR - more ");
    logText(what);
    logLine(" chunks than the header announced!");
    return nullptr;
  }
  return &array[next++];
}

int readChunk(NgsRead& r, const uint8_t* id) {
  Scene* s = r.scene;
  ByteCursor& c = r.c;
  if (c.is(id, ngs::kObject)) {
    SceneObject* o = nextRecord(s->objects, s->objectCount, r.nextObject, "OBJ");
    return o && readRecord(r, o, readObjectField, "loadNGS: ERROR - unknown OBJ subchunk!");
  }
  if (c.is(id, ngs::kCamera))
    return readRecord(r, &s->cameras[0], readCameraField, "loadNGS: ERROR - unknown CAM subchunk!");
  if (c.is(id, ngs::kBone)) {
    Bone* b = nextRecord(s->bones, s->boneCount, r.nextBone, "BONE");
    return b && readRecord(r, b, readBoneField, "loadNGS: ERROR - unknown BONE subchunk!");
  }
  if (c.is(id, ngs::kLight)) {
    Light* l = nextRecord(s->lights, s->lightCount, r.nextLight, "LITE");
    return l && readRecord(r, l, readLightField, "loadNGS: ERROR - unknown LITE subchunk!");
  }
  if (c.is(id, ngs::kOptions)) {
    // The options chunk sets the frame range, the frame rate and the three ambient components.
    s->firstFrame = c.u16le();
    s->lastFrame = c.u16le();
    s->framesPerSecond = c.f32le();
    for (float& f : s->ambient) f = c.f32le();
    if (c.failed) logLine("LoadNGS: ERROR - unexpected end of file!");
    return !c.failed;
  }
  logLine("LoadNGS: ERROR - unknown chunk!");
  return 0;
}

void clearScene(Scene* s) {
  s->objectCount = s->cameraCount = s->lightCount = s->boneCount = 0;
  s->objects = nullptr;
  s->cameras = nullptr;
  s->lights = nullptr;
  s->bones = nullptr;
  for (float& f : s->ambient) f = 0.0f;
  // Everything else starts empty or zero; the specular exponent starts at 16.
  s->specularExponent = 16;
  s->radialMap = s->rayMap = nullptr;
  s->mirrorObject = s->tvObject = nullptr;
  s->mirrorMap = s->tvMap = nullptr;
  s->firstFrame = s->lastFrame = 0;
  s->framesPerSecond = 0.0f;
  s->visibilityFrame = s->visibilityCount = 0;
  s->visibility = nullptr;
}

void allocateRecords(Scene* s) {
  s->objects = sceneAllocArray<SceneObject>(s->objectCount);
  for (int i = 0; i < s->objectCount; i++) {
    // Objects start null with no morph target until a FILE subchunk loads one; bones start with
    // length and strength 1, and lights with a falloff range of 100000.
    s->objects[i].index = i;
    s->objects[i].morphTarget = -1;
    s->objects[i].isNull = 1;
  }
  s->bones = sceneAllocArray<Bone>(s->boneCount);
  for (int i = 0; i < s->boneCount; i++) s->bones[i].restLength = s->bones[i].strength = 1.0f;
  s->lights = sceneAllocArray<Light>(s->lightCount);
  for (int i = 0; i < s->lightCount; i++) s->lights[i].falloffRange = 100000.0f;
  s->cameras = sceneAllocArray<Camera>(s->cameraCount);
}

// Key lists that the file left empty get one key with the defaults.
void defaultMissingKeys(Scene* s) {
  auto fill = [](KeyList& list, int channels) {
    // Only lists that the file gave no block for, those with null keys, are filled.
    if (!list.keys) defaultKeys(list, channels);
  };
  for (int i = 0; i < s->objectCount; i++) {
    SceneObject& o = s->objects[i];
    fill(o.motion, 9);
    fill(o.displaceEnvelope, 1);
    fill(o.dissolve, 1);
    fill(o.morphEnvelope, 1);
  }
  for (int i = 0; i < s->cameraCount; i++) {
    fill(s->cameras[i].motion, 9);
    fill(s->cameras[i].zoom, 1);
  }
  for (int i = 0; i < s->lightCount; i++) {
    fill(s->lights[i].motion, 9);
    fill(s->lights[i].intensity, 1);
    fill(s->lights[i].coneAngle, 1);
  }
  for (int i = 0; i < s->boneCount; i++) fill(s->bones[i].motion, 9);
}

// Parent links must not form a loop (the matrix update follows them recursively).
template <class T>
bool hasParentLoop(T* records, int count) {
  // Parent pointers are turned into indices by pointer difference, with -1 for none; a
  // non-negative result from firstParentLoop counts as a loop.
  return firstParentLoop(count, [&](int i) { return records[i].parent ? static_cast<int>(records[i].parent - records) : -1; }) >= 0;
}

void logLimit(const char* text, int32_t value, int32_t limit) {
  // Only values above the limit are logged, as the text followed by the value; the load still
  // succeeds.
  if (value <= limit) return;
  char number[16];
  std::snprintf(number, sizeof number, "%d", value);
  logText(text);
  logLine(number);
}

}  // namespace

void beginSceneRecords(Scene* scene, int objects, int bones, int lights, int cameras) {
  clearScene(scene);
  scene->objectCount = objects;
  scene->boneCount = bones;
  scene->lightCount = lights;
  // At least one camera is allocated, because every CAM chunk writes cameras[0].
  scene->cameraCount = cameras > 0 ? cameras : 1;
  // The largest counts seen are kept across loads in loadStatistics for the limit warnings in
  // finishSceneRecords.
  if (scene->objectCount > loadStatistics.largestObjectCount) loadStatistics.largestObjectCount = scene->objectCount;
  if (scene->lightCount > loadStatistics.largestLightCount) loadStatistics.largestLightCount = scene->lightCount;
  allocateRecords(scene);
}

int finishSceneRecords(paqbinfile* archive, Scene* scene) {
  // Defaults are filled before the objects are prepared, so every key list has a key array by
  // then.
  defaultMissingKeys(scene);
  // Both objects and bones are checked for loops before anything is prepared.
  if (hasParentLoop(scene->objects, scene->objectCount) || hasParentLoop(scene->bones, scene->boneCount)) {
    logLine("loadNGS: ERROR - parent links form a loop!");
    return 0;
  }
  if (!prepareObjects(archive, scene)) return 0;
  prepareLights(scene);
  logLimit("loadNGS: ERROR - maximum number of points exceeded:  ", loadStatistics.largestPointCount, 7000);
  logLimit("loadNGS: ERROR - maximum number of faces exceeded:   ", loadStatistics.largestPolygonCount, 7000);
  logLimit("loadNGS: ERROR - maximum number of objects exceeded: ", loadStatistics.largestObjectCount, 100);
  logLimit("loadNGS: ERROR - maximum number of lights exceeded:  ", loadStatistics.largestLightCount, 500);
  return 1;
}

int loadNGS(paqbinfile* archive, const uint8_t* image, int32_t length, Scene* scene, MetaSlot* meta) {
  clearScene(scene);
  NgsRead r{ByteCursor(image, length), archive, scene, meta, 0, 0, 0, 0};
  const uint8_t* magic = r.c.take(4);
  // Besides the magic, eight bytes must remain for the four u16 record counts read next.
  if (!magic || std::memcmp(magic, ngs::kMagic, 4) != 0 || r.c.left() < 8) {
    logLine("LoadNGS: not a NGS-file!");
    return 0;
  }
  int objects = r.c.u16le();
  int bones = r.c.u16le();
  int lights = r.c.u16le();
  int cameras = r.c.u16le();
  beginSceneRecords(scene, objects, bones, lights, cameras);
  // Chunks are read until the image is used up; each must be one readChunk knows, or the load
  // fails.
  while (!r.c.atEnd()) {
    const uint8_t* id = r.c.take(4);
    if (!id) {
      logLine("LoadNGS: ERROR - unexpected end of file!");
      return 0;
    }
    if (!readChunk(r, id)) return 0;
  }
  return finishSceneRecords(archive, scene);
}
