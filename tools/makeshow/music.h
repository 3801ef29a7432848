// The sample show's two tunes, composed here and rendered by the synthesiser.
#pragma once
#include "makeshow/synth.h"

// Which parts play in a stretch of bars.
enum Part : unsigned {
  kPads = 1, kArp = 2, kHats = 4, kKick = 8, kBass = 16, kSnare = 32, kLead = 64, kBell = 128, kRoll = 256,
  kFill = 512
};
struct Section {
  int bars;
  unsigned parts;
};

struct TunePlan {
  int rate;
  double bpm;
  int chordRoots[4];       // MIDI roots of the four-bar progression (bass octave)
  bool chordMinor[4];      // minor or major triad
  std::vector<Section> sections;
  std::vector<int> melody;  // 32 eighth-note steps (4 bars): MIDI note, 0 rest, -1 hold
  std::vector<int> melodyB;  // the answer phrase, same form
};

TunePlan firstTunePlan();   // "Lumen": A minor, 126 BPM, 44100 Hz stereo
TunePlan secondTunePlan();  // "Drift": D minor, 120 BPM, 22050 Hz mono
Song composeTune(const TunePlan& plan);
// The bar at which each section starts, and the total.
std::vector<int> sectionStarts(const TunePlan& plan);
