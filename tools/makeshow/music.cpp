/*
 * Turns a TunePlan into a Song's note list, each note placed by its start beat and length in
 * beats. composeTune walks the plan's sections bar by bar and adds drums and chord-based harmony
 * for each bar. Where the lead plays, it also adds a melody phrase every four bars. Each section's
 * parts bitmask chooses which instruments drums and harmony emit, and sectionStarts reports the
 * bar offsets of those same sections.
 */
#include "makeshow/music.h"

#include <cstddef>

namespace {

void add(Song& s, double beat, double length, Instrument i, int pitch, float velocity, float pan) {
  s.notes.push_back({beat, length, i, pitch, velocity, pan});
}

void drums(Song& s, double bar, unsigned parts, int barInSection, int sectionBars) {
  for (int b = 0; b < 4; b++) {
    double beat = bar + b;
    if (parts & kKick) add(s, beat, 0.5, Instrument::Kick, 0, 0.95f, 0);
    // The snare falls only on beats 1 and 3, the second and fourth counts of the bar.
    if ((parts & kSnare) && (b == 1 || b == 3)) add(s, beat, 0.5, Instrument::Snare, 0, 0.55f, 0.1f);
    if (parts & kHats) {
      add(s, beat + 0.5, 0.25, Instrument::OpenHat, 0, 0.22f, -0.3f);
      // Closed sixteenth hats on the beat, just after it and just before the next beat join the
      // open off-beat hat only where the snare also plays.
      if (parts & kSnare) {
        add(s, beat, 0.25, Instrument::Hat, 0, 0.14f, 0.3f);
        add(s, beat + 0.25, 0.25, Instrument::Hat, 0, 0.09f, 0.35f);
        add(s, beat + 0.75, 0.25, Instrument::Hat, 0, 0.1f, 0.35f);
      }
    }
  }
  // A snare roll rising over the last bar of a build, a short fill at the end of a section.
  bool last = barInSection == sectionBars - 1;
  // The roll is sixteen sixteenths filling the bar, its velocity climbing 0.03 a step from 0.15 to
  // 0.60.
  if ((parts & kRoll) && last)
    for (int k = 0; k < 16; k++) add(s, bar + k * 0.25, 0.25, Instrument::Snare, 0, 0.15f + 0.03f * k, 0);
  // The fill is four sixteenths over the bar's last beat, with velocity rising from 0.30 to 0.54
  // and pan moving from -0.2 to 0.1.
  if ((parts & kFill) && last)
    for (int k = 0; k < 4; k++) add(s, bar + 3 + k * 0.25, 0.25, Instrument::Snare, 0, 0.3f + 0.08f * k, -0.2f + 0.1f * k);
}

void harmony(Song& s, const TunePlan& p, double bar, unsigned parts, int chord) {
  int root = p.chordRoots[chord];
  int third = root + (p.chordMinor[chord] ? 3 : 4);
  // The triad sits two octaves above the bass root, with the fifth at root+31 (7+24); for minor
  // root 45 this gives 69, 72 and 76.
  int triad[3] = {root + 24, third + 24, root + 31};
  if (parts & kPads)
    for (int k = 0; k < 3; k++) add(s, bar, 3.9, Instrument::Pad, triad[k], 0.16f, -0.5f + 0.5f * k);
  if (parts & kBass) {
    // Root on the beat, octave on the off-beat eighth: the driving line under the kick.
    for (int k = 0; k < 8; k++) {
      int pitch = root + ((k & 1) ? 12 : 0);
      // The last eighth plays the fifth instead of the octave.
      if (k == 7) pitch = root + 7;
      add(s, bar + 0.5 * k, 0.42, Instrument::Bass, pitch, k & 1 ? 0.45f : 0.6f, 0);
    }
  }
  if (parts & kArp) {
    const int steps[8] = {0, 1, 2, 1, 3, 2, 1, 2};
    // steps indexes these four tones, the fourth being the root an octave up, and each arp note is
    // raised a further octave.
    int tones[4] = {triad[0], triad[1], triad[2], triad[0] + 12};
    for (int k = 0; k < 8; k++)
      add(s, bar + 0.5 * k, 0.4, Instrument::Arp, tones[steps[k]] + 12, 0.18f, k & 1 ? 0.6f : -0.6f);
  }
  // The bell sounds the triad's third two octaves higher.
  if (parts & kBell) add(s, bar, 2.0, Instrument::Bell, triad[1] + 24, 0.2f, 0.4f);
}

void melody(Song& s, const std::vector<int>& line, double start, float velocity) {
  for (std::size_t k = 0; k < line.size(); k++) {
    // Rests (0) and holds (-1) start no note; each hold lengthens the note before it.
    if (line[k] <= 0) continue;
    std::size_t length = 1;
    while (k + length < line.size() && line[k + length] == -1) length++;
    // Each step is an eighth, so 76 followed by two holds (length 3) lasts 1.45 beats, the 0.05
    // leaving a gap before the next note.
    add(s, start + 0.5 * k, 0.5 * length - 0.05, Instrument::Lead, line[k], velocity, 0.15f);
  }
}

}  // namespace

