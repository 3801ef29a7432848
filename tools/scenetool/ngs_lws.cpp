/*
 * Converts an NGS document to scene text and scene text back to an NGS image. writeLwsScene first
 * checks the frame rate, the frame range and that every bone belongs to an object, then writes the
 * header, a master plug-in section holding the camera count, each object followed by the bones it
 * binds, the ambient colour, the lights and the camera. Every writer appends to one shared Out,
 * which keeps the first failure message, and each step returns false once that message is set.
 * lwsToNgs runs the other way: convertLWS, then ngsDocumentFromScene, then writeNgsDocument, and
 * it frees the loaded scene on both the success and the failure path.
 */
#include "scenetool/ngs_lws.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "scene/lws.h"
#include "scene/ngs.h"
#include "scene/ngs_layout.h"
#include "scene/scene.h"

namespace {

// Collects the scene text and the first failure message.
struct Out {
  std::string text;
  std::string error;

  bool fail(const std::string& why) {
    // Only the first failure is kept; later failures still return false but do not overwrite the
    // message.
    if (error.empty()) error = "LWS: " + why;
    return false;
  }
  void line(const std::string& s) {
    text += s;
    text += '\n';
  }
  // A float with nine significant digits: strtod gives back the same float.
  std::string num(float v) {
    if (!std::isfinite(v)) {
      fail("a value that is not a finite number cannot be written");
      // A non-finite value writes "0" and records the failure, so the whole write fails.
      return "0";
    }
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
    return b;
  }
  // Seventeen significant digits, used for values computed in double, such as the falloff
  // reciprocal.
  std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
  }
  std::string nums(const float* v, int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
      if (i > 0) s += ' ';
      s += num(v[i]);
    }
    return s;
  }
};

// Keys in the version-1 layout: count lines, per key the values and "frame linear T C B",
// then "EndBehavior" (1 stop for the engine's hold, 2 repeat).
bool keyRecords(Out& o, const NgsKeys& k, int channels, const std::string& what) {
  if (k.keys.empty()) return o.fail(what + " has no keys");
  o.line("  " + std::to_string(channels));
  o.line("  " + std::to_string(k.keys.size()));
  for (size_t i = 0; i < k.keys.size(); i++) {
    const NgsKey& key = k.keys[i];
    // Frames must strictly increase; for example, 0, 10, 10 fails at the third key.
    if (i > 0 && key.frame <= k.keys[i - 1].frame) return o.fail("key frames of " + what + " are not increasing");
    o.line("  " + o.nums(key.values, channels));
    // Only bit 0 of the key flags, the linear flag, is written.
    o.line("  " + std::to_string(key.frame) + " " + std::to_string(key.flags & 1) + " " + o.num(key.tension) + " " +
           o.num(key.continuity) + " " + o.num(key.bias));
  }
  // Any nonzero end behaviour writes 2, and zero writes 1.
  o.line(std::string("EndBehavior ") + (k.endBehaviour ? "2" : "1"));
  // Fails when a value written through num was not finite.
  return o.error.empty();
}

// present: the image holds the list (an empty one is refused); otherwise the record's default,
// one key at rest at frame 0, is written.
bool motion(Out& o, const char* keyword, const NgsKeys& k, bool present, const std::string& what) {
  NgsKeys use = k;
  if (use.keys.empty() && present) return o.fail(what + " has no keys");
  // A missing list that the image does not hold is written as one default-constructed key.
  if (use.keys.empty()) use.keys.push_back(NgsKey());
  o.line(std::string(keyword) + " (unnamed)");
  return keyRecords(o, use, 9, what);
}

// A scalar: a plain number when it is one key at frame 0 held, else an envelope.
bool scalar(Out& o, const char* keyword, const NgsKeys& k, bool present, const std::string& what) {
  NgsKeys use = k;
  if (use.keys.empty() && present) return o.fail(what + " has no keys");
  if (use.keys.empty()) {
    use.keys.push_back(NgsKey());
    // A missing scalar defaults to one key with value 0.
    use.keys[0].values[0] = 0;
  }
  const NgsKey& first = use.keys[0];
  // A plain number is written only for a single key at frame 0 that is not linear, has zero TCB
  // and end behaviour 0. A single key at frame 5, for example, goes out as an envelope.
  if (use.keys.size() == 1 && first.frame == 0 && !(first.flags & 1) && first.tension == 0 && first.continuity == 0 &&
      first.bias == 0 && use.endBehaviour == 0) {
    o.line(std::string(keyword) + " " + o.num(first.values[0]));
    return o.error.empty();
  }
  o.line(std::string(keyword) + " (envelope)");
  return keyRecords(o, use, 1, what);
}

