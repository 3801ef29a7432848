// The in-memory scene model: a scene with its objects, cameras, lights and bones, the keyframe
// lists that animate them, and the meshes, surfaces and textures loaded from object files.
// Records are plain structures allocated through the accounting allocator and linked by
// pointers; arrays are indexed by the position the scene file gives.
#pragma once
#include <cstdint>

#include "scene/texture.h"

struct Surface;
struct SceneObject;
struct Scene;
struct SceneSlot;
struct MetaSlot;  // a meta-scene of the script (below the shared tables)
struct ClipTable;          // renderer: clip routine table of a surface
struct TransformedVertex;  // renderer: per-point record of the vertex stage

// One keyframe. A motion uses the nine channels, an envelope the first.
struct Key {
  float values[9];  // position x, y, z; heading, pitch, bank (degrees); scale x, y, z
  int32_t frame;
  int32_t linear;  // the segment that ends at this key is linear
  float tension, continuity, bias;
  int32_t nextFrame;  // own frame for the last key
  int32_t prevFrame;  // own frame for the first key
  float nextValues[9];
  float prevValues[9];
};
static_assert(sizeof(Key) == 136, "Key record layout");

// Key list header shared by motions and envelopes: count + 1 keys are allocated.
struct KeyList {
  Key* keys;
  int32_t count;
  int32_t lastFrame;     // frame of the last key
  int32_t endBehaviour;  // 0 hold, other repeat
};
struct Motion : KeyList {};
struct Envelope : KeyList {};

struct MeshPoint {
  float position[3];
  float normal[3];  // accumulated and normalised when the mesh is finished
};
static_assert(sizeof(MeshPoint) == 24, "MeshPoint layout");

struct PolygonVertex {
  int32_t pointIndex;
  float u, v;      // texels of a 256-texel texture
  float shade[3];  // red, green, blue factors, times the surface's diffuse value
};
static_assert(sizeof(PolygonVertex) == 24, "PolygonVertex layout");

struct Polygon {
  PolygonVertex* vertices;
  int32_t frontChild, backChild;  // drawing-order tree, -1 when empty
  float normal[3];
  float planeDistance;  // normal . first vertex
  Surface* surface;
  int32_t vertexCount;   // 3 to 64
  int32_t surfaceIndex;  // zero-based index into the mesh's surface list
};

// A two-vertex polygon.
struct Line {
  PolygonVertex vertices[2];
  Surface* surface;
  int32_t surfaceIndex;
};

// Single-point metaball polygons of the second object format.
struct Metaballs {
  int32_t count;
  int32_t* pointIndices;  // count entries
  float* weights;         // one per mesh point, all 1.0
  Surface* surface;
};

constexpr int MAX_POLYGON_VERTICES = 64;

struct Mesh {
  int32_t pointCount;
  int32_t surfaceCount;
  int32_t polygonCount;  // polygons with 3 to 64 vertices
  int32_t lineCount;     // two-vertex polygons
  MeshPoint* points;
  Surface** surfaces;  // surface of each surface index of the file
  Polygon* polygons;
  Line* lines;
  Metaballs* metaballs;
  uint32_t surfaceFlags;  // OR of the flags of all its surfaces
  float boxMin[3], boxMax[3];
  float boxCorners[8][3];
};

// Surface flag bits.
enum SurfaceFlag : uint32_t {
  SF_TEXTURED = 0x1,
  SF_HIGHLIGHT = 0x2,    // specular
  SF_TRANSLUCENT = 0x8,  // transparent
  SF_BUMP = 0x10,
  SF_ADDITIVE = 0x20,
  SF_MAP = 0x40,  // mirror: the meta-scene's mirror map is the colour texture
  SF_CUTOUT = 0x80,
  SF_TVMAP = 0x100,  // screen: the meta-scene's tv map is the colour texture
  SF_SCROLL = 0x200
};

// Texture projection codes.
enum Projection : int32_t {
  PROJ_NONE = -1,
  PROJ_PLANAR = 0,
  PROJ_CYLINDRICAL = 1,
  PROJ_SPHERICAL = 2,
  PROJ_CUBIC = 3,
  PROJ_FRONT = 4,
  PROJ_MAP = 5,  // mirror or screen map
  PROJ_UV = 6
};

// A filler draws one triangle of a surface (chosen per surface by the renderer).
using Filler = void (*)(Surface* surface, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c);

