// The SDL player driver of entries 0 and 1. The ring is memory that the SDL audio callback
// plays from, round and round; the play position is the callback's read cursor, and the play
// time counts the bytes the callback has taken, interpolated between callbacks with the
// monotonic clock. A device that stops calling back, or that SDL removes, hands the play time
// over to the monotonic clock until the ring closes, so that the show goes on.
#include "sound/driver_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "sound/player.h"

namespace {
// How long the callback waits for the writer before it plays what the ring holds anyway (a
// writer that keeps up is never waited for on a real device; one that runs faster than real
// time waits a few milliseconds at most, unless the machine is busy), and how long after the
// ring opened it waits for the writer's first commit.
constexpr int WRITER_WAIT_MS = 250;
constexpr int64_t FIRST_COMMIT_GRACE_NS = 1000000000;
// A device whose callback has not run for this long while the ring plays has stopped
// delivering: a callback comes every few tens of milliseconds, and one that waits for the
// writer keeps signalling that it is alive.
constexpr int64_t DEVICE_STALL_NS = 500000000;

struct SdlPlayer {
  int subsystemUp = 0;
  int deviceMode = 0;  // the entry's write-primary flag, cleared when the device cannot be asked
  int queriedRate = 0, queriedRequest = -1, queriedChannels = 2, queriedBits = 16;
  SDL_AudioDeviceID device = 0;

  // Fixed while the device runs.
  unsigned char* ring = nullptr;
  int length = 0;
  int frameBytes = 1;
  int bytesPerSecond = 1;
  int64_t openTimeNs = 0;

  // Written by the callback.
  std::atomic<int> readCursor{0};
  std::atomic<int64_t> consumed{0};
  // The chunk the callback handed over last: bytes consumed before it, when, and its size;
  // published under a sequence count so the main thread reads the three together.
  std::atomic<uint32_t> chunkSequence{0};
  std::atomic<int64_t> chunkStart{0};
  std::atomic<int64_t> chunkTimeNs{0};
  std::atomic<int> chunkBytes{0};

  // Written by the output thread: the committed-byte counter (starts at minus the length)
  // and whether any commit has come yet.
  std::atomic<int64_t> committed{0};
  std::atomic<int> writerSeen{0};
  // Set while the ring closes, so that a waiting callback lets go at once.
  std::atomic<int> closing{0};
  int lastCommitted = 0;

  // When the callback last showed that it runs (on entry and while it waits for the writer).
  std::atomic<int64_t> heartbeatNs{0};
  // Set from the event loop when SDL reports the device removed.
  std::atomic<int> removed{0};