bool has(const std::vector<std::string>& order, const char* id) {
  return std::find(order.begin(), order.end(), id) != order.end();
}

// Writes the record's subchunk order on one NgsLayout line, so the reader can restore that order;
// an empty order gives a bare "NgsLayout".
void layout(Out& o, const std::vector<std::string>& order) {
  std::string s = "NgsLayout";
  for (const std::string& id : order) s += " " + id;
  o.line(s);
}

// Bones are named by their index, and ParentBone is written only when the bone has a parent.
bool writeBone(Out& o, const NgsDocument& doc, size_t i) {
  const NgsBoneRecord& b = doc.bones[i];
  std::string what = "bone " + std::to_string(i);
  o.line("AddBone");
  o.line("BoneName Bone " + std::to_string(i));
  o.line("BoneRestPosition " + o.nums(b.restPosition, 3));
  o.line("BoneRestDirection " + o.nums(b.restRotation, 3));
  o.line("BoneRestLength " + o.num(b.restLength));
  o.line("BoneStrength " + o.num(b.strength));
  o.line("ScaleBoneStrength " + std::to_string(b.scaleFlag));
  if (!motion(o, "BoneMotion", b.motion, has(b.order, ngs::kKeys), what)) return false;
  o.line("Plugin ItemMotionHandler 1 LumivoraEngine");
  layout(o, b.order);
  if (b.parent >= 0) o.line("ParentBone " + std::to_string(b.parent));
  o.line("EndPlugin");
  return o.error.empty();
}

bool writeObject(Out& o, const NgsDocument& doc, size_t i, size_t& boneCursor) {
  const NgsObjectRecord& r = doc.objects[i];
  std::string what = "object " + std::to_string(i);
  bool hasFile = std::find(r.order.begin(), r.order.end(), ngs::kFile) != r.order.end();
  if (hasFile) {
    // The name follows the keyword on its own line, so an empty name, a line break, or a leading
    // or trailing space is refused.
    if (r.file.empty() || r.file.find_first_of("\r\n") != std::string::npos || r.file.front() == ' ' ||
        r.file.back() == ' ')
      return o.fail("the file name of " + what + " cannot be written on a line");
    o.line("LoadObject " + r.file);
  } else {
    o.line("AddNullObject Null " + std::to_string(i));
  }
  auto has = [&](const char* id) { return std::find(r.order.begin(), r.order.end(), id) != r.order.end(); };
  if (!motion(o, "ObjectMotion", r.motion, has(ngs::kKeys), what)) return false;
  // Parents are written as index plus 1, so object 0 appears as 1.
  if (r.parent >= 0) o.line("ParentObject " + std::to_string(r.parent + 1));
  if (has(ngs::kPivot)) o.line("PivotPoint " + o.nums(r.pivot, 3));
  // ShadowOptions depends only on nonzero option bits, whether or not OOPT is in the order.
  if (r.optionBits) o.line("ShadowOptions " + std::to_string(r.optionBits));
  if (has(ngs::kDissolve) && !scalar(o, "ObjDissolve", r.dissolve, true, what + " dissolve")) return false;
  if (has(ngs::kMorph)) {
    if (!scalar(o, "Metamorph", r.morph, true, what + " morph")) return false;
    o.line("MorphTarget " + std::to_string(r.morphTarget + 1));
  }
  if (r.boneFalloff) o.line("BoneFalloffType " + std::to_string(r.boneFalloff));
  o.line("Plugin ItemMotionHandler 1 LumivoraEngine");
  layout(o, r.order);
  if (has(ngs::kDisplace)) {
    o.line("Ripple " + o.nums(r.displaceA, 3) + " " + o.nums(r.displaceCentre, 3) + " " + o.nums(r.displaceB, 2) + " " +
           std::to_string(r.displaceAxis));
    if (!scalar(o, "RippleAmplitude", r.displaceAmplitude, true, what + " ripple amplitude")) return false;
  }
  if (r.flags & ngs::kObjectRadialRipple) o.line("RadialRipple 1");
  if (r.flags & ngs::kObjectHeightField) o.line("HeightField 1");
  if (r.flags & ngs::kObjectDissolveDrawing) o.line("DissolveDrawing 1");
  if (has(ngs::kMorph)) o.line("MorphChain " + std::to_string(r.morphOption));
  o.line("EndPlugin");
  if (has(ngs::kBoneBinding)) {
    // Bound bones are taken in document order from the shared cursor. A count larger than the
    // bones left fails, and so does a negative count, which converts to a huge size.
    if (static_cast<size_t>(r.boneCount) > doc.bones.size() - boneCursor)
      return o.fail(what + " binds more bones than the scene has");
    for (int k = 0; k < r.boneCount; k++)
      if (!writeBone(o, doc, boneCursor++)) return false;
  }
  // A blank line ends each object and its bones.
  o.line("");
  return o.error.empty();
}

