/*
 * Tests loadNGS, which reads a scene image from memory into a Scene, using images built with
 * NgsWriter. The header's counts size the object, bone and light arrays, and each chunk fills the
 * next record of its kind through the number of subchunks given as the chunk's second argument.
 * The options chunk sets the frame range, rate and ambient light. The fixture's run frees the
 * previous scene before each load, so a test may load several times and TearDown frees the last.
 * Object files named by FILE are written into the fixture's folder and shared through meta's mesh
 * table, keyed by name.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene/ngs.h"
#include "scene_test_util.h"
#include "writers/lwo_writer.h"
#include "writers/scene_writer.h"

namespace {

class LoadNGS : public SceneFiles {
 protected:
  void TearDown() override {
    freeScene(&scene);
    SceneFiles::TearDown();
  }
  int run(const NgsWriter& w) { return run(w.bytes); }
  // Frees the scene left by the previous load first, then passes the image's size narrowed to
  // int32_t.
  int run(const Bytes& bytes) {
    freeScene(&scene);
    return loadNGS(&archive, bytes.data(), static_cast<int32_t>(bytes.size()), &scene, &meta);
  }
  // A square object file of n points (the first four form two triangles), at height z and
  // tilted by rising tilt per unit of x.
  void putSquare(const std::string& name, int points = 4, float z = 0, float tilt = 0) {
    LwobObject o;
    // Point i is (i % 2, i / 2 % 2, z + i / 4 + tilt * (i % 2)). With four points and tilt 1 this
    // gives (0,0,z), (1,0,z+1), (0,1,z), (1,1,z+1), a square rising 45 degrees along x. A fifth
    // point is (0,0,z+1).
    for (int i = 0; i < points; i++) o.points.push_back({float(i % 2), float(i / 2 % 2), z + i / 4 + tilt * (i % 2)});
    o.polygons = {{{0, 1, 2}, 1}, {{1, 3, 2}, 1}};
    o.surfaceNames = {"S"};
    put(name, writeLwob(o));
  }
};

TEST_F(LoadNGS, HeaderOnlyGivesInitialRecordsAndOneCamera) {
  // No CAM chunk is written, yet the scene still gets one camera.
  ASSERT_EQ(run(NgsWriter(2, 1, 1, 0)), 1) << log.text();
  EXPECT_EQ(scene.objectCount, 2);
  EXPECT_EQ(scene.boneCount, 1);
  EXPECT_EQ(scene.lightCount, 1);
  EXPECT_EQ(scene.cameraCount, 1);
  // Defaults the loader sets without being told: specular exponent 16, morph target -1, an object
  // without FILE marked null and meshless, and a falloff range of 100000.
  EXPECT_EQ(scene.specularExponent, 16);
  const SceneObject& o = scene.objects[1];
  EXPECT_EQ(o.index, 1);
  EXPECT_EQ(o.morphTarget, -1);
  EXPECT_EQ(o.isNull, 1);
  EXPECT_EQ(o.mesh, nullptr);
  EXPECT_FLOAT_EQ(scene.bones[0].restLength, 1);
  EXPECT_FLOAT_EQ(scene.bones[0].strength, 1);
  EXPECT_FLOAT_EQ(scene.lights[0].falloffRange, 100000.0f);
  // Key lists the file left empty hold one key with the defaults.
  EXPECT_EQ(o.motion.count, 1);
  // The default key has its scale values (from index 6) at 1 and its position values at 0.
  EXPECT_FLOAT_EQ(o.motion.keys[0].values[6], 1);
  EXPECT_FLOAT_EQ(o.motion.keys[0].values[0], 0);
  EXPECT_EQ(scene.cameras[0].zoom.count, 1);
  EXPECT_EQ(scene.lights[0].coneAngle.count, 1);
  // A header whose tag is not the scene tag is rejected with a message.
  EXPECT_EQ(run(Bytes{'N', 'G', 'S', 'X', 0, 0, 0, 0, 0, 0, 0, 0}), 0);
  EXPECT_TRUE(logged("LoadNGS: not a NGS-file!\r\n"));
}

TEST_F(LoadNGS, KeysCarryAbsentGroupsAndLinkNeighbours) {
  NgsKeys k;
  NgsKey first;
  first.frame = 0;
  first.flags = 0;  // nothing given: defaults
  NgsKey second;
  second.frame = 10;
  // Flag bits as the comments here use them: 0x1 linear, 0x2 TCB values given, 0x4 position given,
  // 0x8 rotation given. Groups a key leaves out are carried from the key before it.
  second.flags = 0x2 | 0x4;  // TCB and position
  second.tension = 0.5f;
  second.values[0] = 7;
  NgsKey third;
  third.frame = 30;
  third.flags = 0x1 | 0x8;  // linear, rotation only
  third.values[3] = 90;
  k.keys = {first, second, third};
  k.endBehaviour = 1;
  NgsWriter w(1, 0, 0, 1);
  w.chunk("OBJ ", 1).id("KEYS").motion(k);
  ASSERT_EQ(run(w), 1) << log.text();
  const Motion& m = scene.objects[0].motion;
  ASSERT_EQ(m.count, 3);
  EXPECT_EQ(m.lastFrame, 30);
  // The end behaviour is copied as written, and the last frame is the last key's frame.
  EXPECT_EQ(m.endBehaviour, 1);
  EXPECT_FLOAT_EQ(m.keys[0].values[6], 1);
  EXPECT_FLOAT_EQ(m.keys[2].values[0], 7);      // position carried from key 1
  EXPECT_FLOAT_EQ(m.keys[2].values[3], 90);
  EXPECT_FLOAT_EQ(m.keys[2].values[8], 1);      // scale carried from the defaults
  EXPECT_FLOAT_EQ(m.keys[2].tension, 0.5f);     // TCB carried
  EXPECT_EQ(m.keys[2].linear, 1);
  EXPECT_EQ(m.keys[1].linear, 0);
  // The first key's previous neighbour and the last key's next neighbour are the keys themselves.
  // So key 0 has previous frame 0, and key 2 has next frame 30 and its own next value of 90.
  EXPECT_EQ(m.keys[0].prevFrame, 0);
  EXPECT_EQ(m.keys[0].nextFrame, 10);
  EXPECT_EQ(m.keys[1].prevFrame, 0);
  EXPECT_EQ(m.keys[1].nextFrame, 30);
  EXPECT_EQ(m.keys[2].nextFrame, 30);
  EXPECT_FLOAT_EQ(m.keys[1].nextValues[3], 90);
  EXPECT_FLOAT_EQ(m.keys[2].nextValues[3], 90);
  // Key 1's previous values are key 0's, which are all defaults here.
  EXPECT_FLOAT_EQ(m.keys[1].prevValues[0], 0);
}

TEST_F(LoadNGS, OneKeyIsItsOwnNeighbour) {
  NgsKeys k = ngsStill(1, 2, 3);
  k.keys[0].frame = 12;
  NgsWriter w(0, 0, 1, 1);
  w.chunk("LITE", 1).id("KEYS").motion(k);
  ASSERT_EQ(run(w), 1);
  const Motion& m = scene.lights[0].motion;
  // A single key links to itself on both sides, so the last frame, both neighbour frames and the
  // next values all come from that one key at frame 12.
  EXPECT_EQ(m.lastFrame, 12);
  EXPECT_EQ(m.keys[0].prevFrame, 12);
  EXPECT_EQ(m.keys[0].nextFrame, 12);
  EXPECT_FLOAT_EQ(m.keys[0].nextValues[2], 3);
}

TEST_F(LoadNGS, EveryChunkAndSubchunk) {
  putSquare("sq.lwo");
  NgsKeys still = ngsStill(0, 0, 0);
  NgsWriter w(2, 2, 2, 1);
  // Seven subchunks follow, which matches the count given to the chunk; the same holds for every
  // chunk in this test.
  w.chunk("OBJ ", 7)
      .id("FILE").text("sq.lwo")
      .id("PIVO").floats({1, 2, 3})
      .id("OOPT").u8(6).u8(0x28)
      .id("DISM").floats({1, 2, 3, 0.5f, 0.5f, 0.5f, 0.1f, 4}).u8(2).envelope(ngsConstant(0.3f))
      .id("DISO").envelope(ngsConstant(0.25f))
      .id("OBOP").u16(2).u8(1)
      .id("PRNT").u16(1);
  // 0xFFFF as a PRNT index means no parent.
  w.chunk("OBJ ", 3).id("NULL").id("KEYS").motion(still).id("PRNT").u16(0xFFFF);
  // PRTG takes a parent object index and then a target object index.
  w.chunk("CAM ", 3).id("PRTG").u16(1).u16(0).id("KEYS").motion(ngsStill(5, 6, 7)).id("CFOV").envelope(ngsConstant(3.2f));
  w.chunk("CAM ", 1).id("KEYS").motion(ngsStill(8, 9, 10));
  // The seventh and eighth floats become restLength and strength, and the byte after them sets
  // scaleStrength.
  w.chunk("BONE", 2).id("BOPT").floats({0, 0, 0, 0, 0, 0, 2, 3}).u8(1).id("KEYS").motion(still);
  w.chunk("BONE", 1).id("PRNT").u16(0);
  w.chunk("LITE", 6)
      .id("PRTG").u16(0xFFFF).u16(1)
      .id("LFAL").f32(50)
      .id("ANGL").f32(5).envelope(ngsConstant(30))
      .id("FOPT").u16(0x13).f32(0.5f).f32(0.25f).u8(10).u8(20).u8(30)
      .id("LOPT").u8(2).u8(7).floats({255, 128, 64}).envelope(ngsConstant(0.8f))
      .id("PART").f32(24).u16(1);
  // A drift index of 0xFFFF leaves the second light's particles with no drift object.
  w.chunk("LITE", 1).id("PART").f32(5).u16(0xFFFF);
  w.options(3, 90, 25, 0.1f, 0.2f, 0.3f);
  ASSERT_EQ(run(w), 1) << log.text();
  SceneObject& o = scene.objects[0];
  EXPECT_EQ(o.isNull, 0);
  ASSERT_NE(o.mesh, nullptr);
  EXPECT_EQ(o.mesh->pointCount, 4);
  EXPECT_FLOAT_EQ(o.pivot[2], 3);
  // OOPT's first byte is stored whole. The second byte, 0x28, sets radialDisplace and optionC;
  // 0x10, the height-field bit tested later, is clear here.
  EXPECT_EQ(o.optionBits, 6);
  EXPECT_EQ(o.radialDisplace, 1);
  EXPECT_EQ(o.heightField, 0);
  EXPECT_EQ(o.optionC, 1);
  // DISM's eight floats fill displaceA (1, 2, 3), displaceCentre (0.5 each) and displaceB (0.1,
  // 4). The byte after them is the axis, followed by the envelope.
  EXPECT_FLOAT_EQ(o.displaceA[1], 2);
  EXPECT_FLOAT_EQ(o.displaceCentre[0], 0.5f);
  EXPECT_FLOAT_EQ(o.displaceB[1], 4);
  EXPECT_EQ(o.displaceAxis, 2);
  EXPECT_FLOAT_EQ(o.displaceEnvelope.keys[0].values[0], 0.3f);
  EXPECT_EQ(o.hasDissolve, 1);
  EXPECT_FLOAT_EQ(o.dissolve.keys[0].values[0], 0.25f);
  EXPECT_EQ(o.boneCount, 2);
  // OBOP bound two bones, here the first two of the scene's bone array, with falloff flag 1.
  EXPECT_EQ(o.bones, &scene.bones[0]);
  EXPECT_EQ(o.boneFalloff, 1);
  EXPECT_EQ(o.parent, &scene.objects[1]);
  EXPECT_EQ(scene.objects[1].parent, nullptr);
  EXPECT_EQ(scene.objects[1].isNull, 1);
  // Derived meshes and tables of the preparation.
  ASSERT_NE(o.boneMesh, nullptr);
  EXPECT_NE(o.boneMesh->points, o.mesh->points);
  EXPECT_NE(o.boneMesh->polygons, o.mesh->polygons);
  // The bone mesh has its own point and polygon arrays but shares each polygon's vertex array with
  // the loaded mesh.
  EXPECT_EQ(o.boneMesh->polygons[0].vertices, o.mesh->polygons[0].vertices);
  ASSERT_NE(o.boneWeights, nullptr);
  // The two bones' weights for each point are expected to add up to 1.
  EXPECT_NEAR(o.boneWeights[3][0] + o.boneWeights[3][1], 1.0f, 1e-6);
  ASSERT_NE(o.displaceMesh, nullptr);
  ASSERT_NE(o.radialTable, nullptr);
  // Point 3 is (1, 1, 0); from the centre (0.5, 0.5, 0.5) the distance is sqrt(0.75).
  EXPECT_FLOAT_EQ(o.radialTable[15], std::sqrt(0.75f));
  // Each point has four floats: the unit direction from the displacement centre, then the
  // distance. Entry 12 is point 3's x component, (1 - 0.5) / sqrt(0.75).
  EXPECT_FLOAT_EQ(o.radialTable[12], 0.5f / std::sqrt(0.75f));
  // The second CAM chunk writes camera 0 again.
  Camera& c = scene.cameras[0];
  EXPECT_EQ(c.parent, &scene.objects[1]);
  EXPECT_EQ(c.target, &scene.objects[0]);
  EXPECT_FLOAT_EQ(c.motion.keys[0].values[0], 8);
  EXPECT_FLOAT_EQ(c.zoom.keys[0].values[0], 3.2f);
  Bone& b = scene.bones[0];
  EXPECT_FLOAT_EQ(b.restLength, 2);
  EXPECT_FLOAT_EQ(b.strength, 3);
  EXPECT_EQ(b.scaleStrength, 1);
  EXPECT_EQ(scene.bones[1].parent, &scene.bones[0]);
  Light& l = scene.lights[0];
  EXPECT_EQ(l.parent, nullptr);
  EXPECT_EQ(l.target, &scene.objects[1]);
  EXPECT_EQ(l.hasFalloff, 1);
  // LFAL sets both the falloff flag and the range, replacing the 100000 default.
  EXPECT_FLOAT_EQ(l.falloffRange, 50);
  EXPECT_FLOAT_EQ(l.edgeAngle, 5);
  EXPECT_FLOAT_EQ(l.coneAngle.keys[0].values[0], 30);
  EXPECT_EQ(l.hasFlare, 1);
  EXPECT_EQ(l.flareFlags, 0x13);
  EXPECT_FLOAT_EQ(l.ringSize, 0.25f);
  EXPECT_EQ(l.ringColour[2], 30);
  EXPECT_EQ(l.type, 2);
  // LOPT's type byte is 2. Its second byte, 7, turns on all three of the flags checked here, and
  // the light's colour stays on the 0 to 255 scale.
  EXPECT_EQ(l.lightOptionA, 1);
  EXPECT_EQ(l.noLookupTable, 1);
  EXPECT_EQ(l.lightOptionB, 1);
  EXPECT_FLOAT_EQ(l.colour[1], 128);
  EXPECT_FLOAT_EQ(l.intensity.keys[0].values[0], 0.8f);
  ASSERT_NE(l.particles, nullptr);
  EXPECT_EQ(l.hasParticles, 1);
  // The capacity and emission rate are not in the PART subchunk; only the lifetime and drift
  // object come from it.
  EXPECT_EQ(l.particles->capacity, 10000);
  EXPECT_EQ(l.particles->emissionRate, 10);
  EXPECT_FLOAT_EQ(l.particles->lifetime, 24);
  EXPECT_EQ(l.particles->driftObject, &scene.objects[1]);
  EXPECT_EQ(scene.lights[1].particles->driftObject, nullptr);
  // Light preparation ran: a spot table and the flare gradient with streaks.
  EXPECT_NE(l.spotTable, nullptr);
  EXPECT_NE(l.flareGradient, nullptr);
  EXPECT_EQ(l.flareElements, 11);
  EXPECT_EQ(scene.firstFrame, 3);
  EXPECT_EQ(scene.lastFrame, 90);
  EXPECT_FLOAT_EQ(scene.framesPerSecond, 25);
  EXPECT_FLOAT_EQ(scene.ambient[2], 0.3f);
}

TEST_F(LoadNGS, UnknownIdentifiersAndBadIndicesFail) {
  struct Case {
    Bytes bytes;
    const char* message;
  };
  std::vector<Case> cases;
  auto add = [&](NgsWriter& w, const char* message) { cases.push_back({w.bytes, message}); };
  NgsWriter a(1, 1, 1, 1);
  a.chunk("OBJ ", 1).id("XXXX");
  add(a, "loadNGS: ERROR - unknown OBJ subchunk!");
  NgsWriter b(1, 1, 1, 1);
  b.chunk("CAM ", 1).id("FILE");
  add(b, "loadNGS: ERROR - unknown CAM subchunk!");
  NgsWriter c(1, 1, 1, 1);
  c.chunk("BONE", 1).id("PIVO");
  add(c, "loadNGS: ERROR - unknown BONE subchunk!");
  NgsWriter d(1, 1, 1, 1);
  d.chunk("LITE", 1).id("CFOV");
  add(d, "loadNGS: ERROR - unknown LITE subchunk!");
  NgsWriter e(1, 1, 1, 1);
  e.id("WHAT");
  add(e, "LoadNGS: ERROR - unknown chunk!");
  NgsWriter f(1, 0, 0, 1);
  f.chunk("OBJ ", 1).id("PRNT").u16(1);
  add(f, "loadNGS: ERROR - PRNT index outside its array!");
  NgsWriter g(1, 0, 0, 1);
  g.chunk("CAM ", 1).id("PRTG").u16(0xFFFF).u16(5);
  add(g, "loadNGS: ERROR - PRTG index outside its array!");
  NgsWriter h(1, 0, 1, 1);
  h.chunk("LITE", 1).id("PART").f32(1).u16(1);
  add(h, "loadNGS: ERROR - PART index outside its array!");
  NgsWriter i(1, 0, 0, 1);
  i.chunk("OBJ ", 1).id("MORP").envelope(ngsConstant(1)).u16(1).u8(0);
  add(i, "loadNGS: ERROR - morph target index outside its array!");
  NgsWriter j(1, 0, 0, 1);
  // Each OBJ chunk here has no subchunks; the second one exceeds the single object announced by
  // the header.
  j.chunk("OBJ ", 0).chunk("OBJ ", 0);
  add(j, "LoadNGS: ERROR - more OBJ chunks than the header announced!");
  NgsWriter k(0, 0, 0, 1);
  k.chunk("BONE", 0);
  add(k, "LoadNGS: ERROR - more BONE chunks than the header announced!");
  NgsWriter l(0, 0, 0, 1);
  l.chunk("LITE", 0);
  add(l, "LoadNGS: ERROR - more LITE chunks than the header announced!");
  NgsWriter m(1, 1, 0, 1);
  // The scene has one bone, but OBOP asks for two.
  m.chunk("OBJ ", 1).id("OBOP").u16(2).u8(0);
  add(m, "loadNGS: ERROR - more bones bound to objects than the scene has!");
  NgsWriter n(2, 0, 0, 1);
  // Objects 0 and 1 name each other as parent.
  n.chunk("OBJ ", 1).id("PRNT").u16(1).chunk("OBJ ", 1).id("PRNT").u16(0);
  add(n, "loadNGS: ERROR - parent links form a loop!");
  NgsWriter o(0, 2, 0, 1);
  // Bone 0 naming itself as parent also counts as a loop.
  o.chunk("BONE", 1).id("PRNT").u16(0);
  add(o, "loadNGS: ERROR - parent links form a loop!");
  NgsWriter p(1, 0, 0, 1);
  // No case is added for p: a missing object file ends the process, so it is run separately below.
  p.chunk("OBJ ", 1).id("FILE").text("missing.lwo");
  // A missing object file is fatal (file not found); an unreadable one fails the scene.
  NgsWriter q(1, 0, 0, 1);
  q.chunk("OBJ ", 1).id("FILE").text("bad.lwo");
  // A FORM header whose type is LWO3 is readable as a file but is not an object this loader
  // accepts.
  put("bad.lwo", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'L', 'W', 'O', '3'});
  add(q, "loadNGS: could not load LWO-file bad.lwo...");
  NgsWriter longName(1, 0, 0, 1);
  longName.chunk("OBJ ", 1).id("FILE").text(std::string(300, 'a'));
  add(longName, "loadNGS: ERROR - object file name too long!");
  // Truncated images.
  NgsWriter r(1, 0, 0, 1);
  r.chunk("OBJ ", 1).id("KEYS").motion(ngsStill(1, 2, 3));
  Bytes cut = r.bytes;
  // Removing five bytes ends the image inside the KEYS data.
  cut.resize(cut.size() - 5);
  cases.push_back({cut, "LoadNGS: ERROR - unexpected end of file!"});
  NgsWriter s(0, 0, 0, 1);
  s.options(1, 2, 3, 4, 5, 6);
  cut = s.bytes;
  cut.resize(cut.size() - 1);
  cases.push_back({cut, "LoadNGS: ERROR - unexpected end of file!"});
  // The tag is right, but the bytes after it are too short for a header.
  cases.push_back({Bytes{'N', 'G', 'S', 'C', 1, 0}, "LoadNGS: not a NGS-file!"});
  for (size_t t = 0; t < cases.size(); t++) {
    EXPECT_EQ(run(cases[t].bytes), 0) << t;
    // Every case must fail and log its message as a whole line ending in CRLF.
    EXPECT_TRUE(logged(std::string(cases[t].message) + "\r\n")) << t << " " << cases[t].message;
  }
  // A missing object file takes the fatal path with status 6 rather than returning 0.
  EXPECT_EQ(fatalStatusOf([&] { run(p); }), 6);
  // A height-field object reads its maps at load: without them the file is missing.
  NgsWriter field(1, 0, 0, 1);
  // The height-field option bit alone is enough to make the loader read maps that do not exist, so
  // this also ends with status 6.
  field.chunk("OBJ ", 1).id("OOPT").u8(0).u8(0x10);
  EXPECT_EQ(fatalStatusOf([&] { run(field); }), 6);
}

TEST_F(LoadNGS, MorphCopiesAndTheConstantMorph) {
  putSquare("a.lwo", 4, 0);
  putSquare("b.lwo", 4, 5);
  putSquare("c.lwo", 5, 0);
  NgsKeys half = ngsConstant(0.5f);
  NgsWriter w(2, 0, 0, 1);
  // MORP takes an envelope, a target object index and an option byte. With a non-constant envelope
  // the object gets its own morph mesh beside the shared one.
  w.chunk("OBJ ", 2).id("FILE").text("a.lwo").id("MORP").envelope(half).u16(1).u8(1);
  w.chunk("OBJ ", 1).id("FILE").text("b.lwo");
  ASSERT_EQ(run(w), 1) << log.text();
  SceneObject& o = scene.objects[0];
  EXPECT_EQ(o.morphActive, 1);
  EXPECT_EQ(o.morphTarget, 1);
  EXPECT_EQ(o.morphOption, 1);
  ASSERT_NE(o.morphMesh, nullptr);
  EXPECT_NE(o.mesh, o.morphMesh);
  EXPECT_EQ(o.morphMesh->pointCount, 4);

  // The constant morph takes the target's geometry: a square tilted by 45 degrees about the
  // y axis, so its point and face normals differ from the flat source's.
  putSquare("tilted.lwo", 4, 5, 1);
  NgsWriter c(2, 0, 0, 1);
  // A constant envelope of 1 makes the morph mesh and the mesh the same one, rebuilt from the
  // target's geometry.
  c.chunk("OBJ ", 2).id("FILE").text("a.lwo").id("MORP").envelope(ngsConstant(1.0f)).u16(1).u8(0);
  c.chunk("OBJ ", 1).id("FILE").text("tilted.lwo");
  ASSERT_EQ(run(c), 1) << log.text();
  SceneObject& k = scene.objects[0];
  const Mesh* target = scene.objects[1].mesh;
  Mesh* shared = meta.meshTable[findMesh(meta.meshTable, meta.meshCount, "a.lwo")].mesh;
  EXPECT_EQ(k.mesh, k.morphMesh);
  EXPECT_FLOAT_EQ(k.mesh->points[0].position[2], 5);
  // tilted.lwo lies at z = 5 with tilt 1, so point 1 at x = 1 sits at z = 6, and the box spans 5
  // to 6.
  EXPECT_FLOAT_EQ(k.mesh->points[1].position[2], 6);
  EXPECT_FLOAT_EQ(k.mesh->boxMin[2], 5);
  EXPECT_FLOAT_EQ(k.mesh->boxMax[2], 6);
  EXPECT_FLOAT_EQ(k.mesh->boxCorners[7][2], target->boxCorners[7][2]);
  // A 45-degree tilt about y gives normals with x and z components of magnitude sqrt(0.5).
  const float diagonal = std::sqrt(0.5f);
  for (int p = 0; p < 4; p++) {
    EXPECT_NEAR(std::fabs(k.mesh->points[p].normal[0]), diagonal, 1e-5f) << "point " << p;
    EXPECT_NEAR(std::fabs(k.mesh->points[p].normal[2]), diagonal, 1e-5f) << "point " << p;
  }
  for (int f = 0; f < 2; f++) {
    const float* n = k.mesh->polygons[f].normal;
    EXPECT_NEAR(std::fabs(n[0]), diagonal, 1e-5f) << "face " << f;
    EXPECT_NEAR(std::fabs(n[2]), diagonal, 1e-5f) << "face " << f;
    for (int a = 0; a < 3; a++) EXPECT_EQ(n[a], target->polygons[f].normal[a]) << "face " << f;
    EXPECT_NE(n[2], shared->polygons[f].normal[2]) << "face " << f;
  }
  EXPECT_EQ(k.morphActive, 1);
  EXPECT_FLOAT_EQ(shared->points[0].position[2], 0);  // the shared mesh is untouched
  EXPECT_FLOAT_EQ(std::fabs(shared->polygons[0].normal[2]), 1);

  NgsWriter bad(2, 0, 0, 1);
  bad.chunk("OBJ ", 2).id("FILE").text("a.lwo").id("MORP").envelope(half).u16(1).u8(0);
  bad.chunk("OBJ ", 1).id("FILE").text("c.lwo");
  EXPECT_EQ(run(bad), 0);
  // c.lwo has five points and a.lwo four. The message starts with spaces because it follows an
  // earlier line of the load's log.
  EXPECT_TRUE(logged("         ERROR - morph source and target objects must have the same number of vertices!\r\n"));
}

TEST_F(LoadNGS, SharedMeshAndStatisticLimits) {
  LwobObject big;
  // 7001 points is one more than the number at which the load starts logging the limit message;
  // the load still succeeds.
  for (int i = 0; i < 7001; i++) big.points.push_back({float(i), float(i % 3), 0});
  big.polygons = {{{0, 1, 2}, 1}};
  big.surfaceNames = {"S"};
  put("big.lwo", writeLwob(big));
  NgsWriter w(2, 0, 0, 1);
  w.chunk("OBJ ", 1).id("FILE").text("big.lwo").chunk("OBJ ", 1).id("FILE").text("big.lwo");
  ASSERT_EQ(run(w), 1);
  EXPECT_EQ(scene.objects[0].mesh, scene.objects[1].mesh);
  EXPECT_EQ(meta.meshCount, 1);
  EXPECT_GE(loadStatistics.largestPointCount, 7001);
  // The message has two spaces before the largest point count.
  std::string message = "loadNGS: ERROR - maximum number of points exceeded:  " +
                        std::to_string(loadStatistics.largestPointCount) + "\r\n";
  EXPECT_TRUE(logged(message)) << log.text();
  // The statistics last: a small scene afterwards logs it again.
  std::string before = log.text();
  ASSERT_EQ(run(NgsWriter(0, 0, 0, 1)), 1);
  // Only text logged after the snapshot is searched, so this match comes from the small scene's
  // own load.
  EXPECT_EQ(log.text().substr(before.size()).find(message) != std::string::npos, true);
}

// The point limit counts an object's points, not a layer's: the layers of a second-form
// object form one mesh.
TEST_F(LoadNGS, PointLimitCountsEveryLayerOfAnObject) {
  // The test resets the global statistics for each case and restores them at the end, so other
  // tests see unchanged numbers.
  const LoadStatistics saved = loadStatistics;
  const std::string message = "loadNGS: ERROR - maximum number of points exceeded:  ";
  for (int perLayer : {3500, 4000}) {
    loadStatistics = {};
    Lwo2Object o;
    o.tags = {"S"};
    o.layers.resize(2);
    for (Lwo2Layer& layer : o.layers) {
      for (int i = 0; i < perLayer; i++) layer.points.push_back({float(i), float(i % 3), 0});
      Lwo2Polygons p;
      p.polygons = {{0, 1, 2}};
      layer.polygonChunks = {p};
    }
    const std::string name = "layers" + std::to_string(perLayer) + ".lwo";
    put(name, writeLwo2(o));
    NgsWriter w(1, 0, 0, 1);
    w.chunk("OBJ ", 1).id("FILE").text(name);
    // Marks the log position so that only this load's lines are checked.
    size_t mark = log.text().size();
    ASSERT_EQ(run(w), 1) << log.text();
    EXPECT_EQ(scene.objects[0].mesh->pointCount, 2 * perLayer);
    EXPECT_EQ(loadStatistics.largestPointCount, 2 * perLayer);
    EXPECT_EQ(loadStatistics.totalPoints, 2 * perLayer);
    // 3500 points per layer gives 7000 in total, which is not over the limit, while 4000 gives
    // 8000, which is; so the message appears only when the total exceeds 7000.
    bool over = 2 * perLayer > 7000;
    std::string line = message + std::to_string(2 * perLayer) + "\r\n";
    EXPECT_EQ(log.text().find(line, mark) != std::string::npos, over) << log.text().substr(mark);
    EXPECT_EQ(log.text().find(message, mark) != std::string::npos, over);
  }
  loadStatistics = saved;
}

}  // namespace
