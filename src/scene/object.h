// LightWave object files: the dispatcher that recognises the two forms, the readers of the
// first ("LWOB") and second ("LWO2") form, the companion "xxo" file and the texture loader.
// Meshes, surfaces and textures are shared by name within a meta-scene.
#pragma once
#include "scene/scene.h"

class paqbinfile;

// Loads (or shares) the mesh named by the object file name for object, then applies the
// mesh's specular, mirror and screen surfaces to the scene. Returns 1, or 0 after a message.
int loadObjectFile(paqbinfile* archive, const char* name, SceneObject* object, Scene* scene, MetaSlot* meta);

// Readers of the two forms. The archive member is open and positioned after the form type;
// the readers close it. name is the object file's name: it derives the companion file's name
// and names the object in load notes. Polygons of more than MAX_POLYGON_VERTICES corners are
// left whole for splitLargePolygons. Return 1, or 0 after a message.
int LoadLWOB(paqbinfile* archive, Mesh* mesh, MetaSlot* meta, const char* name);
int LoadLWO2(paqbinfile* archive, Mesh* mesh, MetaSlot* meta, const char* name);

// The texture for an image path (folders stripped), loaded on first use as a bottom-up
// blur-level texture; null on failure (after a message).
Texture* loadTexture(paqbinfile* archive, const char* path, MetaSlot* meta);

// Reads the companion file of an object (name with its last three characters replaced by
// "xxo"): baked shades, and front-projection coordinates when frontProjection is set. Returns
// 1 when it is absent and not required or was read whole, 0 when it is corrupt or missing.
int readCompanion(paqbinfile* archive, Mesh* mesh, const char* objectName, int frontProjection);

// Finds a surface by name in the meta-scene's table or creates it there; null when the table
// is full or the name does not fit the table (the readers refuse such a name first, with
// their own message). bumpAmplitude is the initial value of a new surface.
Surface* findOrCreateSurface(MetaSlot* meta, const char* name, float bumpAmplitude);

// Sets each polygon's and line's surface from its surface index and checks the point indices.
// Returns 0 (after a message beginning with module) when an index lies outside its array.
int bindMeshSurfaces(Mesh* mesh, const char* module);

// Adds an object file's counts to the run-wide statistics.
void countPoints(int32_t points);
void countPolygons(int32_t polygons, int32_t lines);

// Reads the whole rest of the open member into a fresh buffer and closes the member.
unsigned char* readRestOfMember(paqbinfile* archive, int32_t* length);
