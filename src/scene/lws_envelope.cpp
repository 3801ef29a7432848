// LightWave's evaluation of a per-channel envelope: behaviours outside the keys, then a span
// shaped by its end key (TCB, Hermite, 1-D Bezier, linear, stepped, 2-D Bezier). The scene
// reader samples envelopes with it where the engine's own splines cannot follow them.
#include <algorithm>
#include <cmath>

#include "scene/lws_local.h"

namespace {

enum { TCB = 0, HERMITE = 1, BEZIER1 = 2, LINEAR = 3, STEPPED = 4, BEZIER2 = 5 };

// Outgoing tangent of key k0 towards k1 (the span's length as the unit of time), following
// k0's own shape.
double outgoing(const std::vector<LwsKey>& keys, size_t i0) {
  const LwsKey& k0 = keys[i0];
  const LwsKey& k1 = keys[i0 + 1];
  const LwsKey* prev = i0 > 0 ? &keys[i0 - 1] : nullptr;
  double d = k1.value - k0.value;
  double spacing = prev && k1.time != prev->time ? (k1.time - k0.time) / (k1.time - prev->time) : 1.0;
  switch (k0.shape) {
    case TCB:
    case LINEAR: {
      double t = k0.shape == TCB ? k0.p[0] : 0, c = k0.shape == TCB ? k0.p[1] : 0, b = k0.shape == TCB ? k0.p[2] : 0;
      double a = (1 - t) * (1 + c) * (1 + b), bb = (1 - t) * (1 - c) * (1 - b);
      return prev ? spacing * (a * (k0.value - prev->value) + bb * d) : bb * d;
    }
    case HERMITE:
    case BEZIER1:
      return k0.p[4] * (prev ? spacing : 1.0);
    case BEZIER2: {
      double span = k1.time - k0.time;
      return std::fabs(k0.p[2]) > 1e-5 ? k0.p[3] * span / k0.p[2] : k0.p[3] * span * 1e5;
    }
    default:
      return 0;
  }
}

// Incoming tangent of key k1 from k0, following k1's own shape.
double incoming(const std::vector<LwsKey>& keys, size_t i1) {
  const LwsKey& k0 = keys[i1 - 1];
  const LwsKey& k1 = keys[i1];
  const LwsKey* next = i1 + 1 < keys.size() ? &keys[i1 + 1] : nullptr;
  double d = k1.value - k0.value;
  double spacing = next && next->time != k0.time ? (k1.time - k0.time) / (next->time - k0.time) : 1.0;
  switch (k1.shape) {
    case TCB:
    case LINEAR: {
      double t = k1.shape == TCB ? k1.p[0] : 0, c = k1.shape == TCB ? k1.p[1] : 0, b = k1.shape == TCB ? k1.p[2] : 0;
      double a = (1 - t) * (1 - c) * (1 + b), bb = (1 - t) * (1 + c) * (1 - b);
      return next ? spacing * (bb * (next->value - k1.value) + a * d) : a * d;
    }
    case HERMITE:
    case BEZIER1:
      return k1.p[3] * (next ? spacing : 1.0);
    case BEZIER2: {
      double span = k1.time - k0.time;
      return std::fabs(k1.p[0]) > 1e-5 ? k1.p[1] * span / k1.p[0] : k1.p[1] * span * 1e5;
    }
    default:
      return 0;
  }
}

double bezier(double x0, double x1, double x2, double x3, double u) {
  double v = 1 - u;
  return v * v * v * x0 + 3 * v * v * u * x1 + 3 * v * u * u * x2 + u * u * u * x3;
}

// A 2-D Bezier span: the parameter whose time is t (bisection, the time curve rising from
// key0 to key1), then the value curve at it.
double bezier2(const LwsKey& k0, const LwsKey& k1, double t) {
  double span = k1.time - k0.time;
  double x1 = k0.shape == BEZIER2 ? k0.time + k0.p[2] : k0.time + span / 3;
  double y1 = k0.shape == BEZIER2 ? k0.value + k0.p[3] : k0.value + k0.p[4] / 3;
  double x2 = k1.time + k1.p[0], y2 = k1.value + k1.p[1];
  double lo = 0, hi = 1, u = 0.5;
  for (int i = 0; i < 60; i++) {
    u = 0.5 * (lo + hi);
    double x = bezier(k0.time, x1, x2, k1.time, u);
    if (x == t) break;
    if (x > t) hi = u;
    else lo = u;
  }
  return bezier(k0.value, y1, y2, k1.value, u);
}

// t wrapped into [lo, hi]; cycles counts the whole periods taken off (negative before lo).
double wrap(double t, double lo, double hi, long long* cycles) {
  double r = hi - lo;
  if (!(r > 0)) {
    *cycles = 0;
    return lo;
  }
  double n = std::floor((t - lo) / r);
  if (!(std::fabs(n) < 1e15)) n = 0;
  *cycles = static_cast<long long>(n);
  return t - n * r;
}

}  // namespace

