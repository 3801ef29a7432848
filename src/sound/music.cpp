/*
 * Plays one MP3 tune into the player's ring in the device's format. startTuneAt probes the stream,
 * fixes the device format, opens and positions the decoder, sets the mix, opens the ring and a
 * scratch buffer, then installs pollTune as the poll function. Each poll measures the free frames
 * between the write and play positions, and fillFrames decodes them in chunks through the scratch
 * buffer. All state sits in the global tuneState, and stopTune stops the poll before releaseTune
 * frees what the poll uses.
 */
#include "sound/music.h"

#include <cstdlib>

#include "sound/player.h"

TuneState tuneState;

namespace {
void releaseTune() {
  tuneState.decoder.close();
  std::free(tuneState.scratch);
  tuneState.scratch = nullptr;
  tuneState.ring = nullptr;
  tuneState.ringFrames = 0;
  tuneState.tune = nullptr;
}

// Converts decoded samples into the device format. The hot loop of the poll.
void convertSamples(const int16_t* in, unsigned char* out, int samples) {
  // XOR with 0x8000 maps signed to unsigned 16-bit: -32768 becomes 0x0000 and 0 becomes 0x8000.
  // The low byte is written first.
  if (tuneState.wide) {
    uint16_t flip = tuneState.signedSamples ? 0 : 0x8000;
    for (int i = 0; i < samples; ++i) {
      uint16_t v = static_cast<uint16_t>(in[i]) ^ flip;
      out[2 * i] = static_cast<unsigned char>(v);
      out[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
  } else {
    unsigned char flip = tuneState.signedSamples ? 0 : 0x80;
    // The 8-bit path keeps only the high byte. For example, 0x1234 gives 0x12, or 0x92 once
    // flipped to unsigned.
    for (int i = 0; i < samples; ++i) out[i] = static_cast<unsigned char>((static_cast<uint16_t>(in[i]) >> 8) ^ flip);
  }
}
}  // namespace

// With setMix's defaults (balance 0, panning 64, no surround), f[0] = (128*64)>>5 = 256, f[1] = 0,
// f[3] = 0 and f[4] = 256. Left stays left and right stays right at unity. Surround negates every
// factor that feeds the right channel.
void mixFactorsFor(int balance, int panning, int surround, int f[9]) {
  int s = surround ? -1 : 1;
  // Each division by 32 is an arithmetic shift of the signed product.
  f[0] = ((panning + 64) * (64 - balance)) >> 5;
  f[1] = ((64 - balance) * (64 - panning)) >> 5;
  f[2] = (64 - balance) * 4;
  f[3] = (s * (balance + 64) * (64 - panning)) >> 5;
  f[4] = (s * (panning + 64) * (balance + 64)) >> 5;
  f[5] = s * (balance * 4 + 256);
  f[6] = 128;
  f[7] = 128;
  f[8] = 256;
}

void setMusicVolume(int level) {
  tuneState.level = level;
  float factors[9];
  for (int i = 0; i < 9; ++i) {
    // Computed in double because factor, volume and level together pass 32 bits. For example, 256
    // * (64*4) * 65536 / 2^32 = 1.0, which is unity.
    double f = static_cast<double>(tuneState.mixFactors[i]) * (tuneState.mixVolume * 4.0) * level / 4294967296.0;
    factors[i] = static_cast<float>(f);
  }
  tuneState.decoder.control(CR_MP3_MIX_FACTORS, factors, static_cast<int>(sizeof factors));
}

void setMix(int volume, int balance, int panning, int surround) {
  mixFactorsFor(balance, panning, surround, tuneState.mixFactors);
  tuneState.mixVolume = volume;
  setMusicVolume(tuneState.level);
}

namespace {
// Moves the decoder to the sample of the tune's time `position`. The length is the decoded
// length, exact when the tune carries its gapless information.
void seekDecoder(int32_t position) {
  // A non-positive position, or an unknown rate, leaves the decoder at its start.
  if (position <= 0 || tuneState.decodedRate <= 0) return;
  const int64_t frameBytes = tuneState.stereo ? 4 : 2;
  // Example: 2 s (131072) at 44100 Hz gives frame 88200, or byte 352800 in stereo. The modulo
  // wraps positions past the end; a length of 0 skips it.
  int64_t frame = static_cast<int64_t>(position) * tuneState.decodedRate / 65536;
  int64_t length = tuneState.decoder.size() / frameBytes;
  if (length > 0) frame %= length;
  tuneState.decoder.seek(static_cast<int>(frame * frameBytes));
}
}  // namespace

int startTune(binfile* stream, int32_t bufferTime) { return startTuneAt(stream, bufferTime, 0); }

int startTuneAt(binfile* stream, int32_t bufferTime, int32_t position) {
  // Without openBuffer no device has been initialised.
  if (!player.openBuffer) return 0;
  // Only one tune, one ring and one output thread at a time.
  if (tuneState.playing.load()) stopTune();
  releaseTune();
  Mp3StreamInfo info{};
  // These are the defaults when no frame header is found.
  int rate = 44100, stereo = 1;
  if (probeMp3(stream, &info)) {
    rate = info.rate;
    stereo = info.stereo;
  }
  player.setFormat(rate, (stereo ? SAMPLE_STEREO : 0) | SAMPLE_16BIT | SAMPLE_SIGNED);
  // The device may not grant signed 16-bit, so the flags are read back from the format it chose.
  tuneState.stereo = (player.format & SAMPLE_STEREO) ? 1 : 0;
  tuneState.wide = (player.format & SAMPLE_16BIT) ? 1 : 0;
  tuneState.signedSamples = (player.format & SAMPLE_SIGNED) ? 1 : 0;
  tuneState.frameShift = frameShift(player.format);
  int decodedRate = 0, decodedStereo = 0;
  // The decoder's channel count follows the device, and it is opened before setMix, which sends
  // its factors to the decoder.
  if (tuneState.decoder.open(stream, tuneState.stereo ? 2 : 1, &decodedRate, &decodedStereo) != 0) return 0;
  tuneState.decodedRate = decodedRate;
  seekDecoder(position);
  tuneState.tune = stream;
  tuneState.level = 65536;
  setMix(64, 0, 64, 0);
  void* ring = nullptr;
  int frames = 0;
  if (!plrOpenPlayer(&ring, &frames, bufferTime)) return 0;
  tuneState.ring = static_cast<unsigned char*>(ring);
  tuneState.ringFrames = frames;
  // Holds frames*2 samples. A chunk is at most the free space, which is below ringFrames, so
  // stereo 16-bit chunks always fit.
  tuneState.scratch = static_cast<int16_t*>(std::malloc(static_cast<size_t>(frames) * 4));
  tuneState.writePosition = 0;
  tuneState.framesWritten = 0;
  // The poll is installed before playing is set, so stopTune only stops a poll that exists.
  pollInit(pollTune);
  tuneState.playing.store(1);
  return 1;
}

void stopTune() {
  // exchange makes only one caller stop the thread and close the ring. Both happen before
  // releaseTune frees the buffers the poll writes to.
  if (tuneState.playing.exchange(0)) {
    pollClose();
    plrClosePlayer();
  }
  releaseTune();
}

void fillFrames(unsigned char* destination, int count) {
  int ended = 0;
  while (count > 0) {
    int chunk = count < FILL_CHUNK_FRAMES ? count : FILL_CHUNK_FRAMES;
    int samples = tuneState.stereo ? chunk * 2 : chunk;
    int16_t* scratch = tuneState.scratch;
    int complete = 0;
    if (!ended) {
      // Sizes are in bytes: each sample is 2.
      int got = tuneState.decoder.read(scratch, samples * 2);
      complete = got / 2;
      // After a short read, every later chunk of this call is silence without further reads.
      if (got < samples * 2) ended = 1;
    }
    // Zero is signed silence, and convertSamples turns it into the device's silence.
    for (int i = complete; i < samples; ++i) scratch[i] = 0;
    convertSamples(scratch, destination, samples);
    destination += chunk << tuneState.frameShift;
    count -= chunk;
  }
  // The tune starts over at the next call, after the silence that ends this one.
  if (ended) tuneState.decoder.seek(0);
}

void pollTune() {
  uint32_t length = static_cast<uint32_t>(tuneState.ringFrames);
  if (length == 0) return;
  // getPlayPosition is in bytes and is shifted to frames.
  uint32_t play = static_cast<uint32_t>(player.getPlayPosition()) >> tuneState.frameShift;
  uint32_t write = static_cast<uint32_t>(tuneState.writePosition);
  // Example: length 1000, play 100, write 900 gives (100+1000-900)%1000 = 200 free frames. Equal
  // positions give 0.
  uint32_t space = (play + length - write) % length;
  if (space > POLL_MAX_FRAMES) space = POLL_MAX_FRAMES;
  if (space > 0) {
    unsigned char* ring = tuneState.ring;
    int shift = tuneState.frameShift;
    // Example: write 900 with 200 frames is split into 100 frames at 900 and 100 at 0.
    if (write + space > length) {
      fillFrames(ring + (write << shift), static_cast<int>(length - write));
      fillFrames(ring, static_cast<int>(write + space - length));
    } else {
      fillFrames(ring + (write << shift), static_cast<int>(space));
    }
    tuneState.framesWritten = static_cast<int>(static_cast<uint32_t>(tuneState.framesWritten) + space);
    write += space;
    if (write >= length) write -= length;
    tuneState.writePosition = static_cast<int>(write);
  }
  // The write position is committed on every poll, even when nothing was written.
  player.commitWrite(static_cast<int>(write << tuneState.frameShift));
}
