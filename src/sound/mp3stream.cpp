// The MP3 decoder component on libmpg123. The library reads the tune's binfile through its
// reader hooks and decodes 16-bit samples at the stream's own rate and channel count; our code
// then forms the output channels with the nine mix factors.
#include "sound/mp3stream.h"

#include <mpg123.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Decoded samples per library read: two MPEG-1 frames of stereo.
constexpr int DECODE_SAMPLES = 4608;

// Neutral factors in 1/65536: every sample stays as it is, and a mono output is the mean.
constexpr int32_t NEUTRAL_FACTORS[MP3_MIX_FACTOR_COUNT] = {65536, 0, 65536, 0, 65536, 65536, 32768, 32768, 65536};

void initLibrary() {
  static const int done = mpg123_init();
  (void)done;
}

mpg123_ssize_t readStream(void* handle, void* buffer, size_t count) {
  binfile* stream = static_cast<binfile*>(handle);
  int n = count > INT_MAX ? INT_MAX : static_cast<int>(count);
  if (stream->control(CR_READ_AT_END, nullptr, 0)) return 0;
  return stream->read(buffer, n);
}

off_t seekStream(void* handle, off_t offset, int whence) {
  binfile* stream = static_cast<binfile*>(handle);
  if (!(stream->mode() & SM_SEEK)) return -1;
  int64_t base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = stream->control(CR_READ_POS, nullptr, 0); break;
    case SEEK_END: base = stream->size(); break;
    default: return -1;
  }
  if (offset > INT_MAX || offset < -static_cast<off_t>(INT_MAX)) return -1;
  int64_t target = base + offset;
  if (target < 0 || target > stream->size()) return -1;
  return stream->seek(static_cast<int>(target));
}

// A library handle reading the stream from its start, with gapless decoding on and the output
// held to signed 16-bit samples at the standard rates, one or two channels as the stream has.
mpg123_handle* openHandle(binfile* stream) {
  initLibrary();
  int error = 0;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (!handle) return nullptr;
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
  mpg123_format_none(handle);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i) mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  stream->seek(0);
  if (mpg123_replace_reader_handle(handle, readStream, seekStream, nullptr) != MPG123_OK ||
      mpg123_open_handle(handle, stream) != MPG123_OK) {
    mpg123_delete(handle);
    return nullptr;
  }
  return handle;
}

void closeHandle(mpg123_handle* handle) {
  mpg123_close(handle);
  mpg123_delete(handle);
}

// Decodes up to the first frame. Returns 1 with the format and the frame's header facts.
int readFirstFrame(mpg123_handle* handle, long* rate, int* channels, mpg123_frameinfo2* info) {
  int encoding = 0;
  if (mpg123_getformat(handle, rate, channels, &encoding) != MPG123_OK) return 0;
  if (mpg123_info2(handle, info) != MPG123_OK) return 0;
  return encoding == MPG123_ENC_SIGNED_16 && (*channels == 1 || *channels == 2);
}

