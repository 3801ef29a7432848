// The browser page's player driver: a ring in the module's memory that the page's AudioWorklet
// plays. The position is the count of frames the page's audio context has played since the
// ring opened (its clock runs on the audio hardware); after each return from the browser the
// tune's poll function refills the ring behind that position and the frames it wrote go to the
// worklet, each block tagged with its frame number so that a block that arrives late is
// dropped there rather than heard late (the position and the sound stay together).
#ifdef __EMSCRIPTEN__
#include "sound/driver_web.h"

#include <emscripten.h>

#include <cstdlib>

// clang-format off
EM_JS(int, zyn_audio_available, (), { return Module.zynAudio && Module.zynAudio.available() ? 1 : 0; });
EM_JS(int, zyn_audio_open, (int rate, int channels), { return Module.zynAudio.open(rate, channels) ? 1 : 0; });
EM_JS(double, zyn_audio_played, (), { return Module.zynAudio.played(); });
EM_JS(void, zyn_audio_send, (const int16_t* samples, int frames, int channels, double first), {
  Module.zynAudio.send(HEAP16.subarray(samples >> 1, (samples >> 1) + frames * channels), channels, first);
});
EM_JS(void, zyn_audio_close, (), { Module.zynAudio.close(); });
// clang-format on

namespace {
struct WebRing {
  unsigned char* ring = nullptr;
  int length = 0;
  int frames = 0;
  int channels = 2;
  int rate = 44100;
  int64_t polled = 0;  // the position the last poll refilled behind
  int64_t sent = 0;    // frames handed to the page: [0, sent)
};
WebRing webRing;

int64_t framesPlayed() {
  double played = zyn_audio_played();
  return played > 0 ? static_cast<int64_t>(played) : 0;
}

int webGetPlayPosition() {
  if (webRing.frames <= 0) return 0;
  return static_cast<int>(webRing.polled % webRing.frames) * webRing.channels * 2;
}

void webCommitWrite(int) {}

// Minus one ring at the start: the silence the ring opens with plays first.
int32_t webGetPlayTime() {
  if (webRing.frames <= 0) return 0;
  int64_t units = (framesPlayed() - webRing.frames) * 65536 / webRing.rate;
  return static_cast<int32_t>(units);
}

// The device plays signed 16-bit samples, one or two channels as asked.
void webSetFormat(int rate, int requestedFormat) {
  if (rate < 8000) rate = 8000;
  if (rate > 96000) rate = 96000;
  player.rate = rate;
  player.format = (requestedFormat & SAMPLE_STEREO) | SAMPLE_16BIT | SAMPLE_SIGNED;
}

void webCloseBuffer() {
  if (webRing.ring) zyn_audio_close();
  std::free(webRing.ring);
  webRing = WebRing{};
}

int webOpenBuffer(void** ringOut, int* length) {
  webCloseBuffer();
  int channels = (player.format & SAMPLE_STEREO) ? 2 : 1;
  int frameBytes = channels * 2;
  int bytes = *length;
  if (bytes > 0x0FFFFFFF) bytes = 0x0FFFFFFF;
  bytes -= bytes % frameBytes;
  // The ring is refilled only when the page has control between frames: at least a third of a
  // second, so that slow frames do not leave the worklet without sound (the play position
  // keeps picture and sound together whatever the ring's length).
  if (bytes < frameBytes * (player.rate / 3)) bytes = frameBytes * (player.rate / 3);
  unsigned char* ring = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
  if (!ring) return 0;
  fillSilence(ring, bytes, player.format);
  if (!zyn_audio_open(player.rate, channels)) {
    std::free(ring);
    return 0;
  }
  webRing.ring = ring;
  webRing.length = bytes;
  webRing.frames = bytes / frameBytes;
  webRing.channels = channels;
  webRing.rate = player.rate;
  player.getPlayPosition = webGetPlayPosition;
  player.commitWrite = webCommitWrite;
  player.getPlayTime = webGetPlayTime;
  player.pollOnCaller = 1;
  *ringOut = ring;
  *length = bytes;
  webSoundPump();  // the opening silence goes out at once
  return 1;
}

int webProbeDevice(PlayerDevice* entry) {
  entry->channels = 2;
  return zyn_audio_available();
}

int webInitDevice(PlayerDevice*) {
  player.setFormat = webSetFormat;
  player.openBuffer = webOpenBuffer;
  player.closeBuffer = webCloseBuffer;
  return 1;
}

void webCloseDevice() {
  webCloseBuffer();
  player.openBuffer = nullptr;
  player.pollOnCaller = 0;
}

// Frames [from, to) of the endless playback, from their places in the ring.
void sendFrames(int64_t from, int64_t to) {
  while (from < to) {
    int at = static_cast<int>(from % webRing.frames);
    int64_t count = to - from < webRing.frames - at ? to - from : webRing.frames - at;
    const int16_t* samples = reinterpret_cast<const int16_t*>(webRing.ring) + static_cast<int64_t>(at) * webRing.channels;
    zyn_audio_send(samples, static_cast<int>(count), webRing.channels, static_cast<double>(from));
    from += count;
  }
}
}  // namespace

const PlayerDriver webPlayerDriver = {"Web Audio", webProbeDevice, webInitDevice, webCloseDevice};

void webSoundPump() {
  if (!webRing.ring) return;
  int64_t played = framesPlayed();
  // The poll refills what was played since its last call; more than a ring at once would look
  // like nothing played at all, so a long absence is made up in half-ring steps. Frames whose
  // time has passed are not sent: the page would drop them.
  int64_t step = webRing.frames / 2 > 0 ? webRing.frames / 2 : 1;
  while (webRing.polled < played) {
    webRing.polled = played - webRing.polled > step ? webRing.polled + step : played;
    pollOnCallerThread();
  }
  int64_t end = webRing.polled + webRing.frames;
  if (webRing.sent < played) webRing.sent = played;
  if (webRing.sent < end) sendFrames(webRing.sent, end);
  webRing.sent = end;
}
#endif