  // Read and written by the caller of getPlayTime.
  std::atomic<int64_t> lastPlayTime{0};
  // Once the device stops delivering, the play time follows the system clock from the value
  // it had then, until the ring closes.
  bool onSystemClock = false;
  int64_t stopTimeNs = 0;
  int64_t stopPlayTime = 0;
};
SdlPlayer sdl;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SDLCALL silentCallback(void*, Uint8* stream, int len) { std::memset(stream, 0, static_cast<size_t>(len)); }

// The writer refills behind the read cursor and stays one ring ahead of it. A callback that
// would read past what was written waits for it (a device that runs faster than real time,
// such as SDL's disk output, is paced by the writer this way); the cursor never catches up
// with the write position completely, or the writer would see a full ring as an empty one.
void waitForWriter(int64_t consumed, int len) {
  for (int waited = 0;; ++waited) {
    int64_t written = sdl.committed.load(std::memory_order_acquire) + sdl.length;
    if (consumed + len + sdl.frameBytes <= written + sdl.length) return;
    if (sdl.closing.load(std::memory_order_acquire)) return;
    sdl.heartbeatNs.store(nowNs(), std::memory_order_relaxed);
    if (sdl.writerSeen.load(std::memory_order_acquire)) {
      if (waited >= WRITER_WAIT_MS) return;
    } else if (nowNs() - sdl.openTimeNs > FIRST_COMMIT_GRACE_NS) {
      return;  // nobody writes: the ring plays round as it is
    }
    SDL_Delay(1);
  }
}

void publishChunk(int64_t start, int len) {
  uint32_t sequence = sdl.chunkSequence.load(std::memory_order_relaxed);
  sdl.chunkSequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  sdl.chunkStart.store(start, std::memory_order_relaxed);
  sdl.chunkTimeNs.store(nowNs(), std::memory_order_relaxed);
  sdl.chunkBytes.store(len, std::memory_order_relaxed);
  sdl.chunkSequence.store(sequence + 2, std::memory_order_release);
}

// Runs on SDL's audio thread: never allocates, never logs.
void SDLCALL ringCallback(void*, Uint8* stream, int len) {
  sdl.heartbeatNs.store(nowNs(), std::memory_order_relaxed);
  int64_t consumed = sdl.consumed.load(std::memory_order_relaxed);
  waitForWriter(consumed, len);
  publishChunk(consumed, len);
  int cursor = sdl.readCursor.load(std::memory_order_relaxed);
  int done = 0;
  while (done < len) {
    int part = sdl.length - cursor < len - done ? sdl.length - cursor : len - done;
    std::memcpy(stream + done, sdl.ring + cursor, static_cast<size_t>(part));
    done += part;
    cursor += part;
    if (cursor == sdl.length) cursor = 0;
  }
  sdl.readCursor.store(cursor, std::memory_order_release);
  sdl.consumed.store(consumed + len, std::memory_order_release);
}

int sdlGetPlayPosition() { return sdl.readCursor.load(std::memory_order_acquire); }

void sdlCommitWrite(int writePosition) {
  int64_t counter = sdl.committed.load(std::memory_order_relaxed);
  int64_t length = sdl.length;
  // % keeps the sign of its left operand, as the counter starts negative.
  counter += (writePosition - counter % length + length) % length;
  sdl.committed.store(counter, std::memory_order_release);
  sdl.lastCommitted = writePosition;
  sdl.writerSeen.store(1, std::memory_order_release);
}

// Whether the device still plays the ring: SDL has not reported it removed (its status then
// turns to stopped as well) and its callback ran within DEVICE_STALL_NS. Logs once when not.
bool deviceDelivers(int64_t now) {
  if (sdl.onSystemClock) return false;
  if (!sdl.device) return true;  // no ring plays: nothing to watch
  const char* reason = nullptr;
  if (sdl.removed.load(std::memory_order_acquire) || SDL_GetAudioDeviceStatus(sdl.device) == SDL_AUDIO_STOPPED)
    reason = "sound: the device was removed; play time follows the system clock";
  else if (now - std::max(sdl.heartbeatNs.load(std::memory_order_relaxed), sdl.openTimeNs) > DEVICE_STALL_NS)
    reason = "sound: the device stopped playing; play time follows the system clock";
  if (!reason) return true;
  logLine(reason);
  sdl.onSystemClock = true;
  sdl.stopTimeNs = now;
  sdl.stopPlayTime = sdl.lastPlayTime.load(std::memory_order_relaxed);
  return false;
}

int32_t sdlGetPlayTime() {
  int64_t now = nowNs();
  if (!deviceDelivers(now)) {
    int64_t time = sdl.stopPlayTime + (now - sdl.stopTimeNs) * 65536 / 1000000000;
    int64_t last = sdl.lastPlayTime.load(std::memory_order_relaxed);
    if (time < last) time = last;
    sdl.lastPlayTime.store(time, std::memory_order_relaxed);
    return static_cast<int32_t>(time);
  }
  int64_t start, timeNs;
  int bytes;
  uint32_t before, after;
  do {
    before = sdl.chunkSequence.load(std::memory_order_acquire);
    start = sdl.chunkStart.load(std::memory_order_relaxed);
    timeNs = sdl.chunkTimeNs.load(std::memory_order_relaxed);
    bytes = sdl.chunkBytes.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    after = sdl.chunkSequence.load(std::memory_order_relaxed);
  } while (before != after || (before & 1));
  // Between callbacks the chunk handed over last plays at the byte rate; the estimate never
  // passes its end, where the next callback's count takes over.
  int64_t played = start;
  if (bytes > 0) {
    int64_t sinceNs = now - timeNs;
    if (sinceNs < 0) sinceNs = 0;
    if (sinceNs > 10000000000LL) sinceNs = 10000000000LL;
    int64_t extra = sinceNs * sdl.bytesPerSecond / 1000000000;
    played += extra < bytes ? extra : bytes;
  }
  int64_t time = (played - sdl.length) * 65536 / sdl.bytesPerSecond;
  int64_t last = sdl.lastPlayTime.load(std::memory_order_relaxed);
  if (time < last) time = last;
  sdl.lastPlayTime.store(time, std::memory_order_relaxed);
  return static_cast<int32_t>(time);
}

SDL_AudioFormat sdlFormatOf(int format) { return (format & SAMPLE_16BIT) ? AUDIO_S16LSB : AUDIO_U8; }

// Asks the device for its own channel count and sample width at this rate.
int queryDevice(int rate, int requested) {
  if (rate == sdl.queriedRate && requested == sdl.queriedRequest) return 1;
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = sdlFormatOf(requested);
  want.channels = (requested & SAMPLE_STEREO) ? 2 : 1;
  want.samples = 1024;
  want.callback = silentCallback;
  SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FORMAT_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (!device) return 0;
  SDL_CloseAudioDevice(device);
  sdl.queriedRate = rate;
  sdl.queriedRequest = requested;
  sdl.queriedChannels = have.channels;
  sdl.queriedBits = SDL_AUDIO_BITSIZE(have.format);
  return 1;
}

void sdlSetFormat(int rate, int requestedFormat) {
  if (rate < 5000) rate = 5000;
  if (rate > 64000) rate = 64000;
  if (sdl.deviceMode && !queryDevice(rate, requestedFormat)) {
    logLine("warning: falling back to secondary buffer");
    sdl.deviceMode = 0;
  }
  player.rate = rate;
  player.format = sdlChooseFormat(requestedFormat, sdl.deviceMode, sdl.queriedChannels, sdl.queriedBits);
}

void sdlCloseBuffer() {
  sdl.closing.store(1, std::memory_order_release);
  if (sdl.device) SDL_CloseAudioDevice(sdl.device);  // waits for a callback in progress
  sdl.device = 0;
  sdl.closing.store(0, std::memory_order_release);
  std::free(sdl.ring);
  sdl.ring = nullptr;
}

void resetRingState(int length) {
  sdl.length = length;
  sdl.openTimeNs = nowNs();
  sdl.readCursor.store(0);
  sdl.consumed.store(0);
  sdl.chunkStart.store(0);
  sdl.chunkTimeNs.store(0);
  sdl.chunkBytes.store(0);
  sdl.committed.store(-static_cast<int64_t>(length));
  sdl.writerSeen.store(0);
  sdl.lastCommitted = 0;
  sdl.heartbeatNs.store(0);
  sdl.removed.store(0);
  sdl.onSystemClock = false;
  sdl.lastPlayTime.store(-static_cast<int64_t>(length) * 65536 / sdl.bytesPerSecond);
}

int sdlOpenBuffer(void** ringOut, int* lengthInOut) {
  sdlCloseBuffer();
  int format = player.format;
  int frameBytes = 1 << frameShift(format);
  int length = *lengthInOut;
  if (length < 4) length = 4;
  if (length > 0x0FFFFFFF) length = 0x0FFFFFFF;
  length -= length % frameBytes;
  SDL_AudioSpec want{}, have{};
  want.freq = player.rate;
  want.format = sdlFormatOf(format);
  want.channels = (format & SAMPLE_STEREO) ? 2 : 1;
  want.samples = static_cast<Uint16>(sdlCallbackFrames(length / frameBytes));
  want.callback = ringCallback;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device) {
    logLine("could not create secondary sound buffer");
    return 0;
  }
  // The callback must never take more than a quarter of the ring at once.
  if (static_cast<int64_t>(have.size) * 4 > length) length = static_cast<int>(have.size) * 4;
  unsigned char* ring = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
  if (!ring) {
    SDL_CloseAudioDevice(device);
    return 0;
  }
  fillSilence(ring, length, format);
  sdl.device = device;
  sdl.ring = ring;
  sdl.frameBytes = frameBytes;
  sdl.bytesPerSecond = player.rate * frameBytes;
  resetRingState(length);
  player.getPlayPosition = sdlGetPlayPosition;
  player.commitWrite = sdlCommitWrite;
  player.getPlayTime = sdlGetPlayTime;
  player.pollOnCaller = 0;
  SDL_PauseAudioDevice(device, 0);
  *ringOut = ring;
  *lengthInOut = length;
  return 1;
}

