// The height field of a scene: the lit, mip-mapped map of "height_c.jpg" and "height_a.bmp",
// lit by the scene's first light as its motion stands at time 0. Without a light only the
// ambient colour remains.
#include "scene/animation.h"
#include "scene/image.h"
#include "scene/scene.h"

uint32_t* loadHeightField(paqbinfile* archive, Scene* scene) {
  float light[3] = {0.0f, 0.0f, 0.0f};
  if (scene->lightCount > 0 && scene->lights && scene->lights[0].motion.keys) {
    float values[9];
    evalMotion(&scene->lights[0].motion, values, 0.0, 1);
    heightFieldLightVector(values[3], values[4], light);
  }
  return buildHeightField(archive, light, scene->ambient);
}
