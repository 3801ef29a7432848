// Meta-scenes: groups of scenes loaded and freed together, from one META file that bundles
// their NGS images or from one NGS file per scene, each with its visibility file.
#pragma once
#include <cstdint>

#include "scene/scene.h"

class paqbinfile;

// The renderer's part of loading a meta-scene: the fillers, clip tables and bump tables of every
// surface (the renderer's selectFillers). loadMeta runs it once the objects and textures are
// in, before the palettes are widened (it reads them in their 4-byte form).
using SurfaceSetup = int (*)(MetaSlot* meta);

// Loads every scene of meta's list whose slot is marked inMeta (slots: the scene table of
// slotCount entries), their visibility files, runs setup (null: the surfaces get no fillers,
// for callers that only read the scenes) and finishes the shared textures. Returns 1, or 0
// after a message (scenes loaded before stay marked loaded for freeMeta).
int loadMeta(paqbinfile* archive, SceneSlot* slots, int slotCount, MetaSlot* meta, SurfaceSetup setup);
// Frees every loaded scene of meta's list and the meta-scene's shared tables.
void freeMeta(paqbinfile* archive, SceneSlot* slots, int slotCount, MetaSlot* meta);

// Reads the visibility file name for scene (or, when the archive has no such member, builds
// the one table in which everything is visible). Returns 1, or 0 after a message.
int loadVisibility(paqbinfile* archive, Scene* scene, const char* name);

// name with its last three characters replaced by extension (three characters).
void replaceExtension(const char* name, const char* extension, char* out, int size);
