/*
 * Turns a Song into interleaved stereo floats and then into 16-bit PCM. renderSong converts each
 * note's beat to a start frame and a length in seconds, packs them into a Voice and hands it to a
 * renderer that adds samples into one of four buses: kicks, drums (snare and hats), leads (lead
 * and bell) and ducked (bass, pad, arp). One Noise generator, seeded the same on every call, is
 * shared by all snare and hat notes in note order, so reordering notes changes their noise. The
 * buses are then summed with an echo on the leads and kick-driven ducking, normalised and
 * soft-limited, and toPcm16 scales the result to integers.
 */
#include "makeshow/synth.h"

#include <algorithm>
#include <cmath>

namespace {

const double kTwoPi = 6.283185307179586;

// A 32-bit linear congruential generator: the same noise on every run and machine.
struct Noise {
  uint32_t state;
  float next() {
    state = state * 1664525u + 1013904223u;
    // The state is read as a signed 32-bit number and scaled by 1/2^31, so the result lies in -1
    // up to just under 1.
    return static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
  }
};

struct Bus {
  std::vector<float> left, right;
  void add(size_t i, float v, float pan) {
    // Samples past the end of the bus are dropped, so a note whose tail runs beyond the song's
    // frames is cut off.
    if (i >= left.size()) return;
    // Constant-power pan.
    float a = (pan + 1.0f) * 0.25f * 3.14159265f;
    // With pan -1 the angle is 0 (left only), with 0 it is pi/4 (both sides at about 0.707), with
    // 1 it is pi/2 (right only).
    left[i] += v * std::cos(a);
    right[i] += v * std::sin(a);
  }
};

// A naive sawtooth from a phase in 0..1; the instruments low-pass it, and the notes used stay
// low enough that aliasing is not heard.
float saw(double phase) { return static_cast<float>(2.0 * (phase - std::floor(phase)) - 1.0); }
// Gives +0.8 for the first `width` fraction of each cycle and -0.8 for the rest.
float pulse(double phase, double width) { return phase - std::floor(phase) < width ? 0.8f : -0.8f; }
float triangle(double phase) {
  double p = phase - std::floor(phase);
  return static_cast<float>(p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p);
}

// Attack, decay to sustain, release after the note's length; t and all times in seconds.
float adsr(double t, double length, double attack, double decay, double sustain, double release) {
  // With decay 0 the middle branch is never taken, so there is no division by zero. Example:
  // attack 0.01, decay 0.2, sustain 0.75, at t = 0.11 the level is 1 - 0.25 * 0.1 / 0.2 = 0.875.
  double level;
  if (t < attack) level = t / attack;
  else if (t < attack + decay) level = 1.0 - (1.0 - sustain) * (t - attack) / decay;
  else level = sustain;
  if (t > length) {
    double r = (t - length) / release;
    level *= r >= 1.0 ? 0.0 : 1.0 - r;
  }
  return static_cast<float>(level);
}

struct Voice {
  // The note is held by reference and must outlive the Voice; start is the first frame, and rate
  // is a double so that i / rate divides in floating point.
  const Note& note;
  size_t start;
  double rate;
  double length;  // seconds
};

// Always 0.45 s long, whatever the note's length or pitch. The frequency sweeps from 155 Hz
// towards 45 Hz and is accumulated into the phase so that it never jumps, and a linear click fades
// out over the first 60 samples.
void renderKick(const Voice& v, Bus& bus) {
  double phase = 0;
  size_t n = static_cast<size_t>(0.45 * v.rate);
  for (size_t i = 0; i < n; i++) {
    double t = i / v.rate;
    double hz = 45.0 + 110.0 * std::exp(-t * 28.0);
    phase += hz / v.rate;
    float click = i < 60 ? 0.3f * (1.0f - i / 60.0f) : 0.0f;
    float s = static_cast<float>(std::sin(kTwoPi * phase) * std::exp(-t * 7.0)) + click;
    bus.add(v.start + i, s * v.note.velocity, v.note.pan);
  }
}

void renderSnare(const Voice& v, Bus& bus, Noise& noise, bool hat, bool open) {
  // Closed hat: 0.12 s, decaying at 38 per second; open hat: 0.35 s at 9; snare: 0.35 s at 16.
  // Each note draws n values from the shared noise.
  double decay = hat ? (open ? 9.0 : 38.0) : 16.0;
  size_t n = static_cast<size_t>((hat && !open ? 0.12 : 0.35) * v.rate);
  float low = 0, previous = 0;
  for (size_t i = 0; i < n; i++) {
    double t = i / v.rate;
    float white = noise.next();
    float s;
    if (hat) {
      s = (white - previous) * 0.5f;  // first difference: a crude high pass
      previous = white;
    } else {
      // A one-pole low pass on the noise, mixed with a 185 Hz sine that decays quickly.
      low += 0.35f * (white - low);
      s = 0.8f * low + 0.5f * static_cast<float>(std::sin(kTwoPi * 185.0 * t) * std::exp(-t * 30.0));
    }
    bus.add(v.start + i, s * static_cast<float>(std::exp(-t * decay)) * v.note.velocity, v.note.pan);
  }
}

// Saw or pulse voices through a one-pole low pass whose cut-off follows an envelope.
void renderTonal(const Voice& v, Bus& bus) {
  const Instrument kind = v.note.instrument;
  double hz = midiHz(v.note.pitch);
  double release = kind == Instrument::Pad ? 0.9 : kind == Instrument::Bass ? 0.05 : 0.25;
  // The note's length plus its release, so the release tail is rendered too; Arp and Bell both get
  // 0.25 s.
  size_t n = static_cast<size_t>((v.length + release) * v.rate);
  float state = 0, state2 = 0;
  // Three slightly detuned saws, each offset in phase by its own factor so they do not start
  // aligned.
  const double detune[3] = {1.0, 1.0045, 0.9962};
  for (size_t i = 0; i < n; i++) {
    double t = i / v.rate;
    // cutoff is the per-sample coefficient of the one-pole filters below; the bell's 1.0 passes
    // raw through unchanged.
    float raw = 0, env = 1, cutoff = 0.2f;
    switch (kind) {
      case Instrument::Bass:
        // A saw plus a sine one octave below.
        raw = 0.7f * saw(hz * t) + 0.5f * static_cast<float>(std::sin(kTwoPi * hz * 0.5 * t));
        env = adsr(t, v.length, 0.004, 0.15, 0.7, release);
        cutoff = 0.03f + 0.12f * static_cast<float>(std::exp(-t * 12.0));
        break;
      case Instrument::Pad:
        for (double d : detune) raw += 0.33f * saw(hz * d * t + d);
        env = adsr(t, v.length, 0.35, 0.5, 0.8, release);
        // The cut-off wobbles at 0.25 Hz between 0.015 and 0.055.
        cutoff = 0.035f + 0.02f * static_cast<float>(std::sin(kTwoPi * 0.25 * t));
        break;
      case Instrument::Lead: {
        // Vibrato 0.4% deep at 5.5 Hz, fading in over the first third of a second.
        double vib = 1.0 + 0.004 * std::sin(kTwoPi * 5.5 * t) * std::min(1.0, t * 3.0);
        raw = 0.6f * pulse(hz * vib * t, 0.35) + 0.4f * saw(hz * vib * 1.003 * t);
        env = adsr(t, v.length, 0.01, 0.2, 0.75, release);
        cutoff = 0.12f + 0.15f * static_cast<float>(std::exp(-t * 6.0));
        break;
      }
      case Instrument::Arp:
        raw = triangle(hz * t) + 0.3f * pulse(hz * 2.0 * t, 0.5);
        // With decay 0 and sustain 1, adsr supplies only the attack and the release; the
        // exponential does the decay.
        env = static_cast<float>(std::exp(-t * 9.0)) * adsr(t, v.length, 0.002, 0.0, 1.0, release);
        cutoff = 0.25f;
        break;
      default:  // bell: two inharmonic sines
        raw = static_cast<float>(std::sin(kTwoPi * hz * t) + 0.4 * std::sin(kTwoPi * hz * 2.76 * t));
        env = static_cast<float>(std::exp(-t * 3.0)) * adsr(t, v.length, 0.002, 0.0, 1.0, release);
        cutoff = 1.0f;
    }
    // Two one-pole low passes in series.
    state += cutoff * (raw - state);
    state2 += cutoff * (state - state2);
    bus.add(v.start + i, state2 * env * v.note.velocity, v.note.pan);
  }
}

// A stereo echo: the bus fed back with the given delay and gain, left and right crossed.
void echo(Bus& bus, const Bus& send, size_t delay, float feedback) {
  // The feedback crosses channels, so repeats alternate sides. The fed-back copy, delayed once
  // more and crossed again, is added to bus at half gain; the send itself is not added here. A
  // delay at least as long as the bus adds nothing.
  std::vector<float> l(send.left), r(send.right);
  for (size_t i = delay; i < l.size(); i++) {
    l[i] += feedback * r[i - delay];
    r[i] += feedback * l[i - delay];
  }
  for (size_t i = delay; i < l.size(); i++) {
    bus.left[i] += 0.5f * r[i - delay];
    bus.right[i] += 0.5f * l[i - delay];
  }
}

}  // namespace