int sdlProbeDevice(PlayerDevice* entry) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec want{}, have{};
  want.freq = 44100;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = silentCallback;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (device) {
    entry->driver = &sdlPlayerDriver;
    entry->channels = have.channels >= 2 ? 2 : 1;
    SDL_CloseAudioDevice(device);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return device ? 1 : 0;
}

int sdlInitDevice(PlayerDevice* entry) {
  if (!sdl.subsystemUp) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    sdl.subsystemUp = 1;
  }
  sdl.deviceMode = entry->writePrimary;
  sdl.queriedRate = 0;
  sdl.queriedRequest = -1;
  sdl.queriedChannels = 2;
  sdl.queriedBits = 16;
  player.setFormat = sdlSetFormat;
  player.openBuffer = sdlOpenBuffer;
  player.closeBuffer = sdlCloseBuffer;
  return 1;
}

void sdlCloseDevice() {
  sdlCloseBuffer();
  player.openBuffer = nullptr;
  if (sdl.subsystemUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdl.subsystemUp = 0;
}
}  // namespace

void sdlAudioDeviceRemoved(uint32_t deviceId) {
  if (deviceId != 0 && deviceId == sdl.device) sdl.removed.store(1, std::memory_order_release);
}

const PlayerDriver sdlPlayerDriver = {"SDL Audio Player", sdlProbeDevice, sdlInitDevice, sdlCloseDevice};

int sdlChooseFormat(int requestedFormat, int deviceMode, int deviceChannels, int deviceBits) {
  int stereo = requestedFormat & SAMPLE_STEREO;
  int wide = requestedFormat & SAMPLE_16BIT;
  if (deviceMode) {
    stereo = deviceChannels >= 2 ? SAMPLE_STEREO : 0;
    wide = deviceBits >= 16 ? SAMPLE_16BIT : 0;
  }
  return stereo | wide | (wide ? SAMPLE_SIGNED : 0);
}

int sdlCallbackFrames(int ringFrames) {
  int frames = 1024;
  while (frames > 32 && frames * 4 > ringFrames) frames >>= 1;
  return frames;
}
