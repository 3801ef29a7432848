// The files of folder captures, for the whole-program tests: frame names, the frame count, the
// audio track, and a small show of two tunes that exercises them.
#pragma once
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/player_run.h"
#include "sound/sound_test_util.h"

// Two tunes of different formats, each part opened by a fade from its own colour: the first
// frame of a part shows the colour at full strength only when its clock is exactly 0.
// Nothing else draws, and the frame before each part is black (the first frame of the screen,
// the frame of "stoptune").
inline void writeTwoTuneShow(const TempDir& dir, int secondTuneStop = 30) {
  writeText(dir.file("final.scr"), "defscene 0 scene.ngs\r\n"
                                   "playtune 0 0 a.mp3\r\n"
                                   "fadein 0 48 16711680\r\n"
                                   "stoptune 24 0\r\n"
                                   "playtune 0 1 b.mp3\r\n"
                                   "fadein 0 48 255\r\n"
                                   "stoptune " + std::to_string(secondTuneStop) + " 1\r\n"
                                   "stopdemo 0\r\n");
  writeText(dir.file("lyrics.txt"), "; no lyrics in this show\r\n");
  writeWholeFile(dir.file("a.mp3"), toneMp3(44100, 2, 44100 * 3 / 2));
  writeWholeFile(dir.file("b.mp3"), toneMp3(22050, 1, 22050 * 2));
}

inline std::string frameName(int64_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(index));
  return name;
}

inline int countFrames(const std::string& folder) {
  int n = 0;
  while (std::filesystem::exists(folder + "/" + frameName(n))) n++;
  return n;
}

// The stereo samples of a capture's audio.wav.
inline std::vector<int16_t> trackOf(const std::string& folder) {
  std::vector<unsigned char> bytes;
  readWholeFile(folder + "/audio.wav", bytes);
  if (bytes.size() < 44) return {};
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

// Sample frames of the track before video frame `frames`.
inline int64_t trackFramesOf(int64_t frames, int fps) { return frames * 44100 / fps; }