// Note 69 gives 440 Hz, 57 gives 220 Hz and 81 gives 880 Hz.
double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

std::vector<float> renderSong(const Song& song) {
  const double secondsPerBeat = 60.0 / song.bpm;
  // Example: 8 beats at 120 bpm and 44100 Hz give 8 * 0.5 * 44100 = 176400 frames.
  size_t frames = static_cast<size_t>(song.beats * secondsPerBeat * song.rate);
  Bus drums{std::vector<float>(frames), std::vector<float>(frames)};
  // The copies start as zeroed buses of the same length.
  Bus ducked = drums, leads = drums, kicks = drums;
  Noise noise{0x2545F491u};
  for (const Note& note : song.notes) {
    // Example: beat 2 at 120 bpm and 44100 Hz starts at frame 44100.
    Voice v{note, static_cast<size_t>(note.beat * secondsPerBeat * song.rate), static_cast<double>(song.rate),
            note.length * secondsPerBeat};
    switch (note.instrument) {
      case Instrument::Kick: renderKick(v, kicks); break;
      case Instrument::Snare: renderSnare(v, drums, noise, false, false); break;
      case Instrument::Hat: renderSnare(v, drums, noise, true, false); break;
      case Instrument::OpenHat: renderSnare(v, drums, noise, true, true); break;
      case Instrument::Lead:
      case Instrument::Bell: renderTonal(v, leads); break;
      default: renderTonal(v, ducked); break;
    }
  }
  Bus mix = drums;
  // The delay is three quarters of a beat. leadEcho scales only the feedback: the default 0.3
  // gives 0.35, and 0 still leaves one delayed copy at half gain.
  echo(mix, leads, static_cast<size_t>(0.75 * secondsPerBeat * song.rate), 0.35f * song.leadEcho / 0.3f);
  // The pads and bass duck under the kick: a follower of the kick's level.
  float follower = 0;
  std::vector<float> out(frames * 2);
  // The small floor keeps a silent song from dividing by zero; it then scales silence and stays 0.
  float peak = 1e-6f;
  for (size_t i = 0; i < frames; i++) {
    float k = std::fabs(kicks.left[i]) + std::fabs(kicks.right[i]);
    // The follower jumps up to the kick's level at once and decays by 0.9996 per frame (time
    // constant about 2500 frames).
    follower = k > follower ? k : follower * 0.9996f;
    // With duck 0.5 and a follower at or above 1, the pads and bass play at half gain.
    float gain = 1.0f - song.duck * std::min(1.0f, follower);
    out[2 * i] = mix.left[i] + kicks.left[i] + leads.left[i] + gain * ducked.left[i];
    out[2 * i + 1] = mix.right[i] + kicks.right[i] + leads.right[i] + gain * ducked.right[i];
    peak = std::max(peak, std::max(std::fabs(out[2 * i]), std::fabs(out[2 * i + 1])));
  }
  // Normalise to a peak of 1.4, then a soft limiter brings it into -1..1 with some warmth.
  float scale = 1.4f / peak;
  // The loudest sample becomes tanh(1.4) * 0.97, about 0.86, and no output can exceed 0.97 in
  // size.
  for (float& s : out) s = std::tanh(s * scale) * 0.97f;
  return out;
}

// The number of frames is half the input size. Channel count 1 averages left and right; otherwise
// pairs are written interleaved. The scale of 32000 keeps a 0.97 peak at about 31040.
std::vector<int16_t> toPcm16(const std::vector<float>& stereo, int channels) {
  size_t frames = stereo.size() / 2;
  std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; i++) {
    if (channels == 1) {
      float m = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
      pcm[i] = static_cast<int16_t>(std::lround(m * 32000.0f));
    } else {
      pcm[2 * i] = static_cast<int16_t>(std::lround(stereo[2 * i] * 32000.0f));
      pcm[2 * i + 1] = static_cast<int16_t>(std::lround(stereo[2 * i + 1] * 32000.0f));
    }
  }
  return pcm;
}