double lwsOutgoing(const LwsEnvelope& envelope, size_t key) {
  return key + 1 < envelope.keys.size() ? outgoing(envelope.keys, key) : 0;
}

double lwsIncoming(const LwsEnvelope& envelope, size_t key) {
  return key > 0 && key < envelope.keys.size() ? incoming(envelope.keys, key) : 0;
}

double lwsEvaluate(const LwsEnvelope& envelope, double frame) {
  const std::vector<LwsKey>& keys = envelope.keys;
  if (keys.empty()) return 0;
  if (keys.size() == 1) return keys[0].value;
  const LwsKey& first = keys.front();
  const LwsKey& last = keys.back();
  double t = frame, offset = 0;
  if (t < first.time || t > last.time) {
    int behaviour = t < first.time ? envelope.pre : envelope.post;
    long long cycles = 0;
    switch (behaviour) {
      case 0:
        return 0;
      case 2:
        t = wrap(t, first.time, last.time, &cycles);
        break;
      case 3:
        // Every other repetition runs backwards: mirrored within [first, last].
        t = wrap(t, first.time, last.time, &cycles);
        if (cycles % 2) t = first.time + last.time - t;
        break;
      case 4:
        t = wrap(t, first.time, last.time, &cycles);
        offset = static_cast<double>(cycles) * (last.value - first.value);
        break;
      case 5:
        if (t < first.time) {
          double span = keys[1].time - first.time;
          double slope = span != 0 ? outgoing(keys, 0) / span : 0;
          return first.value + slope * (t - first.time);
        } else {
          double span = last.time - keys[keys.size() - 2].time;
          double slope = span != 0 ? incoming(keys, keys.size() - 1) / span : 0;
          return last.value + slope * (t - last.time);
        }
      default:
        return t < first.time ? first.value : last.value;
    }
  }
  // The first key at or after t (keys are in increasing time order), at least key 1.
  size_t i1 = static_cast<size_t>(
      std::lower_bound(keys.begin() + 1, keys.end() - 1, t, [](const LwsKey& k, double v) { return k.time < v; }) -
      keys.begin());
  const LwsKey& k0 = keys[i1 - 1];
  const LwsKey& k1 = keys[i1];
  if (t <= k0.time) return k0.value + offset;
  if (t >= k1.time) return k1.value + offset;
  double u = (t - k0.time) / (k1.time - k0.time);
  switch (k1.shape) {
    case TCB:
    case HERMITE:
    case BEZIER1: {
      double u2 = u * u, u3 = u2 * u;
      double h2 = 3 * u2 - 2 * u3, h1 = 1 - h2, h4 = u3 - u2, h3 = h4 - u2 + u;
      return h1 * k0.value + h2 * k1.value + h3 * outgoing(keys, i1 - 1) + h4 * incoming(keys, i1) + offset;
    }
    case BEZIER2:
      return bezier2(k0, k1, t) + offset;
    case LINEAR:
      return k0.value + u * (k1.value - k0.value) + offset;
    case STEPPED:
      return k0.value + offset;
    default:
      return offset;
  }
}