struct Surface {
  int32_t colour;  // 0xRRGGBB
  int32_t renderMode;
  int32_t doubleSided;
  int32_t glossiness;
  Texture* colourTexture;
  Texture* bumpTexture;
  int32_t renderSpare;
  float luminosity;  // 0 .. 1
  float diffuse;     // 0.001 .. 1 after loading
  float red, green, blue;
  float opacity;  // 256 - transparency
  // Render mode chosen when the meta-scene is finished.
  float luminosityTerm;
  uint32_t* bumpTable;
  const ClipTable* clipMain;
  const ClipTable* clipProjected;
  Filler fillMain, fillDissolve, fillSeam, fillProjected;
  void* hook;
  int32_t defined;  // a description has been read
  char* colourImageName;
  char* bumpImageName;
  char* uvMapName;
  uint32_t flags;  // SurfaceFlag bits
  int32_t projection;
  int32_t axis;  // 0 X, 1 Y, 2 Z
  float size[3];
  float centre[3];
  float tileU, tileV;
  float bumpAmplitude;
};

// Per-polygon visibility of one object in one 8-frame slice.
struct ObjectVisibility {
  uint8_t* polygonFlags;  // null when none were read
  uint8_t visible;
};

struct Bone {
  Motion motion;
  Bone* parent;
  int32_t scaleStrength;  // multiply the weight by restLength
  float restPosition[3];
  float tip[3];           // rest base plus restLength along the rest z axis
  float restRotation[3];  // heading, pitch, bank in degrees
  float restLength;       // 1.0 by default
  float strength;         // 1.0 by default
  int32_t matrixValid;
  float motionValues[9];
  float position[3];
  int32_t rotationIndex[3];
  float worldMatrix[12];
  float inverseRestMatrix[12];
  float restMatrix[12];
  float deformMatrix[12];  // worldMatrix x inverseRestMatrix
};

struct ParticleSystem {
  float lastEmission[3];  // world position of the light at the previous emission
  int32_t count;
  int32_t capacity;  // 10000
  int32_t first;     // oldest particle still considered
  float lifetime;    // frames a particle lives
  int32_t unused0;
  int32_t emissionRate;  // 10 particles per frame
  int32_t unused1[4];
  SceneObject* driftObject;
  float* particles;  // capacity x (x, y, z, remaining life)
};

struct SceneObject {
  int32_t index;
  int32_t boneCount;
  Bone* bones;  // first of its bones in the scene's bone array
  Mesh* mesh;   // null for a null object
  Mesh* morphMesh;
  Mesh* boneMesh;
  float** boneWeights;  // per point, boneCount weights summing to 1
  Mesh* displaceMesh;
  float displaceA[3];  // the ripple's first vector (a scene's "Ripple" axis): kept, read by nothing
  float displaceCentre[3];
  int32_t displaceAxis;  // ripple mode: 0 or 1 one ripple, 2 or more three interfering ripples
  float displaceB[2];    // the ripple's speed (units per frame) and wavelength
  Envelope displaceEnvelope;
  float* radialTable;  // per point: unit vector from displaceCentre and distance
  Motion motion;
  SceneObject* parent;
  float pivot[3];
  Envelope dissolve;
  int32_t hasDissolve;
  Envelope morphEnvelope;
  int32_t morphActive;
  int32_t morphTarget;  // -1 none
  int32_t morphOption;  // 0 simple, other chain
  int32_t isNull;
  int32_t radialDisplace;
  int32_t boneFalloff;
  int32_t optionC;     // dissolve drawing: drawn with the dissolve filler and sorted with the
                       // translucent objects
  int32_t optionBits;  // 2: casts a shadow into the projector map, 4: receives it
  int32_t heightField;
  uint32_t* heightData;
  int32_t matrixValid;
  float motionValues[9];
  float position[3];
  int32_t rotationIndex[3];
  float worldMatrix[12];
  float inverseMatrix[12];
  // Render state written by the frame pipeline each render.
  float cameraMatrix[12];
  float projectorMatrix[12];
  float cameraPosition[3];
  float projectorPosition[3];
  int32_t clipOr, clipAnd;
  int32_t projectorClipOr, projectorClipAnd;
  float dissolveValue;
  void* renderBuffer;  // per-object buffer of the renderer, freed with the scene
};

struct Camera {
  Motion motion;
  SceneObject* target;
  SceneObject* parent;
  Envelope zoom;
  // Runtime fields of the animation and the frame pipeline.
  float motionValues[9];
  float position[3];
  float heading, pitch, bank;  // radians
  float zoomX, zoomY;
  float viewMatrix[12];
  float worldPosition[3];
};

