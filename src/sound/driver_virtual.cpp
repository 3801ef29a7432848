#include "sound/driver_virtual.h"

#include <cstdlib>

namespace {
struct VirtualRing {
  unsigned char* ring = nullptr;
  int length = 0;
  int frameBytes = 1;
  int frames = 0;
  int rate = 1;
  int format = 0;
  int64_t elapsed = 0;         // device time since openBuffer, 1/65536 s
  int64_t origin = 0;          // the device time of play time 0: one ring, rounded up
  int64_t playedFrames = 0;    // frames handed to the sink
  int maxChannels = 2;
  int maxBits = 16;
  CaptureHooks hooks{};
};
VirtualRing virtualRing;

int virtualGetPlayPosition() {
  if (virtualRing.frames <= 0) return 0;
  return static_cast<int>(virtualRing.playedFrames % virtualRing.frames) * virtualRing.frameBytes;
}

void virtualCommitWrite(int) {}

int32_t virtualGetPlayTime() { return static_cast<int32_t>(virtualRing.elapsed - virtualRing.origin); }

// Frames played by the device time: the ring's silence before the origin, then the tune's
// frames counted from the origin, so that no rounding of the ring's duration shifts them.
int64_t framesDue(int64_t elapsed) {
  const VirtualRing& r = virtualRing;
  if (elapsed < r.origin) return elapsed * r.rate / 65536;  // below r.frames, as origin is rounded up
  return r.frames + (elapsed - r.origin) * r.rate / 65536;
}

void virtualSetFormat(int rate, int requestedFormat) {
  if (rate < 5000) rate = 5000;
  if (rate > 64000) rate = 64000;
  player.rate = rate;
  int format = requestedFormat & (SAMPLE_STEREO | SAMPLE_16BIT | SAMPLE_SIGNED);
  if (virtualRing.maxChannels < 2) format &= ~SAMPLE_STEREO;
  if (virtualRing.maxBits < 16) format &= ~(SAMPLE_16BIT | SAMPLE_SIGNED);
  player.format = format;
}

void virtualCloseBuffer() {
  if (virtualRing.ring && virtualRing.hooks.closed) virtualRing.hooks.closed(virtualRing.hooks.user);
  std::free(virtualRing.ring);
  virtualRing.ring = nullptr;
  virtualRing.length = 0;
  virtualRing.frames = 0;
}

int virtualOpenBuffer(void** ringOut, int* length) {
  virtualCloseBuffer();
  int frameBytes = 1 << frameShift(player.format);
  int bytes = *length;
  if (bytes > 0x0FFFFFFF) bytes = 0x0FFFFFFF;
  bytes -= bytes % frameBytes;
  if (bytes < 4) bytes = 4;
  unsigned char* ring = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
  if (!ring) return 0;
  fillSilence(ring, bytes, player.format);
  virtualRing.ring = ring;
  virtualRing.length = bytes;
  virtualRing.frameBytes = frameBytes;
  virtualRing.frames = bytes / frameBytes;
  virtualRing.rate = player.rate;
  virtualRing.format = player.format;
  virtualRing.elapsed = 0;
  virtualRing.origin = (static_cast<int64_t>(virtualRing.frames) * 65536 + player.rate - 1) / player.rate;
  virtualRing.playedFrames = 0;
  player.getPlayPosition = virtualGetPlayPosition;
  player.commitWrite = virtualCommitWrite;
  player.getPlayTime = virtualGetPlayTime;
  player.pollOnCaller = 1;
  *ringOut = ring;
  *length = bytes;
  return 1;
}

int virtualProbeDevice(PlayerDevice* entry) {
  entry->driver = &virtualPlayerDriver;
  entry->channels = 2;
  return 1;
}

int virtualInitDevice(PlayerDevice*) {
  player.setFormat = virtualSetFormat;
  player.openBuffer = virtualOpenBuffer;
  player.closeBuffer = virtualCloseBuffer;
  return 1;
}

void virtualCloseDevice() {
  virtualCloseBuffer();
  player.openBuffer = nullptr;
  player.pollOnCaller = 0;
}

// Hands frames [first, first + count) of the endless playback to the sink; they lie in the
// ring at first modulo its frame count, wrapping once at most since count <= frames.
void handOn(int64_t first, int count) {
  const CaptureHooks& hooks = virtualRing.hooks;
  if (!hooks.play || count <= 0) return;
  int at = static_cast<int>(first % virtualRing.frames);
  int head = virtualRing.frames - at < count ? virtualRing.frames - at : count;
  int fb = virtualRing.frameBytes;
  hooks.play(hooks.user, virtualRing.ring + at * fb, head * fb);
  if (count > head) hooks.play(hooks.user, virtualRing.ring, (count - head) * fb);
}

// As handOn, telling the hooks where the play time passes 0 (after the ring's first frames).
void capture(int64_t first, int count) {
  int64_t zero = virtualRing.frames;
  if (first < zero && first + count >= zero) {
    int before = static_cast<int>(zero - first);
    handOn(first, before);
    if (virtualRing.hooks.timeZero) virtualRing.hooks.timeZero(virtualRing.hooks.user, virtualRing.rate, virtualRing.format);
    handOn(zero, count - before);
  } else {
    handOn(first, count);
  }
}
}  // namespace

const PlayerDriver virtualPlayerDriver = {"Virtual Player", virtualProbeDevice, virtualInitDevice,
                                          virtualCloseDevice};

void virtualSetDeviceLimits(int channels, int bits) {
  virtualRing.maxChannels = channels;
  virtualRing.maxBits = bits;
}

void virtualSetCapture(CaptureSink sink, void* user) { virtualRing.hooks = CaptureHooks{sink, nullptr, nullptr, user}; }

void virtualSetCapture(const CaptureHooks& hooks) { virtualRing.hooks = hooks; }

void virtualAdvance(int32_t timeUnits) {
  if (!virtualRing.ring || timeUnits <= 0) return;
  virtualRing.elapsed += timeUnits;
  // Frames due at the new time, from the total so that no rounding accumulates.
  int64_t due = framesDue(virtualRing.elapsed);
  // The writer refills exactly what was played since its last call; more than a ring at once
  // would look like nothing played at all, so larger advances go in half-ring steps.
  int64_t step = virtualRing.frames / 2 > 0 ? virtualRing.frames / 2 : 1;
  while (virtualRing.playedFrames < due) {
    int64_t count = due - virtualRing.playedFrames < step ? due - virtualRing.playedFrames : step;
    capture(virtualRing.playedFrames, static_cast<int>(count));
    virtualRing.playedFrames += count;
    pollOnCallerThread();
  }
}
