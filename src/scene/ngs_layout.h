// The layout of an NGS scene image: its chunk and subchunk identifiers, the flag bits of its
// option bytes and the order of every record's fields. The engine's reader, the tools' reader
// and writer and the scene conversions all name the format through this header.
//
// Little-endian throughout. The image is "NGSC", the u16 counts of objects, bones, lights and
// cameras, then chunks up to its end. A record chunk ("OBJ ", "BONE", "LITE", "CAM ") is its
// identifier, a u16 subchunk count and the subchunks, each a four-letter identifier followed by
// its fields. Each "OBJ ", "BONE" and "LITE" chunk fills the next record of its kind; every
// "CAM " chunk fills the first camera. "OPTI" holds its fields directly.
//
// The fields of each chunk and subchunk, in the order they are stored (s16 record indices are
// -1 for none; "keys" is a key block, below):
//   OBJ  FILE  u16 length, the object file name with its terminating zero
//        NULL  nothing: a null object
//        DISM  f32 displaceA[3], f32 centre[3], f32 displaceB[2], u8 ripple mode, keys amplitude
//        DISO  keys dissolve
//        PIVO  f32 pivot[3]
//        OBOP  u16 bone count (taken from the scene's bones in order), u8 bone falloff
//        MORP  keys morph amount, u16 morph target object, u8 morph option
//        KEYS  keys motion (9 channels)
//        PRNT  s16 parent object
//        OOPT  u8 shadow bits (kShadow*), u8 object flags (kObject*)
//   BONE KEYS  keys motion (9 channels)
//        PRNT  s16 parent bone
//        BOPT  f32 rest position[3], f32 rest rotation[3], f32 rest length, f32 strength,
//              u8 scale flag
//   LITE PRTG  s16 parent object, s16 target object
//        LFAL  f32 falloff range
//        ANGL  f32 edge angle, keys cone angle
//        KEYS  keys motion (9 channels)
//        FOPT  u16 flare flags, f32 flare intensity, f32 ring size, u8 ring colour[3]
//        LOPT  u8 type (0 distant, 1 point, 2 spot), u8 light flags (kLight*), f32 colour[3],
//              keys intensity
//        PART  f32 particle lifetime, u16 drift object (0xFFFF none)
//   CAM  PRTG  s16 parent object, s16 target object
//        KEYS  keys motion (9 channels)
//        CFOV  keys zoom
//   OPTI       u16 first frame, u16 last frame, f32 frames per second, f32 ambient[3]
//
// A key block: u16 key count; per key u16 frame, u8 key flags (kKey*), f32 tension,
// continuity and bias when kKeyTcb is set, then each value group whose bit is set (three f32 in
// a motion: position, rotation, scale; one f32 in an envelope, which has only the first group);
// a group left out repeats the key before. After the keys, u8 end behaviour.
#pragma once

namespace ngs {

inline constexpr char kMagic[] = "NGSC";

// Chunks.
inline constexpr char kObject[] = "OBJ ";
inline constexpr char kBone[] = "BONE";
inline constexpr char kLight[] = "LITE";
inline constexpr char kCamera[] = "CAM ";
inline constexpr char kOptions[] = "OPTI";

// Subchunks (a record kind's own, or shared by several).
inline constexpr char kFile[] = "FILE";
inline constexpr char kNull[] = "NULL";
inline constexpr char kDisplace[] = "DISM";
inline constexpr char kDissolve[] = "DISO";
inline constexpr char kPivot[] = "PIVO";
inline constexpr char kBoneBinding[] = "OBOP";
inline constexpr char kMorph[] = "MORP";
inline constexpr char kKeys[] = "KEYS";
inline constexpr char kParent[] = "PRNT";
inline constexpr char kObjectOptions[] = "OOPT";
inline constexpr char kBoneOptions[] = "BOPT";
inline constexpr char kParentTarget[] = "PRTG";
inline constexpr char kFalloff[] = "LFAL";
inline constexpr char kCone[] = "ANGL";
inline constexpr char kFlare[] = "FOPT";
inline constexpr char kLightOptions[] = "LOPT";
inline constexpr char kParticles[] = "PART";
inline constexpr char kZoom[] = "CFOV";

// Each record kind's subchunks in the order a writer puts them when nothing else decides it.
inline constexpr const char* kObjectFields[] = {kFile,        kNull,  kDisplace, kDissolve, kPivot,
                                                kBoneBinding, kMorph, kKeys,     kParent,   kObjectOptions};
inline constexpr const char* kBoneFields[] = {kKeys, kParent, kBoneOptions};
inline constexpr const char* kLightFields[] = {kLightOptions, kCone,  kFalloff,  kKeys,
                                               kParentTarget, kFlare, kParticles};
inline constexpr const char* kCameraFields[] = {kParentTarget, kKeys, kZoom};

// "OOPT", first byte: the projector's shadow.
inline constexpr int kShadowCast = 0x02;     // casts a shadow into the projector map
inline constexpr int kShadowReceive = 0x04;  // receives it
// "OOPT", second byte: object flags (the other bits are not read).
inline constexpr int kObjectRadialRipple = 0x08;     // `radialDisplace`: the ripple runs out from a centre
inline constexpr int kObjectHeightField = 0x10;      // `heightField`: drawn as a height field
inline constexpr int kObjectDissolveDrawing = 0x20;  // `optionC`: drawn with the dissolve filler
inline constexpr int kObjectFlags = kObjectRadialRipple | kObjectHeightField | kObjectDissolveDrawing;

// "LOPT", second byte: light flags (the other bits are not read).
inline constexpr int kLightOptionA = 0x01;      // `lightOptionA`
inline constexpr int kLightNoLookupTable = 0x02;  // `noLookupTable`: no light table is built
inline constexpr int kLightOptionB = 0x04;      // `lightOptionB`
inline constexpr int kLightFlags = kLightOptionA | kLightNoLookupTable | kLightOptionB;

// Key flags.
inline constexpr int kKeyLinear = 0x01;
inline constexpr int kKeyTcb = 0x02;         // tension, continuity and bias follow
inline constexpr int kKeyFirstGroup = 0x04;  // value group g is present when flags & (kKeyFirstGroup << g)
inline constexpr int kKeyMotionGroups = 0x1C;    // all three groups of a motion
inline constexpr int kKeyEnvelopeGroups = 0x04;  // the one group of an envelope

// The value groups of a key of a motion (9 channels) or an envelope (1), and the values in each.
constexpr int keyGroups(int channels) { return channels == 9 ? 3 : 1; }
constexpr int keyGroupValues(int channels) { return channels == 9 ? 3 : 1; }

}  // namespace ngs
