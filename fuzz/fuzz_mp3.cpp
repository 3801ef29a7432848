// libFuzzer target for the MP3 stream: any bytes are either refused by the decoder or decoded
// to 16-bit samples; our reader hooks, mixing and buffering never step outside their buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/binfile.h"
#include "sound/mp3stream.h"

namespace {
constexpr size_t kMaxInput = 256 * 1024;
// Enough output for any frame count a stream of kMaxInput bytes can describe, so a stream
// that decodes for ever is caught.
constexpr int kMaxOutputBytes = 64 << 20;

int readToEnd(binfile& decoder, int chunk) {
  static unsigned char block[65536];
  int total = 0;
  for (;;) {
    int got = decoder.read(block, chunk);
    if (got < 0 || got > chunk) std::abort();
    total += got;
    if (got < chunk) return total;
    if (total > kMaxOutputBytes) std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  // The first byte picks the channel count, the read size and a mix.
  int control = data[0];
  std::vector<unsigned char> bytes(data + 1, data + size);
  mbinfile tune;
  tune.openBlock(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()), 0);

  Mp3StreamInfo info{};
  if (probeMp3(&tune, &info)) {
    if (info.layer < 1 || info.layer > 3 || info.rate < 8000 || info.rate > 48000) std::abort();
  }
  mp3binfile decoder;
  int rate = 0, stereo = -1;
  int channels = (control & 1) ? 2 : 1;
  if (decoder.open(&tune, channels, &rate, &stereo) != 0) {
    if (decoder.mode() != 0) std::abort();
    return 0;
  }
  if (stereo != channels - 1 || rate < 8000 || rate > 48000) std::abort();
  if (control & 2) {
    float mix[9] = {2, -1, 1.5f, 0.25f, -2, 1, 0.5f, 0.5f, 3};
    decoder.control(CR_MP3_MIX_FACTORS, mix, 36);
  }
  static const int chunks[4] = {1, 333, 4096, 65536};
  int first = readToEnd(decoder, chunks[(control >> 2) & 3]);
  if (first % 2 != 0 && chunks[(control >> 2) & 3] % 2 == 0) std::abort();
  decoder.seek(0);
  int second = readToEnd(decoder, 4096);
  (void)second;
  decoder.close();
  return 0;
}
