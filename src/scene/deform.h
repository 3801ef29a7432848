// Per-frame mesh deformation: morphs towards other objects' meshes, skinning by bones and
// radial ripples, each stage writing its own derived mesh, then the normals of the last one.
#pragma once
#include "scene/scene.h"

// Runs the object's stages at time (frames) in the order morph, bones, radial displacement,
// each reading the previous stage's points, and recomputes the polygon and point normals of
// the last mesh written (plane distances only for polygons the current visibility slice marks
// potentially visible). Returns that mesh, or the object's own mesh when no stage runs. The
// bones' deform matrices of the frame must be computed first. Allocates nothing.
Mesh* deformObject(Scene* scene, SceneObject* object, double time);
