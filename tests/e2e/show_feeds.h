// Connects (or disconnects) every scene fed by another scene of the same meta-scene, as the
// script's mirror, tv and projector events do, so a test can render feeding scenes outside the
// main loop.
#pragma once

#include "demo/script.h"

inline void setFeeds(bool on) {
  for (int i = 0; i < eventCount; i++) {
    const ScriptEvent& e = eventTable[i];
    if (e.kind != EV_MIRRORSCENE && e.kind != EV_MAPSCENE && e.kind != EV_PROJECTSCENE) continue;
    if (e.first < 0 || e.first >= sceneCount || e.second < 0 || e.second >= sceneCount) continue;
    SceneSlot& source = sceneTable[e.first];
    Scene& target = sceneTable[e.second].scene;
    if (!source.loaded || !sceneTable[e.second].loaded || source.meta != sceneTable[e.second].meta) continue;
    if (e.kind == EV_MIRRORSCENE) target.mirrorScene = on ? &source.scene : nullptr;
    if (e.kind == EV_MAPSCENE) target.tvScene = on ? &source.scene : nullptr;
    if (e.kind == EV_PROJECTSCENE && e.third >= 0 && e.third < target.lightCount)
      target.lights[e.third].projectionSource = on ? &source : nullptr;
  }
}
