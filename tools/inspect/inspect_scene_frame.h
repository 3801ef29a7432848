// The --frame part of "inspect scene": a loaded scene animated and deformed at one frame.
#pragma once
#include "scene/scene.h"

// Animates the scene at frame (objects, bones, camera 0, lights), deforms every object with
// bones, an active morph or radial displacement, and prints the results as the JSON member
// "frame": {...} (no separator before or after it).
void printSceneFrame(Scene* scene, double frame);
