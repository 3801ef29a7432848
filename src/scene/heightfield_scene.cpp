// The height field of a scene: the lit, mip-mapped map of "height_c.jpg" and "height_a.bmp",
// lit by the scene's first light as it stands at time 0.
#include "scene/image.h"
#include "scene/scene.h"

namespace {

// One channel of the first segment of a key list at time 0, by the keyframe rules (Hermite
// segment with Kochanek-Bartels tangents, or linear): frames are never negative, so time 0
// always falls in (or before) the segment from key 0 to key 1.
double channelAtTimeZero(const KeyList& list, int c) {
  if (list.count <= 1) return list.keys[0].values[c];
  const Key& k0 = list.keys[0];
  const Key& k1 = list.keys[1];
  int len = k1.frame - k0.frame;
  double u = len != 0 ? (0.0 - k0.frame) / len : 0.0;
  double a = k0.values[c], b = k1.values[c], d10 = b - a;
  if (k1.linear) return a + u * d10;
  double u2 = u * u, u3 = u2 * u;
  double h2 = 3 * u2 - 2 * u3, h1 = 1 - h2, h3 = u3 - 2 * u2 + u, h4 = u3 - u2;
  double a0 = (1 - k0.tension) * (1 + k0.continuity) * (1 + k0.bias);
  double b0 = (1 - k0.tension) * (1 - k0.continuity) * (1 - k0.bias);
  double a1 = (1 - k1.tension) * (1 - k1.continuity) * (1 + k1.bias);
  double b1 = (1 - k1.tension) * (1 + k1.continuity) * (1 - k1.bias);
  double d0 = k0.frame == 0 ? 0.5 * (a0 + b0) * d10
                            : len / double(k1.frame - k0.prevFrame) * (a0 * (a - k0.prevValues[c]) + b0 * d10);
  double d1 = k1.frame == list.lastFrame
                  ? 0.5 * (a1 + b1) * d10
                  : len / double(k1.nextFrame - k0.frame) * (a1 * d10 + b1 * (k1.nextValues[c] - b));
  return h1 * a + h2 * b + h3 * d0 + h4 * d1;
}

}  // namespace

uint32_t* loadHeightField(paqbinfile* archive, Scene* scene) {
  float heading = 0.0f, pitch = 0.0f;
  if (scene->lightCount > 0 && scene->lights[0].motion.keys) {
    heading = static_cast<float>(channelAtTimeZero(scene->lights[0].motion, 3));
    pitch = static_cast<float>(channelAtTimeZero(scene->lights[0].motion, 4));
  }
  float light[3];
  heightFieldLightVector(heading, pitch, light);
  return buildHeightField(archive, light, scene->ambient);
}
