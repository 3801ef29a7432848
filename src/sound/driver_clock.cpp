// The clock driver of the null device: no sound at all, but a ring that "plays" at the
// format's byte rate as measured by the system clock, so the poll function and the demo clock
// run exactly as with a real device.
#include <cstdlib>

#include "core/clock.h"
#include "sound/player.h"

namespace {
struct ClockRing {
  unsigned char* ring = nullptr;
  int length = 0;
  int bytesPerSecond = 1;
  int32_t startTime = 0;
};
ClockRing clockRing;

int64_t elapsed() { return clockElapsed(systemClock(), clockRing.startTime); }

int clockGetPlayPosition() {
  if (clockRing.length <= 0) return 0;
  return static_cast<int>(elapsed() * clockRing.bytesPerSecond / 65536 % clockRing.length);
}

void clockCommitWrite(int) {}

int32_t clockGetPlayTime() {
  int64_t ringTime = static_cast<int64_t>(clockRing.length) * 65536 / clockRing.bytesPerSecond;
  return static_cast<int32_t>(elapsed() - ringTime);
}

void clockSetFormat(int rate, int requestedFormat) {
  if (rate < 5000) rate = 5000;
  if (rate > 48000) rate = 48000;
  player.rate = rate;
  player.format = requestedFormat & (SAMPLE_STEREO | SAMPLE_16BIT | SAMPLE_SIGNED);
}

void clockCloseBuffer() {
  std::free(clockRing.ring);
  clockRing.ring = nullptr;
  clockRing.length = 0;
}

int clockOpenBuffer(void** ringOut, int* length) {
  clockCloseBuffer();
  int bytes = *length;
  // A ring shorter than one word could not hold a frame, and a zero length would leave the
  // play position without a modulus.
  if (bytes < 4) bytes = 4;
  if (bytes > 0x0FFFFFFF) bytes = 0x0FFFFFFF;
  unsigned char* ring = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
  if (!ring) return 0;
  fillSilence(ring, bytes, player.format);
  clockRing.ring = ring;
  clockRing.length = bytes;
  clockRing.bytesPerSecond = player.rate << frameShift(player.format);
  clockRing.startTime = systemClock();
  player.getPlayPosition = clockGetPlayPosition;
  player.commitWrite = clockCommitWrite;
  player.getPlayTime = clockGetPlayTime;
  player.pollOnCaller = 0;
  *ringOut = ring;
  *length = bytes;
  return 1;
}

int clockProbeDevice(PlayerDevice* entry) {
  entry->driver = &clockPlayerDriver;
  entry->channels = 2;
  return 1;
}

int clockInitDevice(PlayerDevice*) {
  player.setFormat = clockSetFormat;
  player.openBuffer = clockOpenBuffer;
  player.closeBuffer = clockCloseBuffer;
  return 1;
}

void clockCloseDevice() {
  clockCloseBuffer();
  player.openBuffer = nullptr;
}
}  // namespace

const PlayerDriver clockPlayerDriver = {"Super High Quality Quiet Player", clockProbeDevice, clockInitDevice,
                                        clockCloseDevice};
