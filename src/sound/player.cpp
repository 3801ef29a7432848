#include "sound/player.h"

#include <cstring>

#include "core/log.h"

#ifdef __EMSCRIPTEN__
// In the browser the page's audio takes the place of SDL's.
#include "sound/driver_web.h"
#define sdlPlayerDriver webPlayerDriver
#endif

PlayerDevice playerDevices[PLAYER_DEVICE_COUNT] = {
    {"SDL audio device", &sdlPlayerDriver, nullptr, 1, 0},
    {"SDL audio device (converted)", &sdlPlayerDriver, nullptr, 0, 0},
    {"Null Device", &clockPlayerDriver, nullptr, 0, 0},
};

PlayerState player = {};

uint32_t silencePattern(int format) {
  if (format & SAMPLE_SIGNED) return 0;
  return (format & SAMPLE_16BIT) ? 0x80008000u : 0x80808080u;
}

void fillSilence(void* ring, int length, int format) {
  uint32_t pattern = silencePattern(format);
  unsigned char* out = static_cast<unsigned char*>(ring);
  int words = length / 4;
  for (int i = 0; i < words; ++i) std::memcpy(out + i * 4, &pattern, 4);
  // A length that is not a multiple of four ends with the pattern's first bytes.
  std::memcpy(out + words * 4, &pattern, static_cast<size_t>(length - words * 4));
}

int probePlayerDevices(void* window) {
  static const PlayerDriver* const drivers[PLAYER_DEVICE_COUNT] = {&sdlPlayerDriver, &sdlPlayerDriver,
                                                                   &clockPlayerDriver};
  static const int writePrimary[PLAYER_DEVICE_COUNT] = {1, 0, 0};
  int chosen = -1;
  for (int i = PLAYER_DEVICE_COUNT - 1; i >= 0; --i) {
    PlayerDevice& entry = playerDevices[i];
    entry.driver = drivers[i];
    entry.window = window;
    entry.writePrimary = writePrimary[i];
    entry.channels = 0;
    logText("zynInit/plr: probing ");
    logText(entry.name);
    logText(" ... ");
    if (entry.driver->probeDevice(&entry)) {
      logLine("found.");
      chosen = i;
    } else {
      logLine("failed.");
    }
  }
  return chosen;
}

int plrOpenPlayer(void** ringOut, int* framesOut, int32_t bufferTime) {
  if (!player.openBuffer) return 0;
  logLine("plrOpenPlayer: opening");
  // A buffer time that is not positive would ask for no ring at all, or for a ring of
  // gigabytes once taken as unsigned: refuse it.
  if (bufferTime <= 0) return 0;
  int shift = frameShift(player.format);
  uint64_t bytesPerSecond = static_cast<uint64_t>(static_cast<uint32_t>(player.rate)) << shift;
  uint64_t requested = (bytesPerSecond * static_cast<uint64_t>(bufferTime) / 65536) & ~uint64_t(15);
  if (requested > 0x0FFFFFFF) requested = 0x0FFFFFFF & ~15u;
  int length = static_cast<int>(requested);
  void* ring = nullptr;
  if (!player.openBuffer(&ring, &length)) return 0;
  player.ring = ring;
  player.ringBytes = length;
  player.ringFrames = length >> shift;
  *framesOut = player.ringFrames;
  *ringOut = ring;
  return 1;
}

void plrClosePlayer() {
  logLine("plrClosePlayer: closing");
  if (player.closeBuffer) player.closeBuffer();
  player.ring = nullptr;
  player.ringBytes = 0;
  player.ringFrames = 0;
}
