// An NGS document made from a scene's loaded records (what convertLWS read) and the layouts of
// its records: the values the engine loaded, each record's subchunks in the order its layout
// gives, the others the values need after them.
#include "scenetool/ngs_document.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "scene/lws.h"
#include "scene/ngs_layout.h"
#include "scene/scene.h"

namespace {

// Builds NGS keys from a loaded key list. Every key gets the motion group flags (9 channels) or
// the envelope group flags (1 channel), plus the linear flag when set. The TCB flag is set only
// when the key's tension, continuity and bias differ from the previous key's, starting from all
// zero. For example, TCB values (0,0,0), (0.5,0,0), (0.5,0,0) flag only the second key. A list
// with null keys gives no keys.
NgsKeys keysOf(const KeyList& list, int channels) {
  NgsKeys out;
  // Only the low byte of the end behaviour is kept.
  out.endBehaviour = list.endBehaviour & 0xFF;
  float tcb[3] = {0, 0, 0};
  for (int i = 0; list.keys && i < list.count; i++) {
    const Key& k = list.keys[i];
    NgsKey n;
    n.frame = k.frame;
    n.flags = (channels == 9 ? ngs::kKeyMotionGroups : ngs::kKeyEnvelopeGroups) | (k.linear ? ngs::kKeyLinear : 0);
    float now[3] = {k.tension, k.continuity, k.bias};
    // The comparison is bitwise, so a -0.0 after a 0.0 counts as a change and sets the flag.
    if (std::memcmp(now, tcb, sizeof now) != 0) n.flags |= ngs::kKeyTcb;
    std::memcpy(tcb, now, sizeof now);
    n.tension = k.tension;
    n.continuity = k.continuity;
    n.bias = k.bias;
    // A 1-channel envelope keeps slot 0 from the key, fills slots 1 to 5 with 0 and slots 6 to 8
    // with 1; a motion key copies all nine slots.
    for (int c = 0; c < 9; c++) n.values[c] = c < channels ? k.values[c] : (c >= 6 ? 1.0f : 0.0f);
    out.keys.push_back(n);
  }
  return out;
}

// A key list equal to the one a record gets when its image leaves the subchunk out.
bool isDefault(const KeyList& list, int channels) {
  // A null key array counts as default whatever the count says.
  if (!list.keys) return true;
  // Otherwise the list must be exactly one key with end behaviour 0, at frame 0, not linear, with
  // zero tension, continuity and bias.
  if (list.count != 1 || list.endBehaviour != 0) return false;
  const Key& k = list.keys[0];
  if (k.frame != 0 || k.linear || k.tension != 0 || k.continuity != 0 || k.bias != 0) return false;
  for (int c = 0; c < channels; c++) {
    float want = channels == 9 && c >= 6 ? 1.0f : 0.0f;
    // The values are compared by bits, so -0.0 or a NaN is never default; for motion, slots 6 to 8
    // must be exactly 1 and the rest exactly 0.
    if (std::memcmp(&k.values[c], &want, 4) != 0) return false;
  }
  return true;
}

// True when any of the n floats has a nonzero bit pattern, so -0.0 counts as nonzero and makes its
// subchunk present.
bool nonZero(const float* v, int n) {
  for (int i = 0; i < n; i++) {
    uint32_t bits;
    std::memcpy(&bits, &v[i], 4);
    if (bits) return true;
  }
  return false;
}

// The subchunk order of a record: its layout's identifiers that are present, then the other
// present ones in canonical order. present(id) says whether the values need the subchunk;
// always lists those written when the record has no layout.
template <class Need>
std::vector<std::string> orderOf(const LwsLayout& layout, std::span<const char* const> canonical,
                                 const std::vector<std::string>& always, Need need) {
  auto listed = [&](const std::string& s) {
    return std::find(layout.ids.begin(), layout.ids.end(), s) != layout.ids.end();
  };
  // A subchunk is kept when its values need it. Otherwise, with a given layout, it is kept only
  // when the layout lists it; without a layout, only when it is in always.
  auto present = [&](const std::string& s) {
    if (need(s)) return true;
    if (layout.given) return listed(s);
    return std::find(always.begin(), always.end(), s) != always.end();
  };
  std::vector<std::string> order;
  // The first pass keeps the layout's own order and skips ids outside canonical, ids that are not
  // present, and repeats.
  for (const std::string& s : layout.ids)
    if (std::find(canonical.begin(), canonical.end(), s) != canonical.end() && present(s) &&
        std::find(order.begin(), order.end(), s) == order.end())
      order.push_back(s);
  // The second pass appends the present canonical ids the layout did not list. For example, a
  // layout of KEYS then FILE, with a nonzero pivot, gives KEYS, FILE, then PIVO.
  for (const char* s : canonical)
    if (present(s) && std::find(order.begin(), order.end(), s) == order.end()) order.push_back(s);
  return order;
}

// Finds the object's index by pointer difference from s.objects, or -1 for null, so o must point
// into that array.
int indexIn(const SceneObject* o, const Scene& s) { return o ? static_cast<int>(o - s.objects) : -1; }

// Copies object i's loaded values and builds its order. An empty file name makes it a null object,
// whose always-written subchunks are NULL and KEYS instead of FILE and KEYS.
NgsObjectRecord objectRecord(const Scene& s, const LwsNgsInfo& info, int i) {
  const SceneObject& so = s.objects[i];
  NgsObjectRecord o;
  o.file = info.objectFiles[i];
  for (int c = 0; c < 3; c++) {
    o.displaceA[c] = so.displaceA[c];
    o.displaceCentre[c] = so.displaceCentre[c];
    o.pivot[c] = so.pivot[c];
  }
  o.displaceB[0] = so.displaceB[0];
  o.displaceB[1] = so.displaceB[1];
  o.displaceAxis = so.displaceAxis;
  o.displaceAmplitude = keysOf(so.displaceEnvelope, 1);
  o.dissolve = keysOf(so.dissolve, 1);
  o.boneCount = so.boneCount;
  o.boneFalloff = so.boneFalloff;
  o.morph = keysOf(so.morphEnvelope, 1);
  o.morphTarget = so.morphTarget;
  o.morphOption = so.morphOption;
  o.motion = keysOf(so.motion, 9);
  o.parent = indexIn(so.parent, s);
  o.optionBits = so.optionBits;
  // Three scene booleans are packed into the NGS object flag bits; OOPT is needed when these or
  // the option bits are nonzero.
  o.flags = (so.radialDisplace ? ngs::kObjectRadialRipple : 0) | (so.heightField ? ngs::kObjectHeightField : 0) |
            (so.optionC ? ngs::kObjectDissolveDrawing : 0);
  bool isNull = o.file.empty();
  const char* fileOrNull = isNull ? ngs::kNull : ngs::kFile;
  // FILE is needed only for a named object, and NULL is never needed by values, so NULL comes only
  // from the layout or from always. The last return stands for OOPT.
  o.order = orderOf(info.objects[i], ngs::kObjectFields, {fileOrNull, ngs::kKeys}, [&](const std::string& id) {
    if (id == ngs::kFile) return !isNull;
    if (id == ngs::kNull) return false;
    if (id == ngs::kDisplace) return so.displaceEnvelope.keys != nullptr;
    if (id == ngs::kDissolve) return so.hasDissolve != 0;
    if (id == ngs::kPivot) return nonZero(so.pivot, 3);
    if (id == ngs::kBoneBinding) return so.boneCount != 0 || so.boneFalloff != 0;
    if (id == ngs::kMorph) return so.morphActive != 0;
    if (id == ngs::kKeys) return !isDefault(so.motion, 9);
    if (id == ngs::kParent) return so.parent != nullptr;
    return so.optionBits != 0 || o.flags != 0;  // OOPT
  });
  return o;
}

NgsBoneRecord boneRecord(const Scene& s, const LwsNgsInfo& info, int i) {
  const Bone& sb = s.bones[i];
  NgsBoneRecord b;
  b.motion = keysOf(sb.motion, 9);
  // The parent index is found by pointer difference within s.bones, or -1 when there is none.
  b.parent = sb.parent ? static_cast<int>(sb.parent - s.bones) : -1;
  for (int c = 0; c < 3; c++) {
    b.restPosition[c] = sb.restPosition[c];
    b.restRotation[c] = sb.restRotation[c];
  }
  b.restLength = sb.restLength;
  b.strength = sb.strength;
  b.scaleFlag = sb.scaleStrength;
  b.order = orderOf(info.bones[i], ngs::kBoneFields, {ngs::kBoneOptions, ngs::kKeys}, [&](const std::string& id) {
    if (id == ngs::kKeys) return !isDefault(sb.motion, 9);
    if (id == ngs::kParent) return sb.parent != nullptr;
    // BOPT is needed when any rest value differs from the record defaults: zero position and
    // rotation, length and strength 1, scale flag 0.
    return nonZero(sb.restPosition, 3) || nonZero(sb.restRotation, 3) || sb.restLength != 1 || sb.strength != 1 ||
           sb.scaleStrength != 0;
  });
  return b;
}

// False with error set when the light's type does not fit the image's byte.
bool lightRecord(const Scene& s, const LwsNgsInfo& info, int i, NgsLightRecord& l, std::string& error) {
  const Light& sl = s.lights[i];
  l.parent = indexIn(sl.parent, s);
  l.target = indexIn(sl.target, s);
  l.falloffRange = sl.falloffRange;
  l.edgeAngle = sl.edgeAngle;
  l.cone = keysOf(sl.coneAngle, 1);
  l.motion = keysOf(sl.motion, 9);
  // Only the low 16 bits of the flare flags are kept.
  l.flareFlags = sl.flareFlags & 0xFFFF;
  l.flareIntensity = sl.flareIntensity;
  l.ringSize = sl.ringSize;
  for (int c = 0; c < 3; c++) {
    l.ringColour[c] = sl.ringColour[c];
    l.colour[c] = sl.colour[c];
  }
  // The image holds the type in one byte, so only 0 to 255 pass. On failure the error names the
  // light's index, and l is left partly filled.
  if (sl.type < 0 || sl.type > 255) {
    error = "NGS: light " + std::to_string(i) + " has a type an NGS image cannot hold";
    return false;
  }
  l.type = sl.type;
  l.flags = (sl.lightOptionA ? ngs::kLightOptionA : 0) | (sl.noLookupTable ? ngs::kLightNoLookupTable : 0) |
            (sl.lightOptionB ? ngs::kLightOptionB : 0);
  l.intensity = keysOf(sl.intensity, 1);
  // Particle values are taken only when both the flag and the data exist; otherwise the lifetime
  // stays 0 and the drift stays 0xFFFF.
  if (sl.hasParticles && sl.particles) {
    l.particleLifetime = sl.particles->lifetime;
    // A drift object becomes its object index, and no drift object becomes 0xFFFF.
    l.particleDrift = sl.particles->driftObject ? indexIn(sl.particles->driftObject, s) : 0xFFFF;
  }
  l.order = orderOf(info.lights[i], ngs::kLightFields, {ngs::kLightOptions, ngs::kKeys}, [&](const std::string& id) {
    if (id == ngs::kParentTarget) return sl.parent != nullptr || sl.target != nullptr;
    if (id == ngs::kFalloff) return sl.hasFalloff != 0;
    if (id == ngs::kCone) return sl.edgeAngle != 0 || !isDefault(sl.coneAngle, 1);
    if (id == ngs::kKeys) return !isDefault(sl.motion, 9);
    if (id == ngs::kFlare) return sl.hasFlare != 0;
    if (id == ngs::kParticles) return sl.hasParticles != 0;
    // The last return stands for LOPT: it is needed for a nonzero type, flags or colour, or for a
    // non-default intensity.
    return sl.type != 0 || l.flags != 0 || nonZero(sl.colour, 3) || !isDefault(sl.intensity, 1);
  });
  return true;
}

// Reads s.cameras[0] unconditionally, so the scene must hold at least one camera. Its
// always-written subchunks are KEYS and CFOV.
NgsCameraRecord cameraRecord(const Scene& s, const LwsNgsInfo& info) {
  const Camera& sc = s.cameras[0];
  NgsCameraRecord cam;
  cam.parent = indexIn(sc.parent, s);
  cam.target = indexIn(sc.target, s);
  cam.motion = keysOf(sc.motion, 9);
  cam.zoom = keysOf(sc.zoom, 1);
  cam.order = orderOf(info.camera, ngs::kCameraFields, {ngs::kKeys, ngs::kZoom}, [&](const std::string& id) {
    if (id == ngs::kParentTarget) return sc.parent != nullptr || sc.target != nullptr;
    if (id == ngs::kKeys) return !isDefault(sc.motion, 9);
    // The last return stands for CFOV, the zoom.
    return !isDefault(sc.zoom, 1);
  });
  return cam;
}

}  // namespace

