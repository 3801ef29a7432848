#include <functional>

#include "makeshow/show.h"
#include "scene/ngs_layout.h"
#include "writers/scene_writer.h"

namespace {

using namespace ngs;  // the scenes below are written in the image's own terms

using Sub = std::function<void(NgsWriter&)>;

// One key of a motion: frame, position and heading/pitch/bank in degrees.
NgsKey at(int frame, float x, float y, float z, float h = 0, float p = 0, float b = 0) {
  NgsKey k;
  k.frame = frame;
  float v[9] = {x, y, z, h, p, b, 1, 1, 1};
  for (int i = 0; i < 9; i++) k.values[i] = v[i];
  return k;
}
NgsKeys path(std::initializer_list<NgsKey> keys, int endBehaviour = 0) {
  NgsKeys k;
  k.keys = keys;
  k.endBehaviour = endBehaviour;
  return k;
}
NgsKeys envelope(std::initializer_list<std::pair<int, float>> points, int endBehaviour = 0) {
  NgsKeys k;
  for (const auto& p : points) {
    NgsKey key;
    key.frame = p.first;
    key.flags = kKeyEnvelopeGroups;
    key.values[0] = p.second;
    k.keys.push_back(key);
  }
  k.endBehaviour = endBehaviour;
  return k;
}

void chunk(NgsWriter& w, const char* id, const std::vector<Sub>& subs) {
  w.chunk(id, static_cast<int>(subs.size()));
  for (const Sub& s : subs) s(w);
}

Sub file(const std::string& name) { return [name](NgsWriter& w) { w.id(kFile).text(name); }; }
Sub nullObject() { return [](NgsWriter& w) { w.id(kNull); }; }
Sub keys(NgsKeys k) { return [k](NgsWriter& w) { w.id(kKeys).motion(k); }; }
Sub parent(int index) { return [index](NgsWriter& w) { w.id(kParent).u16(index & 0xFFFF); }; }
Sub options(int optionBits, int flags) { return [=](NgsWriter& w) { w.id(kObjectOptions).u8(optionBits).u8(flags); }; }
Sub parentTarget(int p, int t) { return [=](NgsWriter& w) { w.id(kParentTarget).u16(p & 0xFFFF).u16(t & 0xFFFF); }; }
Sub zoom(NgsKeys k) { return [k](NgsWriter& w) { w.id(kZoom).envelope(k); }; }
// type 0 distant, 1 point, 2 spot; colour on a 0..255 scale.
Sub light(int type, int flags, float r, float g, float b, NgsKeys intensity) {
  return [=](NgsWriter& w) { w.id(kLightOptions).u8(type).u8(flags).floats({r, g, b}).envelope(intensity); };
}
Sub flare(int flags, float intensity, float ringSize, int r, int g, int b) {
  return [=](NgsWriter& w) { w.id(kFlare).u16(flags).f32(intensity).f32(ringSize).u8(r).u8(g).u8(b); };
}
Sub cone(float edge, float angle) { return [=](NgsWriter& w) { w.id(kCone).f32(edge).envelope(ngsConstant(angle)); }; }
Sub falloff(float range) { return [=](NgsWriter& w) { w.id(kFalloff).f32(range); }; }

NgsKeys still(float x, float y, float z, float h = 0, float p = 0, float b = 0) { return path({at(0, x, y, z, h, p, b)}); }
NgsKeys spin(int frames, float x, float y, float z, float turns) {
  return path({at(0, x, y, z, 0, 0, 0), at(frames, x, y, z, 360 * turns, 0, 0)}, 1);
}

// The tunnel ride: the camera flies down the tube, rolling, lit by a point light with a flare.
Bytes tunnelScene() {
  NgsWriter w(1, 0, 2, 1);
  chunk(w, kObject, {file("tunnel.lwo"), keys(still(0, 0, 0))});
  chunk(w, kLight, {light(1, 0, 120, 200, 255, ngsConstant(1.2f)), falloff(900),
                    keys(path({at(0, 0, 60, 300), at(600, 0, 60, 2300)})),
                    flare(1 | 2 | 16, 0.8f, 0.3f, 255, 120, 255)});
  chunk(w, kLight, {light(0, 0, 255, 220, 200, ngsConstant(0.6f)), keys(still(0, 0, 0, 30, 40, 0))});
  chunk(w, kCamera, {keys(path({at(0, 0, 0, -100, 0, 0, 0), at(300, 40, -30, 900, 10, 0, 90),
                                at(600, 0, 0, 2000, 0, 0, 200)})),
                     zoom(envelope({{0, 3.2f}, {600, 2.2f}}))});
  w.options(0, 600, 25, 10, 10, 30);
  return w.bytes;
}

// The title: the logo turns under a spot light while the camera circles it (target object 0).
Bytes logoScene() {
  NgsWriter w(1, 0, 2, 1);
  chunk(w, kObject, {file("logo.lwo"), keys(path({at(0, 0, 0, 0, -30, 0, 0), at(200, 0, 0, 0, 20, 10, 0),
                                                   at(400, 0, 0, 0, 0, 0, 0)}))});
  chunk(w, kLight, {light(2, 0, 255, 240, 220, ngsConstant(1.0f)), cone(8, 35), keys(still(0, 300, -300, 0, 45, 0)),
                    parentTarget(-1, 0)});
  chunk(w, kLight, {light(1, 0, 255, 150, 60, ngsConstant(0.9f)), falloff(600),
                    keys(path({at(0, -250, 100, -60), at(400, 250, 100, -60)})), flare(1 | 16, 1.5f, 0.2f, 255, 200, 120)});
  chunk(w, kCamera, {keys(path({at(0, -300, 60, -500), at(200, 0, 20, -420), at(400, 300, 60, -500)})),
                     parentTarget(-1, 0), zoom(ngsConstant(2.8f))});
  w.options(0, 400, 25, 20, 20, 40);
  return w.bytes;
}

// Space: a planet with a moon and a pebble in a chain of parents; the camera rides a null.
Bytes spaceScene() {
  NgsWriter w(4, 0, 1, 1);
  chunk(w, kObject, {file("planet.lwo"), keys(spin(300, 0, 0, 0, 1))});
  chunk(w, kObject, {file("moon.lwo"), parent(0), keys(spin(150, 180, 20, 0, 1))});
  chunk(w, kObject, {file("pebble.lwo"), parent(1), keys(still(50, 10, 0))});
  chunk(w, kObject, {nullObject(), keys(spin(400, 0, 0, 0, 1))});
  chunk(w, kLight, {light(0, 0, 255, 245, 230, ngsConstant(1.0f)), keys(still(0, 0, 0, 60, 20, 0))});
  chunk(w, kCamera, {parentTarget(3, 0), keys(path({at(0, 0, 80, -600), at(400, 0, 150, -420)})), zoom(ngsConstant(3.0f))});
  w.options(0, 400, 25, 15, 15, 25);
  return w.bytes;
}

// The hall: a mirror floor under a bumped cube and glass panes.
Bytes hallScene() {
  NgsWriter w(3, 0, 2, 1);
  chunk(w, kObject, {file("floor.lwo"), keys(still(0, -100, 0, 0, 90, 0))});
  chunk(w, kObject, {file("cube.lwo"), keys(path({at(0, 0, 0, 0, 0, 0, 0), at(200, 0, 40, 0, 180, 90, 0),
                                                   at(400, 0, 0, 0, 360, 180, 0)}, 1))});
  chunk(w, kObject, {file("glass.lwo"), keys(still(0, 0, 200, 20, 0, 0))});
  chunk(w, kLight, {light(1, 0, 255, 255, 255, ngsConstant(1.0f)), falloff(800), keys(still(150, 200, -150))});
  chunk(w, kLight, {light(0, 0, 120, 140, 255, ngsConstant(0.5f)), keys(still(0, 0, 0, -40, 60, 0))});
  chunk(w, kCamera, {keys(path({at(0, -400, 120, -500, 35, 10, 0), at(400, 400, 200, -500, -35, 15, 0)})),
                     zoom(ngsConstant(3.0f))});
  w.options(0, 400, 25, 30, 30, 40);
  return w.bytes;
}

// The landscape: a height-field object under a low sun; the camera glides over the valley.
Bytes landScene() {
  NgsWriter w(1, 0, 1, 1);
  chunk(w, kObject, {nullObject(), options(0, kObjectHeightField), keys(still(0, 0, 0))});
  chunk(w, kLight, {light(0, 0, 255, 230, 190, ngsConstant(1.0f)), keys(still(0, 0, 0, 60, 35, 0))});
  chunk(w, kCamera, {keys(path({at(0, 0, 60, 0, 0, 8, 0), at(300, 30, 80, 500, 15, 10, 5), at(600, -20, 70, 1000, -10, 8, 0)})),
                     zoom(ngsConstant(2.5f))});
  w.options(0, 600, 25, 60, 60, 80);
  return w.bytes;
}

Sub bones(int count, int falloff) { return [=](NgsWriter& w) { w.id(kBoneBinding).u16(count).u8(falloff); }; }
Sub ripple(float cx, float cy, float cz, float speed, float wavelength, int mode, NgsKeys amplitude) {
  return [=](NgsWriter& w) {
    w.id(kDisplace).floats({0, 1, 0, cx, cy, cz, speed, wavelength}).u8(mode).envelope(amplitude);
  };
}
Sub dissolve(NgsKeys k) { return [k](NgsWriter& w) { w.id(kDissolve).envelope(k); }; }
Sub morph(NgsKeys k, int target, int option) { return [=](NgsWriter& w) { w.id(kMorph).envelope(k).u16(target).u8(option); }; }
Sub particles(float lifetime, int drift) { return [=](NgsWriter& w) { w.id(kParticles).f32(lifetime).u16(drift & 0xFFFF); }; }
Sub restPose(float y, float pitch, float length) {
  return [=](NgsWriter& w) { w.id(kBoneOptions).floats({0, y, 0, 0, pitch, 0, length, 1.0f}).u8(0); };
}

// The club: a projector spot throws a picture over the floor (receiver) past the tentacle and
// the cube (casters), a particle fountain drifts along the drift object, and a poster and the
// UV-mapped ring hang on the wall.
Bytes clubScene() {
  NgsWriter w(7, 2, 3, 1);
  chunk(w, kObject, {file("stage.lwo"), options(kShadowReceive, 0), keys(still(0, -100, 0))});
  chunk(w, kObject, {file("arm.lwo"), options(kShadowCast, 0), bones(2, 2), keys(still(-120, -100, 100))});
  chunk(w, kObject, {file("cube.lwo"), options(kShadowCast, 0), keys(spin(200, 140, -40, 60, 1))});
  chunk(w, kObject, {file("poster.lwo"), keys(still(0, 80, 400, 0, -90, 0))});
  chunk(w, kObject, {file("ring.lwo"), keys(path({at(0, 0, 150, 250, 0, 90, 0), at(100, 0, 150, 250, 180, 90, 0)}, 1))});
  chunk(w, kObject, {file("drift.lwo"), keys(path({at(0, 0, 0, 0, 0, -80, 0), at(200, 0, 0, 0, 0, -80, 360)}, 1))});
  chunk(w, kObject, {nullObject(), keys(spin(300, 0, 0, 150, 1))});
  chunk(w, kBone, {restPose(0, 0, 160), keys(path({at(0, 0, 0, 0, 0, 0, 0), at(50, 0, 0, 0, 0, 30, 0),
                                                  at(100, 0, 0, 0, 0, -30, 0), at(150, 0, 0, 0, 0, 0, 0)}, 1))});
  chunk(w, kBone, {restPose(160, 0, 160), parent(0), keys(path({at(0, 0, 160, 0, 0, 0, 0), at(75, 0, 160, 0, 0, 45, 0),
                                                                 at(150, 0, 160, 0, 0, 0, 0)}, 1))});
  // Light 0 is the projector (its picture comes from "projectscene"), with its beam.
  chunk(w, kLight, {light(2, kLightOptionB, 255, 255, 255, ngsConstant(1.2f)), cone(5, 30),
                    keys(still(0, 400, -100, 0, 70, 0)), parentTarget(-1, 0)});
  chunk(w, kLight, {light(1, 0, 255, 80, 200, ngsConstant(1.0f)), falloff(500), keys(still(0, -60, 0)),
                    particles(40, 5), flare(2, 0.6f, 0.15f, 255, 80, 200)});
  chunk(w, kLight, {light(0, kLightNoLookupTable, 80, 90, 140, ngsConstant(0.6f)), keys(still(0, 0, 0, 20, 50, 0))});
  chunk(w, kCamera, {parentTarget(6, 2), keys(path({at(0, 0, 120, -600), at(300, 0, 250, -450)})), zoom(ngsConstant(2.6f))});
  w.options(0, 600, 25, 20, 15, 30);
  return w.bytes;
}

// The television: its screen shows another scene's picture ("mapscene"); 16 seconds, as long as
// the show keeps it on screen.
Bytes tvScene() {
  NgsWriter w(1, 0, 1, 1);
  chunk(w, kObject, {file("screen.lwo"), keys(path({at(0, 0, 0, 0, -25, 0, 180), at(400, 0, 0, 0, 25, 5, 180)}))});
  chunk(w, kLight, {light(0, 0, 255, 255, 255, ngsConstant(1.0f)), keys(still(0, 0, 0, 10, 20, 0))});
  chunk(w, kCamera, {keys(path({at(0, 0, 0, -520), at(400, 0, 20, -380)})), zoom(ngsConstant(3.0f))});
  w.options(0, 400, 25, 40, 40, 40);
  return w.bytes;
}

// Blobs and waves: a simple morph, a chain morph, both ripple kinds and a dissolve. The morph
// targets (objects 4 and 5) are dissolved away, the sea rides a radial ripple.
Bytes blobScene() {
  NgsWriter w(7, 0, 2, 1);
  chunk(w, kObject, {file("blob.lwo"), morph(envelope({{0, 0}, {50, 1}, {100, 0}}, 1), 4, 0), keys(still(-180, 40, 0))});
  chunk(w, kObject, {file("blob.lwo"), morph(envelope({{0, 0}, {100, 2}, {200, 0}}, 1), 4, 1), keys(spin(200, 180, 40, 0, 1))});
  chunk(w, kObject, {file("sea.lwo"), ripple(0, 0, 0, 4, 120, 0, ngsConstant(18)), options(0, kObjectRadialRipple),
                     keys(still(0, -120, 0))});
  chunk(w, kObject, {file("sea.lwo"), ripple(100, 0, 100, 2, 200, 1, envelope({{0, 0}, {150, 25}})),
                     keys(still(0, -160, 300))});
  chunk(w, kObject, {file("blob2.lwo"), dissolve(ngsConstant(1)), keys(still(0, -1000, 0))});
  chunk(w, kObject, {file("blob3.lwo"), dissolve(ngsConstant(1)), keys(still(0, -1000, 0))});
  chunk(w, kObject, {file("pebble.lwo"), dissolve(envelope({{0, 1}, {100, 0}, {250, 0.5f}})),
                     options(0, kObjectDissolveDrawing), keys(path({at(0, 0, 150, 0), at(250, 0, 60, 0)}))});
  chunk(w, kLight, {light(1, 0, 255, 255, 230, ngsConstant(1.1f)), falloff(700), keys(still(0, 300, -200))});
  chunk(w, kLight, {light(0, 0, 100, 160, 255, ngsConstant(0.5f)), keys(still(0, 0, 0, -60, 30, 0))});
  chunk(w, kCamera, {keys(path({at(0, -100, 150, -650, 8, 12, 0), at(250, 100, 100, -550, -8, 8, 0)})),
                     zoom(ngsConstant(2.8f))});
  w.options(0, 250, 25, 25, 35, 45);
  return w.bytes;
}

// The finale: logo, ring and moon spin in front of the copper background.
Bytes finaleScene() {
  NgsWriter w(3, 0, 2, 1);
  chunk(w, kObject, {file("logo.lwo"), keys(path({at(0, 0, 0, 400, 180, 0, 0), at(150, 0, 0, 0, 0, 0, 0)}))});
  chunk(w, kObject, {file("ring.lwo"), keys(spin(150, 0, 0, 0, 1))});
  chunk(w, kObject, {file("moon.lwo"), parent(1), keys(still(120, 0, 0))});
  chunk(w, kLight, {light(2, 0, 255, 255, 255, ngsConstant(1.0f)), cone(10, 40), keys(still(0, 200, -400)),
                    parentTarget(-1, 0), flare(1 | 2 | 16, 1.0f, 0.35f, 120, 200, 255)});
  chunk(w, kLight, {light(0, 0, 200, 160, 255, ngsConstant(0.6f)), keys(still(0, 0, 0, 30, 30, 0))});
  chunk(w, kCamera, {parentTarget(-1, 0), keys(path({at(0, 0, 0, -700), at(300, 100, 80, -600)})), zoom(ngsConstant(3.0f))});
  w.options(0, 300, 25, 20, 20, 30);
  return w.bytes;
}

}  // namespace

void makeScenes(Members& demo) {
  // Meta-scene 0 and 2 come from META files; 1 and 3 load scene by scene.
  addMember(demo, "intro.met", writeMeta({tunnelScene(), logoScene()}));
  addMember(demo, "space.ngs", spaceScene());
  addMember(demo, "hall.ngs", hallScene());
  addMember(demo, "land.ngs", landScene());
  addMember(demo, "club.met", writeMeta({clubScene(), tvScene(), blobScene()}));
  addMember(demo, "finale.ngs", finaleScene());
  addMember(demo, "tv2.ngs", tvScene());
}