struct Light {
  Motion motion;
  SceneObject* target;
  SceneObject* parent;
  int32_t type;  // 0 distant, 1 point, 2 spot
  int32_t hasFalloff;
  int32_t hasFlare;
  int32_t lightOptionA;  // switched off for the renderer: lights no vertices, never the projector
  int32_t noLookupTable;
  Envelope intensity;
  float colour[3];  // 0..255
  float flareIntensity;
  float ringSize;
  int32_t ringColour[3];
  int32_t flareFlags;
  Envelope coneAngle;  // degrees
  float edgeAngle;     // degrees
  float falloffRange;  // 100000.0 by default
  ParticleSystem* particles;
  int32_t hasParticles;
  int32_t lightOptionB;  // the beam option: a projector draws its volumetric beam, and its shadow
                         // pass records projector depth (silhouettes hide behind nearer ones)
  SceneSlot* projectionSource;
  uint32_t* spotTable;   // 256 x 256
  uint32_t* lightTable;  // 256 x 256
  int32_t flareElements;
  uint32_t* flareGradient;  // 256
  uint32_t* streakTables;   // 2 x 256
  // Runtime fields.
  float motionValues[9];
  float intensityValue;
  float position[3];
  float direction[3];
  int32_t rotationIndex[3];
  float worldPosition[3];
  float worldDirection[3];
};

// How a render first clears its scene's target ("clearscreen" off, on, copper).
enum ClearMode : int32_t { CLEAR_NONE = 0, CLEAR_BLACK = 1, CLEAR_COPPER = 2 };

struct Scene {
  int32_t objectCount;
  int32_t cameraCount;  // at least 1; only the first is used
  int32_t lightCount;
  int32_t boneCount;
  SceneObject* objects;
  Camera* cameras;
  Light* lights;
  Bone* bones;  // each object's bones consecutive
  float ambient[3];
  int32_t specularExponent;  // 16 by default
  uint8_t* radialMap;
  uint8_t* rayMap;
  Scene* tvScene;
  Scene* mirrorScene;
  SceneObject* mirrorObject;
  SceneObject* tvObject;
  Texture* mirrorMap;  // the meta-scene's maps, set with the mirror and tv objects
  Texture* tvMap;
  uint32_t* renderTarget;
  uint32_t* depthBuffer;
  int32_t* depthParity;
  int32_t targetWidth, targetHeight;
  int32_t clearMode;  // ClearMode
  int32_t clearDepth;
  int32_t loop;
  int32_t firstFrame, lastFrame;
  float framesPerSecond;
  double time;
  double previousTime;
  int32_t visibilityFrame;
  int32_t visibilityCount;
  ObjectVisibility** visibility;  // per 8-frame slice, one entry per object
};

// Shared tables of a meta-scene: names are compared exactly, scanned in insertion order.
constexpr int MESH_TABLE_SIZE = 100;
constexpr int SURFACE_TABLE_SIZE = 200;
constexpr int TEXTURE_TABLE_SIZE = 100;
constexpr int MESH_NAME_SIZE = 80;
constexpr int SURFACE_NAME_SIZE = 64;
constexpr int TEXTURE_NAME_SIZE = 80;

struct MeshEntry {
  char name[MESH_NAME_SIZE];
  Mesh* mesh;
};
struct SurfaceEntry {
  char name[SURFACE_NAME_SIZE];
  Surface* surface;
};
struct TextureEntry {
  char name[TEXTURE_NAME_SIZE];  // file name without folders; empty for generated maps
  Texture* texture;
};

// The slots of the script's scene and meta-scene tables. The script names them and lists the
// scenes of each meta-scene; the meta-scene loader fills the scenes and the shared tables; the
// main loop keeps the play control.
constexpr int SCRIPT_NAME_SIZE = 80;
constexpr int META_SCENE_CAPACITY = 50;

// One entry of the scene table: the scene record the loaders fill, then its play control.
struct SceneSlot {
  Scene scene;
  MetaSlot* meta;       // meta-scene that loaded the scene
  int32_t inMeta;       // the slot was named by "defscene"
  int32_t loaded;       // the scene is in memory
  int32_t playing;      // the scene is running
  int32_t startTime;    // clock value at which it started
  double startFrame;    // frame shown at startTime
  int32_t hidden;       // nonzero: the main loop does not draw it itself
  int32_t fading;       // outgoing picture of a transition
  char name[SCRIPT_NAME_SIZE];  // scene file name in the demo archive
};

// One named meta-scene: the scenes it loads and the resources they share.
struct MetaSlot {
  int32_t sceneCount;
  int32_t sceneIndex[META_SCENE_CAPACITY];
  int32_t meshCount;
  int32_t surfaceCount;
  int32_t textureCount;
  MeshEntry* meshTable;
  SurfaceEntry* surfaceTable;
  TextureEntry* textureTable;
  Texture* mirrorMap;
  Texture* tvMap;
  int32_t loaded;
  char fileName[SCRIPT_NAME_SIZE];  // empty: the scenes load from their own files
};

// Load statistics of the whole run, never reset.
struct LoadStatistics {
  int32_t largestObjectCount;
  int32_t largestLightCount;
  int32_t totalPoints, largestPointCount;
  int32_t totalPolygons, largestPolygonCount;
  int32_t totalLines, largestLineCount;
};
extern LoadStatistics loadStatistics;

