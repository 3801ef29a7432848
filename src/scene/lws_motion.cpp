// Second stage of the LightWave scene reader for animation: tracks into engine key lists.
// Keys are copied where the engine's Kochanek-Bartels splines give LightWave's values;
// elsewhere LightWave's evaluation is sampled at every frame of the scene's range into linear
// keys, and keys that linear interpolation between their neighbours reproduces are left out.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/animation.h"
#include "scene/lws.h"
#include "scene/lws_local.h"
#include "scene/ngs.h"
#include "scene/resources.h"

namespace {

constexpr double DEGREES_PER_RADIAN = 57.295779513082320876798;
// Sampled keys lie at most this many frames apart, so the reduction stays quick.
constexpr int MAX_SAMPLE_SPAN = 32;

// A copy of env in other units: values, Hermite tangents and Bezier value handles times k.
LwsEnvelope scaled(const LwsEnvelope& env, double k) {
  LwsEnvelope out = env;
  for (LwsKey& key : out.keys) {
    key.value *= k;
    key.p[3] *= k;
    key.p[4] *= k;
    if (key.shape == 5) key.p[1] *= k;
  }
  return out;
}

// The nine (or one) channel envelopes of a later-generation track, in engine units.
void channelsOf(const LwsTrack& track, int channels, const double* defaults, bool angles, LwsEnvelope* out) {
  for (int c = 0; c < channels; c++) {
    if (track.hasChannel[c] && !track.channel[c].keys.empty()) {
      out[c] = angles && c >= 3 && c <= 5 ? scaled(track.channel[c], DEGREES_PER_RADIAN) : track.channel[c];
    } else {
      out[c] = LwsEnvelope();
      LwsKey k;
      k.value = defaults[c];
      out[c].keys.push_back(k);
    }
  }
}

Key* allocKeys(KeyList& out, int count) {
  out.keys = sceneAllocArray<Key>(count + 1);
  out.count = count;
  return out.keys;
}

void finishList(KeyList& out, int endBehaviour) {
  out.keys[out.count] = out.keys[out.count - 1];
  out.lastFrame = out.keys[out.count - 1].frame;
  out.endBehaviour = endBehaviour;
  linkKeyNeighbours(out);
}

int32_t frameOf(double t) { return static_cast<int32_t>(std::lround(std::clamp(t, -1e9, 1e9))); }

// Version 1: the records are the engine's keys.
void copyOldKeys(const LwsTrack& track, int channels, const double* defaults, KeyList& out) {
  if (track.oldKeys.empty()) {
    Key* k = allocKeys(out, 1);
    for (int c = 0; c < 9; c++) k[0].values[c] = static_cast<float>(c < channels ? defaults[c] : 0);
    finishList(out, 0);
    return;
  }
  Key* keys = allocKeys(out, static_cast<int>(track.oldKeys.size()));
  for (size_t i = 0; i < track.oldKeys.size(); i++) {
    const LwsOldKey& o = track.oldKeys[i];
    Key& k = keys[i];
    for (int c = 0; c < 9; c++) k.values[c] = static_cast<float>(c < channels ? o.values[c] : 0);
    k.frame = frameOf(o.frame);
    k.linear = o.linear;
    k.tension = static_cast<float>(o.tension);
    k.continuity = static_cast<float>(o.continuity);
    k.bias = static_cast<float>(o.bias);
  }
  finishList(out, track.endBehaviour == 2 ? 1 : 0);
}

// Keys copied from envelopes that share their key times on whole frames and use only TCB
// and linear spans; false when they do not.
bool copyEnvelopes(const LwsEnvelope* env, int channels, KeyList& out) {
  const LwsEnvelope* pattern = nullptr;
  for (int c = 0; c < channels; c++) {
    if (env[c].keys.size() < 2) continue;
    if (!pattern) {
      pattern = &env[c];
      continue;
    }
    if (env[c].keys.size() != pattern->keys.size()) return false;
    for (size_t i = 0; i < pattern->keys.size(); i++) {
      const LwsKey &a = env[c].keys[i], &b = pattern->keys[i];
      if (std::fabs(a.time - b.time) > 1e-4 || a.shape != b.shape) return false;
      if (a.shape == 0 && (a.p[0] != b.p[0] || a.p[1] != b.p[1] || a.p[2] != b.p[2])) return false;
    }
  }
  int n = pattern ? static_cast<int>(pattern->keys.size()) : 1;
  if (pattern)
    for (size_t i = 0; i < pattern->keys.size(); i++) {
      const LwsKey& k = pattern->keys[i];
      if ((k.shape != 0 && k.shape != 3) || std::fabs(k.time - std::round(k.time)) > 1e-4 || std::fabs(k.time) > 1e6)
        return false;
      // Keys nearer than a frame would share one whole frame.
      if (i > 0 && frameOf(k.time) <= frameOf(pattern->keys[i - 1].time)) return false;
    }
  Key* keys = allocKeys(out, n);
  bool repeat = false;
  for (int i = 0; i < n; i++) {
    Key& k = keys[i];
    const LwsKey* shared = pattern ? &pattern->keys[i] : nullptr;
    k.frame = shared ? frameOf(shared->time) : 0;
    k.linear = shared && i > 0 && shared->shape == 3;
    if (shared && shared->shape == 0) {
      k.tension = static_cast<float>(shared->p[0]);
      k.continuity = static_cast<float>(shared->p[1]);
      k.bias = static_cast<float>(shared->p[2]);
    }
    for (int c = 0; c < channels; c++)
      k.values[c] = toFloat(env[c].keys.size() < 2 ? env[c].keys[0].value : env[c].keys[i].value);
  }
  for (int c = 0; c < channels; c++)
    if (env[c].keys.size() >= 2 && env[c].post == 2) repeat = true;
  finishList(out, repeat ? 1 : 0);
  return true;
}

// The engine's values of a list (9 channels: a motion) at a frame, with the camera's
// evaluation (keys one frame apart held).
void evalKeys(const KeyList& list, int channels, double frame, float* got) {
  if (channels == 9) evalMotion(static_cast<const Motion*>(&list), got, frame, 0);
  else evalEnvelope(static_cast<const Envelope*>(&list), got, frame, 0);
}

double toleranceOf(double low, double high) { return LWS_SAMPLE_TOLERANCE * std::max(high - low, 1.0); }

// Whether the engine's evaluation of list stays within the tolerance of LightWave's values
// at every whole and half frame of the range.
bool reproduces(const KeyList& list, const LwsEnvelope* env, int channels, int first, int last, int interpolateShort) {
  int steps = 2 * (last - first);
  std::vector<double> low(channels, 1e300), high(channels, -1e300), want(static_cast<size_t>(steps + 1) * channels);
  for (int s = 0; s <= steps; s++)
    for (int c = 0; c < channels; c++) {
      double v = lwsEvaluate(env[c], first + 0.5 * s);
      want[static_cast<size_t>(s) * channels + c] = v;
      low[c] = std::min(low[c], v);
      high[c] = std::max(high[c], v);
    }
  for (int s = 0; s <= steps; s++) {
    float got[9];
    if (channels == 9) evalMotion(static_cast<const Motion*>(&list), got, first + 0.5 * s, interpolateShort);
    else evalEnvelope(static_cast<const Envelope*>(&list), got, first + 0.5 * s, interpolateShort);
    for (int c = 0; c < channels; c++)
      if (!(std::fabs(got[c] - want[static_cast<size_t>(s) * channels + c]) <= toleranceOf(low[c], high[c])))
        return false;
  }
  return true;
}

// Sampled keys: LightWave's values at whole frames, joined linearly; a key is left out when
// the line between its neighbours passes every frame in between within the tolerance. With
// interpolateShort 0 keys stay at least two frames apart (nearer keys would be held).
void sampleEnvelopes(const LwsEnvelope* env, int channels, int first, int last, int interpolateShort, KeyList& out) {
  int minimum = interpolateShort ? 1 : 2;
  int frames = last - first + 1;
  std::vector<double> v(static_cast<size_t>(frames) * channels);
  std::vector<double> tol(channels);
  for (int c = 0; c < channels; c++) {
    double low = 1e300, high = -1e300;
    for (int f = 0; f < frames; f++) {
      double x = lwsEvaluate(env[c], first + f);
      v[static_cast<size_t>(f) * channels + c] = x;
      low = std::min(low, x);
      high = std::max(high, x);
    }
    tol[c] = toleranceOf(low, high);
  }
  auto at = [&](int f, int c) { return v[static_cast<size_t>(f) * channels + c]; };
  auto fits = [&](int i, int j) {
    for (int k = i + 1; k < j; k++)
      for (int c = 0; c < channels; c++) {
        double line = at(i, c) + (at(j, c) - at(i, c)) * (k - i) / (j - i);
        if (!(std::fabs(line - at(k, c)) <= tol[c])) return false;
      }
    return true;
  };
  // Frames where LightWave has a key: a curve may turn sharply there, so held lists end their
  // spans on them where they can.
  std::vector<char> keyed(static_cast<size_t>(frames), 0);
  for (int c = 0; c < channels && !interpolateShort; c++)
    for (const LwsKey& k : env[c].keys) {
      double f = k.time - first;
      if (f >= 0 && f <= frames - 1 && std::fabs(f - std::round(f)) < 1e-4) keyed[static_cast<size_t>(std::lround(f))] = 1;
    }
  auto canEnd = [&](int j) { return frames - 1 - j == 0 || frames - 1 - j >= minimum; };
  std::vector<int> chosen{0};
  for (int i = 0; i < frames - 1;) {
    int j = frames - 1;
    if (frames - 1 - i >= 2 * minimum) {
      // Longest span from i that fits, leaving at least the minimum span after it.
      j = i + minimum;
      while (j + 1 - i <= MAX_SAMPLE_SPAN && canEnd(j + 1) && fits(i, j + 1)) j++;
      if (!interpolateShort) {
        for (int m = i + minimum; m < j; m++)
          if (keyed[static_cast<size_t>(m)] && canEnd(m)) {
            j = m;
            break;
          }
        // A key one frame past a forced two-frame span: a span of three reaches it.
        if (j == i + 2 && !keyed[static_cast<size_t>(j)] && j + 1 < frames && keyed[static_cast<size_t>(j) + 1] && canEnd(j + 1)) j++;
      }
    }
    chosen.push_back(j);
    i = j;
  }
  Key* keys = allocKeys(out, static_cast<int>(chosen.size()));
  for (size_t n = 0; n < chosen.size(); n++) {
    keys[n].frame = first + chosen[n];
    keys[n].linear = 1;
    for (int c = 0; c < channels; c++) keys[n].values[c] = toFloat(at(chosen[n], c));
  }
  finishList(out, 0);
  if (interpolateShort) return;
  // Spans kept two frames long because a line misses the frame between: the engine's spline
  // through the sampled keys follows a curve far closer, so such a span takes it where it
  // does better. A span's spline depends only on the keys' values and frames, never on the
  // other spans' linear flags, so each span is judged alone.
  auto spanError = [&](int n) {
    double worst = 0;
    for (int f = chosen[static_cast<size_t>(n) - 1] + 1; f < chosen[static_cast<size_t>(n)]; f++) {
      float got[9];
      evalKeys(out, channels, first + f, got);
      for (int c = 0; c < channels; c++) worst = std::max(worst, std::fabs(got[c] - at(f, c)) / tol[c]);
    }
    return worst;
  };
  for (int n = 1; n < out.count; n++) {
    double asLine = spanError(n);
    if (asLine <= 1) continue;
    keys[n].linear = 0;
    if (!(spanError(n) < asLine)) keys[n].linear = 1;
  }
  keys[out.count].linear = keys[out.count - 1].linear;
}

}  // namespace