int16_t saturate(int64_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

// One output sample: the weighted sum in 1/65536, rounded half up.
int16_t mixSample(int64_t a, int32_t fa, int64_t b, int32_t fb) { return saturate((a * fa + b * fb + 32768) >> 16); }

void putSample(unsigned char* out, int16_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  out[0] = static_cast<unsigned char>(u);
  out[1] = static_cast<unsigned char>(u >> 8);
}

// The inner decoding stream: readable and seekable, its length the decoded length as far as
// the library knows it.
class mpg123binfile : public binfile {
 public:
  mpg123binfile() {
    for (int i = 0; i < MP3_MIX_FACTOR_COUNT; ++i) factors[i].store(NEUTRAL_FACTORS[i]);
  }
  ~mpg123binfile() override { close(); }

  int openDecoder(binfile* stream, int channels, int* rateOut, int* stereoOut) {
    close();
    mpg123_handle* h = openHandle(stream);
    if (!h) return -1;
    long rate = 0;
    int sourceCount = 0;
    mpg123_frameinfo2 info{};
    if (!readFirstFrame(h, &rate, &sourceCount, &info) || info.layer != 3) {
      closeHandle(h);
      return -1;
    }
    handle = h;
    tune = stream;
    sourceChannels = sourceCount;
    outChannels = channels == 1 ? 1 : 2;
    outFrameBytes = 2 * outChannels;
    pendingStart = pendingEnd = 0;
    ended = 0;
    off_t samples = mpg123_length(h);
    int64_t bytes = samples > 0 ? static_cast<int64_t>(samples) * outFrameBytes : INT_MAX;
    openState(SM_READ | SM_SEEK, 0, bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes));
    *rateOut = static_cast<int>(rate);
    *stereoOut = outChannels == 2 ? 1 : 0;
    return 0;
  }

  int control(int request, void* pointer, int value) override {
    if (request != CR_MP3_MIX_FACTORS) return binfile::control(request, pointer, value);
    if (!pointer || value != MP3_MIX_FACTOR_COUNT * static_cast<int>(sizeof(float))) return 0;
    const float* given = static_cast<const float*>(pointer);
    for (int i = 0; i < MP3_MIX_FACTOR_COUNT; ++i) {
      double f = given[i];
      if (!(f == f)) f = 0;  // not a number
      if (f > 32767) f = 32767;
      if (f < -32767) f = -32767;
      factors[i].store(static_cast<int32_t>(std::llround(f * 65536)), std::memory_order_relaxed);
    }
    return 1;
  }

 protected:
  int primClose() override {
    if (handle) closeHandle(handle);
    handle = nullptr;
    tune = nullptr;
    return 0;
  }

  int primRead(void* buffer, int count) override {
    // The position is a signed 32-bit count: a tune never reads past it.
    if (count > INT_MAX - position) count = INT_MAX - position;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int done = 0;
    while (done < count) {
      if (pendingStart == pendingEnd && !decodeMore()) break;
      int n = pendingEnd - pendingStart < count - done ? pendingEnd - pendingStart : count - done;
      std::memcpy(out + done, pending + pendingStart, static_cast<size_t>(n));
      pendingStart += n;
      done += n;
    }
    return done;
  }

  int primSeek(int target) override {
    pendingStart = pendingEnd = 0;
    ended = 0;
    off_t at = mpg123_seek(handle, target / outFrameBytes, SEEK_SET);
    if (at >= 0) return static_cast<int>(at * outFrameBytes);
    // A library that cannot seek in this stream starts it again from the beginning.
    if (!reopen()) ended = 1;
    return 0;
  }

 private:
  int reopen() {
    mpg123_handle* h = openHandle(tune);
    if (!h) return 0;
    long rate = 0;
    int sourceCount = 0;
    mpg123_frameinfo2 info{};
    if (!readFirstFrame(h, &rate, &sourceCount, &info)) {
      closeHandle(h);
      return 0;
    }
    closeHandle(handle);
    handle = h;
    sourceChannels = sourceCount;
    return 1;
  }

  // Decodes the next piece into the pending output. Returns 0 at the end of the data; a
  // damaged stream that the library gives up on ends there too.
  int decodeMore() {
    pendingStart = pendingEnd = 0;
    for (int attempt = 0; attempt < 64 && !ended; ++attempt) {
      size_t got = 0;
      int result = mpg123_read(handle, decoded, sizeof decoded, &got);
      if (result == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(handle, &rate, &channels, &encoding);
        if (channels != 1 && channels != 2) ended = 1;
        else sourceChannels = channels;
      } else if (result != MPG123_OK) {
        ended = 1;  // MPG123_DONE or an error
      }
      int frames = static_cast<int>(got / (2 * static_cast<size_t>(sourceChannels)));
      if (frames > 0) {
        mixFrames(frames);
        return 1;
      }
    }
    ended = 1;
    return 0;
  }

  // Forms the output channels from the decoded frames with the mix factors.
  void mixFrames(int frames) {
    int32_t f[MP3_MIX_FACTOR_COUNT];
    for (int i = 0; i < MP3_MIX_FACTOR_COUNT; ++i) f[i] = factors[i].load(std::memory_order_relaxed);
    unsigned char* out = pending;
    const int16_t* in = decoded;
    for (int i = 0; i < frames; ++i) {
      if (sourceChannels == 2) {
        int64_t l = in[0], r = in[1];
        in += 2;
        if (outChannels == 2) {
          putSample(out, mixSample(l, f[0], r, f[1]));
          putSample(out + 2, mixSample(l, f[3], r, f[4]));
        } else {
          putSample(out, mixSample(l, f[6], r, f[7]));
        }
      } else {
        int64_t m = *in++;
        if (outChannels == 2) {
          putSample(out, mixSample(m, f[2], 0, 0));
          putSample(out + 2, mixSample(m, f[5], 0, 0));
        } else {
          putSample(out, mixSample(m, f[8], 0, 0));
        }
      }
      out += outFrameBytes;
    }
    pendingEnd = static_cast<int>(out - pending);
  }

  mpg123_handle* handle = nullptr;
  binfile* tune = nullptr;
  int sourceChannels = 2;
  int outChannels = 2;
  int outFrameBytes = 4;
  int ended = 0;
  std::atomic<int32_t> factors[MP3_MIX_FACTOR_COUNT];
  int16_t decoded[DECODE_SAMPLES];
  // A mono source doubles in a stereo output.
  unsigned char pending[DECODE_SAMPLES * 2 * 2];
  int pendingStart = 0;
  int pendingEnd = 0;
};
}  // namespace

int probeMp3(binfile* stream, Mp3StreamInfo* info) {
  mpg123_handle* handle = openHandle(stream);
  if (!handle) return 0;
  long rate = 0;
  int channels = 0;
  mpg123_frameinfo2 frame{};
  int found = readFirstFrame(handle, &rate, &channels, &frame);
  closeHandle(handle);
  stream->seek(0);
  if (!found) return 0;
  info->layer = frame.layer;
  info->rate = static_cast<int>(frame.rate);
  info->stereo = frame.mode != MPG123_M_MONO ? 1 : 0;
  info->bitrate = frame.bitrate;
  return 1;
}

mp3binfile::~mp3binfile() { close(); }

int mp3binfile::open(binfile* stream, int channels, int* rateOut, int* stereoOut) {
  close();
  mpg123binfile* inner = new mpg123binfile;
  if (inner->openDecoder(stream, channels, rateOut, stereoOut) != 0) {
    delete inner;
    return -1;
  }
  openState(SM_READ, 0, 0);
  setRedirect(inner, 1, 0, -1, -1, -1);
  return 0;
}