bool writeLight(Out& o, const NgsDocument& doc, size_t i) {
  const NgsLightRecord& l = doc.lights[i];
  std::string what = "light " + std::to_string(i);
  auto has = [&](const char* id) { return std::find(l.order.begin(), l.order.end(), id) != l.order.end(); };
  // Only light types 0 to 2 can be written.
  if (l.type > 2) return o.fail(what + " has type " + std::to_string(l.type) + ", which a scene cannot hold");
  o.line("AddLight");
  o.line("LightName Light " + std::to_string(i));
  if (!motion(o, "LightMotion", l.motion, has(ngs::kKeys), what)) return false;
  if (l.parent >= 0) o.line("ParentObject " + std::to_string(l.parent + 1));
  if (l.target >= 0) o.line("TargetObject " + std::to_string(l.target + 1));
  o.line("LightColor " + o.nums(l.colour, 3));
  // Intensity must have keys when LOPT is in the order.
  if (!scalar(o, "LgtIntensity", l.intensity, has(ngs::kLightOptions), what + " intensity")) return false;
  o.line("LightType " + std::to_string(l.type));
  if (has(ngs::kFalloff)) {
    // The range must be a positive finite number, because it is written as its reciprocal; a range
    // of 4 gives Falloff 0.25.
    if (!(l.falloffRange > 0) || !std::isfinite(l.falloffRange))
      return o.fail("the falloff range of " + what + " must be above 0");
    o.line("Falloff " + o.num(1.0 / static_cast<double>(l.falloffRange)));
  }
  // The cone must have keys when ANGL is in the order.
  if (!scalar(o, "ConeAngle", l.cone, has(ngs::kCone), what + " cone")) return false;
  o.line("EdgeAngle " + o.num(l.edgeAngle));
  if (has(ngs::kFlare)) {
    o.line("LensFlare 1");
    o.line("FlareIntensity " + o.num(l.flareIntensity));
    o.line("LensFlareOptions " + std::to_string(l.flareFlags));
    o.line("FlareRingSize " + o.num(l.ringSize));
    o.line("FlareRingColor " + std::to_string(l.ringColour[0]) + " " + std::to_string(l.ringColour[1]) + " " +
           std::to_string(l.ringColour[2]));
  }
  o.line("Plugin ItemMotionHandler 1 LumivoraEngine");
  layout(o, l.order);
  // Only the bits in kLightFlags are written.
  if (l.flags & ngs::kLightFlags) o.line("LightFlags " + std::to_string(l.flags & ngs::kLightFlags));
  if (has(ngs::kParticles))
    o.line("Particles " + o.num(l.particleLifetime) + " " + std::to_string(l.particleDrift == 0xFFFF ? -1 : l.particleDrift));
  o.line("EndPlugin");
  o.line("");
  return o.error.empty();
}

