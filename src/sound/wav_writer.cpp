/*
 * Writes a WAVE file as samples arrive. open writes a 44-byte header with zero sizes, write
 * appends samples and counts their bytes, and close seeks back to rewrite the header with the
 * final size. The first failing write's errno is kept for error(), and sink lets a capture
 * callback feed the writer.
 */
#include "sound/wav_writer.h"

#include <cerrno>
#include <cstring>

#include "sound/player.h"

namespace {
constexpr int WAV_HEADER_SIZE = 44;

// Values are stored little-endian, as RIFF requires.
void putU16(unsigned char* at, uint32_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}
void putU32(unsigned char* at, uint32_t v) {
  putU16(at, v & 0xFFFF);
  putU16(at + 2, v >> 16);
}

void buildHeader(unsigned char* h, int rate, int format, uint32_t dataBytes) {
  int channels = (format & SAMPLE_STEREO) ? 2 : 1;
  int bits = (format & SAMPLE_16BIT) ? 16 : 8;
  int blockAlign = channels * bits / 8;
  std::memcpy(h, "RIFF", 4);
  // The RIFF size counts everything after its first 8 bytes: 36 header bytes plus the data.
  putU32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putU32(h + 16, 16);
  putU16(h + 20, 1);  // PCM
  putU16(h + 22, static_cast<uint32_t>(channels));
  putU32(h + 24, static_cast<uint32_t>(rate));
  // Example: stereo 16-bit at 44100 Hz gives blockAlign 4 and 176400 bytes per second.
  putU32(h + 28, static_cast<uint32_t>(rate * blockAlign));
  putU16(h + 32, static_cast<uint32_t>(blockAlign));
  putU16(h + 34, static_cast<uint32_t>(bits));
  std::memcpy(h + 36, "data", 4);
  putU32(h + 40, dataBytes);
}
}  // namespace

WavWriter::~WavWriter() { close(); }

void WavWriter::fail() {
  // Only the first failure's errno is kept.
  if (!failed) errorNumber = errno != 0 ? errno : EIO;
  failed = 1;
}

int WavWriter::open(const char* path, int rate, int sampleFormat) {
  // A file still open gets its final header before the new one replaces it.
  close();
  sampleRate = rate;
  // Read and write, seekable, create or cut.
  if (file.openFile(path, FO_READ_WRITE | FO_CREATE_OR_CUT) != 0) return -1;
  format = sampleFormat;
  dataBytes = 0;
  failed = 0;
  errorNumber = 0;
  unsigned char header[WAV_HEADER_SIZE];
  buildHeader(header, rate, format, 0);
  // errno is cleared so fail reports this write's error, not an older one.
  errno = 0;
  if (file.write(header, WAV_HEADER_SIZE) != WAV_HEADER_SIZE) fail();
  // A failed header write still returns 0; it shows in error() and in close's result.
  return 0;
}

int WavWriter::write(const void* bytes, int count) {
  if (!(file.mode() & SM_WRITE) || count <= 0) return 0;
  int wide = (format & SAMPLE_16BIT) != 0;
  int isSigned = (format & SAMPLE_SIGNED) != 0;
  // 16-bit signed and 8-bit unsigned are already WAVE's own forms and are written unchanged.
  if (wide == isSigned) {
    errno = 0;
    int n = file.write(bytes, count);
    if (n != count) fail();
    dataBytes += static_cast<uint32_t>(n);
    return n;
  }
  // Flip the top bit of every sample: the high byte of a 16-bit sample, every 8-bit sample.
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  unsigned char block[4096];
  int done = 0;
  while (done < count) {
    int n = count - done < 4096 ? count - done : 4096;
    std::memcpy(block, in + done, static_cast<size_t>(n));
    // In little-endian 16-bit samples the high byte sits at each odd index.
    for (int i = wide ? 1 : 0; i < n; i += wide ? 2 : 1) block[i] ^= 0x80;
    errno = 0;
    int written = file.write(block, n);
    // Partly written blocks still count toward the size in the header.
    dataBytes += static_cast<uint32_t>(written);
    done += written;
    if (written != n) {
      fail();
      break;
    }
  }
  return done;
}

int WavWriter::close() {
  if (!(file.mode() & SM_OPEN)) return 0;
  unsigned char header[WAV_HEADER_SIZE];
  buildHeader(header, sampleRate, format, dataBytes);
  // Rewriting the header needs the seekable read-write file that open requested.
  file.seek(0);
  errno = 0;
  if (file.write(header, WAV_HEADER_SIZE) != WAV_HEADER_SIZE) fail();
  file.close();
  return failed ? -1 : 0;
}

void WavWriter::sink(void* user, const void* bytes, int count) { static_cast<WavWriter*>(user)->write(bytes, count); }
