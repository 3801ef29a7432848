// Load-time binding of an object's bones to its mesh.
#pragma once
#include "scene/scene.h"

// Rest matrices, inverse rest matrices and tips of the object's bones (a bone's parent must
// come before it), and per point of the mesh the normalised weight of each bone.
void bindBones(SceneObject* object);
