// A small deterministic software synthesiser for the sample show's music: oscillators, noise and
// envelopes make the instruments, notes are placed on a beat grid and mixed into a stereo bus.
#pragma once
#include <cstdint>
#include <vector>

enum class Instrument { Kick, Snare, Hat, OpenHat, Bass, Pad, Lead, Arp, Bell };

// One note: start and length in beats, a MIDI note number (ignored by the drums), velocity
// 0..1 and pan -1 (left) .. 1 (right).
struct Note {
  double beat;
  double length;
  Instrument instrument;
  int pitch;
  float velocity;
  float pan;
};

struct Song {
  int rate = 44100;
  double bpm = 126;
  double beats = 0;  // the song's length in beats
  std::vector<Note> notes;
  // Sends to the echo (quarter-note-dotted delay) per instrument, and the amount the pads and
  // bass duck under the kick (0: none).
  float leadEcho = 0.3f;
  float duck = 0.5f;
};

// The mixed song, interleaved stereo floats in -1..1 (soft limited), frames = beats at bpm.
std::vector<float> renderSong(const Song& song);

// Mixes down to 16-bit PCM with `channels` 1 (mono sum) or 2.
std::vector<int16_t> toPcm16(const std::vector<float>& stereo, int channels);

double midiHz(int note);