// Resets doc and error before anything else, so a failure leaves a partly built document and a
// message.
bool ngsDocumentFromScene(const Scene& s, const LwsNgsInfo& info, NgsDocument& doc, std::string& error) {
  doc = NgsDocument();
  error.clear();
  // Records are built by index from both the scene and the layouts, so every layout list must
  // match its scene count.
  if (info.objectFiles.size() != static_cast<size_t>(s.objectCount) ||
      info.objects.size() != static_cast<size_t>(s.objectCount) || info.lights.size() != static_cast<size_t>(s.lightCount) ||
      info.bones.size() != static_cast<size_t>(s.boneCount)) {
    error = "NGS: the scene's records and their layouts do not match";
    return false;
  }
  doc.objectCount = s.objectCount;
  doc.boneCount = s.boneCount;
  doc.lightCount = s.lightCount;
  // When headerCameras is 0 or more, that header count is kept, but it is raised to the scene's
  // camera count when the scene has more than one camera. For example, header 1 with 3 cameras
  // gives 3, and header 2 with 1 camera gives 2. A negative headerCameras uses the scene count.
  doc.cameraCount = info.headerCameras >= 0 ? std::max(info.headerCameras, s.cameraCount > 1 ? s.cameraCount : 0)
                                            : s.cameraCount;
  for (int i = 0; i < s.objectCount; i++) doc.objects.push_back(objectRecord(s, info, i));
  for (int i = 0; i < s.boneCount; i++) doc.bones.push_back(boneRecord(s, info, i));
  for (int i = 0; i < s.lightCount; i++) {
    NgsLightRecord l;
    // The first light with a type that does not fit stops the build, with error already set by
    // lightRecord.
    if (!lightRecord(s, info, i, l, error)) return false;
    doc.lights.push_back(l);
  }
  doc.camera = cameraRecord(s, info);
  // A layout without subchunks for a camera at its defaults: the image had no camera chunk.
  doc.hasCamera = !(info.camera.given && doc.camera.order.empty());
  // The options record is always written, holding the frame range, the rate and the ambient
  // colour.
  doc.hasOptions = true;
  doc.firstFrame = s.firstFrame;
  doc.lastFrame = s.lastFrame;
  doc.framesPerSecond = s.framesPerSecond;
  for (int c = 0; c < 3; c++) doc.ambient[c] = s.ambient[c];
  return true;
}
