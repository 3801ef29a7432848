// libFuzzer target for the lyric list and the key script: any text is read into at most 256
// events whose names fit their fields (or lines are refused), and the placement and drawing of
// every event stay inside a small screen.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "demo/lyrics.h"
#include "platform/keyboard.h"

namespace {
constexpr size_t kMaxInput = 64 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  std::vector<char> text(data, data + size);
  text.push_back(0);
  int count = parseLyricText(text.data(), static_cast<int>(size));
  if (count < 0 || count > MAX_LYRIC_EVENTS || count != lyricEventCount()) std::abort();
  static std::vector<uint8_t> alpha(7 * 5, 200), colour(7 * 5, 3);
  static std::vector<uint16_t> palette(1024, 128);
  static std::vector<uint32_t> frame(32 * 24 + 16, 0);
  static bool tables = (buildLyricTables(), true);  // built once: they never change
  (void)tables;
  for (int i = 0; i < count; i++) {
    const LyricEvent* e = lyricEvent(i);
    if (std::strlen(e->alphaName) >= LYRIC_NAME_SIZE || std::strlen(e->textureName) >= LYRIC_NAME_SIZE) std::abort();
    LyricPicture pic{7, 5, alpha.data(), colour.data(), 7, palette.data()};
    for (int32_t age : {0, 1000, 70000}) drawLyricPicture(frame.data(), 32, 24, pic, placeLyric(*e, age, 7, 5));
  }
  for (int i = 32 * 24; i < 32 * 24 + 16; i++)
    if (frame[i] != 0) std::abort();
  std::vector<char> keys(data, data + size);
  keys.push_back(0);
  parseKeyScript(keys.data());
  clearKeyScript();
  releaseLyrics();
  return 0;
}