bool writeCamera(Out& o, const NgsDocument& doc) {
  const NgsCameraRecord& c = doc.camera;
  o.line("ShowCamera 1 2");
  if (!motion(o, "CameraMotion", c.motion, has(c.order, ngs::kKeys), "the camera")) return false;
  if (c.parent >= 0) o.line("ParentObject " + std::to_string(c.parent + 1));
  if (c.target >= 0) o.line("TargetObject " + std::to_string(c.target + 1));
  if (!scalar(o, "ZoomFactor", c.zoom, has(c.order, ngs::kZoom), "the camera zoom")) return false;
  o.line("Plugin ItemMotionHandler 1 LumivoraEngine");
  // A document without a camera chunk writes an empty layout line; ngsDocumentFromScene maps a
  // given empty layout with a default camera back to hasCamera false.
  layout(o, doc.hasCamera ? c.order : std::vector<std::string>());
  o.line("EndPlugin");
  o.line("");
  return o.error.empty();
}

}  // namespace

bool writeLwsScene(const NgsDocument& doc, std::string& text, std::string& error) {
  Out o;
  // The rate must lie above 0 and at most 1000; a NaN fails the comparison and is refused.
  if (!(doc.framesPerSecond > 0 && doc.framesPerSecond <= 1000))
    return (error = "LWS: frames per second " + o.num(doc.framesPerSecond) + " is outside 0 to 1000"), false;
  if (doc.lastFrame < doc.firstFrame) return (error = "LWS: the last frame comes before the first"), false;
  // The number of bones must equal the total bound by objects whose order holds the bone-binding
  // subchunk. For example, two objects binding 3 and 1 need exactly 4 bones.
  int bound = 0;
  for (const NgsObjectRecord& r : doc.objects)
    if (std::find(r.order.begin(), r.order.end(), ngs::kBoneBinding) != r.order.end()) bound += r.boneCount;
  if (bound != static_cast<int>(doc.bones.size()))
    return (error = "LWS: " + std::to_string(doc.bones.size()) + " bones, " + std::to_string(bound) +
                    " of them bound to objects: a scene keeps each bone with its object"),
           false;
  o.line("LWSC");
  o.line("1");
  o.line("");
  o.line("FirstFrame " + std::to_string(doc.firstFrame));
  o.line("LastFrame " + std::to_string(doc.lastFrame));
  o.line("FrameStep 1");
  o.line("FramesPerSecond " + o.num(doc.framesPerSecond));
  o.line("");
  o.line("Plugin MasterHandler 1 LumivoraEngine");
  o.line("NgsCameras " + std::to_string(doc.cameraCount));
  o.line("EndPlugin");
  o.line("");
  // One cursor is shared by all objects, so bones are consumed in order across them.
  size_t boneCursor = 0;
  for (size_t i = 0; i < doc.objects.size(); i++)
    if (!writeObject(o, doc, i, boneCursor)) return (error = o.error), false;
  o.line("AmbientColor " + o.nums(doc.ambient, 3));
  o.line("AmbIntensity 1");
  o.line("");
  for (size_t i = 0; i < doc.lights.size(); i++)
    if (!writeLight(o, doc, i)) return (error = o.error), false;
  if (!writeCamera(o, doc)) return (error = o.error), false;
  if (!o.error.empty()) return (error = o.error), false;
  // text is replaced only when the whole write has succeeded.
  text = o.text;
  return true;
}

bool ngsToLws(const Bytes& image, std::string& text, std::string& error) {
  NgsDocument doc;
  return readNgsDocument(image, doc, error) && writeLwsScene(doc, text, error);
}

bool lwsToNgs(const std::string& text, Bytes& image, std::string& error) {
  // convertLWS takes an int32_t length, so longer text is refused before the cast.
  if (text.size() > 0x7FFFFFFF) return (error = "LWS: the scene is too large"), false;
  Scene scene{};
  LwsNgsInfo info;
  char message[512];
  bool ok = convertLWS(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), &scene, info,
                       message, sizeof message) != 0;
  NgsDocument doc;
  if (!ok) error = message;
  else ok = ngsDocumentFromScene(scene, info, doc, error);
  // The scene is freed whether loading or building failed or succeeded.
  freeScene(&scene);
  // image is written only on success.
  if (ok) image = writeNgsDocument(doc);
  return ok;
}