std::vector<int> sectionStarts(const TunePlan& plan) {
  std::vector<int> starts;
  int bar = 0;
  for (const Section& section : plan.sections) {
    starts.push_back(bar);
    bar += section.bars;
  }
  // The extra last entry is the total; sections of 8, 8, 16, 8, 8 and 4 bars give 0, 8, 16, 32,
  // 40, 48 and 52.
  starts.push_back(bar);
  return starts;
}

Song composeTune(const TunePlan& plan) {
  Song s;
  s.rate = plan.rate;
  s.bpm = plan.bpm;
  int bar = 0;
  for (const Section& section : plan.sections) {
    for (int i = 0; i < section.bars; i++, bar++) {
      double beat = 4.0 * bar;
      drums(s, beat, section.parts, i, section.bars);
      // The chord follows the bar count over the whole tune, so the progression runs on across
      // sections; since every section length here is a multiple of four, each section starts on
      // the first chord.
      harmony(s, plan, beat, section.parts, bar % 4);
      if ((section.parts & kLead) && i % 4 == 0) {
        // Within a section, four-bar blocks alternate between melody and melodyB, each 32-step
        // phrase filling exactly four bars.
        bool answer = (i / 4) % 2 == 1;
        melody(s, answer ? plan.melodyB : plan.melody, beat, 0.32f);
      }
    }
  }
  // A last chord and a cymbal-like open hat that ring out.
  s.beats = 4.0 * bar + 4.0;
  // One bar past the last section holds a final first chord, pads and bell only, plus one kick, to
  // ring out.
  harmony(s, plan, 4.0 * bar, kPads | kBell, 0);
  add(s, 4.0 * bar, 1.0, Instrument::Kick, 0, 0.8f, 0);
  return s;
}

TunePlan firstTunePlan() {
  TunePlan p;
  p.rate = 44100;
  p.bpm = 126;
  // Am F C G.
  const int roots[4] = {45, 41, 48, 43};
  const bool minor[4] = {true, false, false, false};
  for (int i = 0; i < 4; i++) p.chordRoots[i] = roots[i], p.chordMinor[i] = minor[i];
  p.sections = {{8, kPads},
                {8, kPads | kArp | kHats | kKick | kBass | kRoll},
                {16, kPads | kHats | kKick | kBass | kSnare | kLead | kFill},
                {8, kPads | kArp | kBell},
                {8, kPads | kArp | kHats | kKick | kBass | kSnare | kLead | kFill},
                {4, kPads | kBell}};
  // Two four-bar phrases in A minor over Am F C G.
  p.melody = {76, -1, -1, 74, 72, -1, 69, -1,  72, -1, 74, 76, -1, -1, 0, 0,
              79, -1, 76, -1, 74, -1, 72, -1,  74, -1, -1, -1, 71, -1, 0, 0};
  p.melodyB = {76, -1, 79, -1, 81, -1, 79, 76,  77, -1, -1, 76, 72, -1, 0, 0,
               76, -1, 74, 72, 74, -1, 79, -1,  74, -1, -1, -1, -1, -1, 0, 0};
  return p;
}

TunePlan secondTunePlan() {
  TunePlan p;
  p.rate = 22050;
  p.bpm = 120;
  // Dm Bb F C.
  const int roots[4] = {38, 46, 41, 48};
  const bool minor[4] = {true, false, false, false};
  for (int i = 0; i < 4; i++) p.chordRoots[i] = roots[i], p.chordMinor[i] = minor[i];
  // The sixteen-bar lead section plays melody and melodyB twice each.
  p.sections = {{4, kPads | kBell},
                {4, kPads | kArp | kHats | kBass | kRoll},
                {16, kPads | kArp | kHats | kKick | kBass | kSnare | kLead | kFill},
                {8, kPads | kBell | kArp},
                {4, kPads | kHats | kKick | kBass},
                {4, kPads}};
  p.melody = {74, -1, 77, -1, 76, 74, -1, -1,  70, -1, 74, -1, 77, -1, 0, 0,
              72, -1, 77, -1, 81, -1, 79, 77,  76, -1, -1, -1, 72, -1, 0, 0};
  p.melodyB = {81, -1, -1, 79, 77, -1, 74, -1,  77, -1, 79, -1, 82, -1, 0, 0,
               81, -1, 77, -1, 72, -1, 76, 77,  74, -1, -1, -1, -1, -1, 0, 0};
  return p;
}