void lwsTrackValues(const LwsTrack& track, int channels, const double* defaults, bool angles, double frame, double* out) {
  if (track.oldForm) {  // version 1 keys are evaluated by the engine's own spline
    KeyList list = {};
    copyOldKeys(track, channels, defaults, list);
    float got[9];
    if (channels == 9) evalMotion(static_cast<const Motion*>(&list), got, frame, 1);
    else evalEnvelope(static_cast<const Envelope*>(&list), got, frame, 1);
    for (int c = 0; c < channels; c++) out[c] = got[c];
    sceneFree(list.keys);
    return;
  }
  LwsEnvelope env[9];
  channelsOf(track, channels, defaults, angles, env);
  for (int c = 0; c < channels; c++) out[c] = lwsEvaluate(env[c], frame);
}

LwsKeying lwsTrackToKeys(const LwsTrack& track, int firstFrame, int lastFrame, int channels, int interpolateShort,
                         const double* defaults, bool angles, KeyList& out) {
  sceneFree(out.keys);
  out.keys = nullptr;
  if (track.oldForm) {
    copyOldKeys(track, channels, defaults, out);
    return LwsKeying::Copied;
  }
  LwsEnvelope env[9];
  channelsOf(track, channels, defaults, angles, env);
  if (copyEnvelopes(env, channels, out)) {
    if (reproduces(out, env, channels, firstFrame, lastFrame, interpolateShort)) return LwsKeying::Copied;
    sceneFree(out.keys);
    out.keys = nullptr;
  }
  sampleEnvelopes(env, channels, firstFrame, lastFrame, interpolateShort, out);
  return LwsKeying::Sampled;
}
