// Tunes read from a KPAQ archive, as the show reads them from "sound.paq".
#include <cstring>

#include "core/paq.h"
#include "programs.h"
#include "sound/driver_virtual.h"
#include "sound/music.h"
#include "sound/player.h"
#include "sound/wav_writer.h"
#include "sound_test_util.h"
#include "writers/paq_writer.h"

namespace {
// The decoded tune must follow one ring of silence in what the device played.
void expectRingThenTune(const std::vector<unsigned char>& played, int ringBytes, const std::vector<int16_t>& tune) {
  // The size check is in bytes: two per decoded sample after the ring, so it fails early if the
  // device stopped before the whole tune came out; bytes after the tune are not examined.
  ASSERT_GE(played.size(), ringBytes + tune.size() * 2);
  for (int i = 0; i < ringBytes; ++i) ASSERT_EQ(played[i], 0) << i;
  // The tune's samples are compared as raw bytes in memory order, so the device must pass the
  // decoder's 16-bit samples through unchanged.
  EXPECT_EQ(0, std::memcmp(played.data() + ringBytes, tune.data(), tune.size() * 2));
}
}  // namespace

// Runs once with a stored archive and once with a packed one, and the same decoded tune must come
// out of the device both times.
TEST(ArchiveTune, PackedAndStoredMembersPlay) {
  // Half a second of mono tone: 11025 frames at 22050 Hz, at 64 kbps.
  std::vector<unsigned char> mp3 = toneMp3(22050, 1, 11025, 64);
  std::vector<int16_t> tune = decodeAll(mp3, 1);
  ASSERT_EQ(tune.size(), 11025u);
  TempDir dir;
  setPlainFileFolder(dir.path().c_str());  // no plain file stands in for the member
  for (bool storeOnly : {true, false}) {
    SCOPED_TRACE(storeOnly);
    std::vector<unsigned char> archiveBytes;
    std::string error;
    // The archive holds a second member besides the tune.
    ASSERT_TRUE(buildPaqArchive({{"tune1.mp3", mp3}, {"other.txt", {1, 2, 3}}}, storeOnly, archiveBytes, &error)) << error;
    MemoryTune archiveStream(archiveBytes);
    paqbinfile member;
    // setArchive reports success with 1 and openMember with 0, so each is checked against its own
    // value.
    ASSERT_EQ(member.setArchive(&archiveStream.stream), 1);
    ASSERT_EQ(member.openMember("tune1.mp3"), 0);

    PlayerDevice entry = {"virtual", &virtualPlayerDriver, nullptr, 0, 0};
    virtualPlayerDriver.initDevice(&entry);
    std::vector<unsigned char> played;
    // Every block the virtual device plays is appended to `played`, which reaches the callback as
    // the user pointer.
    virtualSetCapture(
        [](void* user, const void* bytes, int count) {
          auto* out = static_cast<std::vector<unsigned char>*>(user);
          out->insert(out->end(), static_cast<const unsigned char*>(bytes), static_cast<const unsigned char*>(bytes) + count);
        },
        &played);
    ASSERT_EQ(startTune(&member, 4096), 1);
    EXPECT_EQ(player.rate, 22050);
    EXPECT_EQ(player.format, SAMPLE_16BIT | SAMPLE_SIGNED);
    // The ring size is read before stopTune and the reset below, which would lose it.
    int ringBytes = player.ringBytes;
    // 60 steps of 1092 units give 65520, just under one second, enough for the ring plus the
    // half-second tune.
    for (int i = 0; i < 60; ++i) virtualAdvance(65536 / 60);
    stopTune();
    member.close();
    virtualSetCapture(nullptr, nullptr);
    virtualPlayerDriver.closeDevice();
    // The player is shared state, so it is reset before the next pass starts a new tune.
    player = PlayerState{};
    expectRingThenTune(played, ringBytes, tune);
  }
  setPlainFileFolder(".");
}

// The playtune program on the virtual device writes what it played to a WAV file.
TEST(ArchiveTune, PlaytuneWritesTheVirtualDevicesOutput) {
  std::vector<unsigned char> mp3 = toneMp3(44100, 2, 22050);
  std::vector<int16_t> tune = decodeAll(mp3, 2);
  TempDir dir;
  std::string archive = dir.file("sound.paq"), wav = dir.file("out.wav");
  std::string error;
  ASSERT_TRUE(writePaqArchive(archive, {{"song.mp3", mp3}}, false, &error)) << error;
  std::string command = builtProgram("playtune") + " --archive " + archive +
                        " --device virtual --seconds 1 --wav " + wav + " song.mp3 > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<unsigned char> bytes = fileBytes(wav);
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(0, std::memcmp(bytes.data(), "RIFF", 4));
  EXPECT_EQ(0, std::memcmp(bytes.data() + 8, "WAVEfmt ", 8));
  // WAV header fields are little-endian; byte 43 is cast before shifting by 24 so a high byte does
  // not shift into the sign bit of an int.
  uint32_t rate = bytes[24] | bytes[25] << 8 | bytes[26] << 16 | bytes[27] << 24;
  uint32_t dataBytes = bytes[40] | bytes[41] << 8 | bytes[42] << 16 | static_cast<uint32_t>(bytes[43]) << 24;
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(bytes[22], 2);  // channels
  EXPECT_EQ(bytes[34], 16);  // bits
  EXPECT_EQ(dataBytes, bytes.size() - 44);
  // One second at 60 steps of 1092 units: the ring of 2756 frames (4096 units, rounded up),
  // then (60 × 1092 - 4096) × 44100 / 65536 frames of the tune.
  EXPECT_EQ(dataBytes, static_cast<uint32_t>(2756 + (int64_t(60) * 1092 - 4096) * 44100 / 65536) * 4);
  std::vector<unsigned char> played(bytes.begin() + 44, bytes.end());
  // 11024 bytes is the 2756-frame ring at 4 bytes per stereo frame; the 22050-frame tune fits
  // within the 41332 frames after it.
  expectRingThenTune(played, 11024, tune);
  // A missing member ends the program as the show ends on a missing file.
  std::string missing = builtProgram("playtune") + " --archive " + archive +
                        " --device virtual --seconds 1 nosuch.mp3 > /dev/null 2>&1";
  int status = std::system(missing.c_str());
  EXPECT_TRUE(WIFEXITED(status));
  // WIFEXITED first rules out a signal, so the exit code 6 is read only from a normal exit.
  EXPECT_EQ(WEXITSTATUS(status), 6);
}

TEST(WavWriter, FormatsAreStoredAsWaveHoldsThem) {
  TempDir dir;
  // Unsigned 16-bit input is converted by flipping the top bit (bytes 01 80 become 01 00, FF 7F
  // become FF FF), 8-bit unsigned passes unchanged, and signed 8-bit is flipped (00 becomes 80, 7F
  // becomes FF).
  struct Case {
    int format;
    std::vector<unsigned char> in, out;
    int channels, bits;
  } cases[] = {
      {SAMPLE_16BIT | SAMPLE_SIGNED | SAMPLE_STEREO, {0x01, 0x80, 0xFF, 0x7F}, {0x01, 0x80, 0xFF, 0x7F}, 2, 16},
      {SAMPLE_16BIT, {0x01, 0x80, 0xFF, 0x7F}, {0x01, 0x00, 0xFF, 0xFF}, 1, 16},
      {0, {0x00, 0x80, 0xFF}, {0x00, 0x80, 0xFF}, 1, 8},
      {SAMPLE_SIGNED | SAMPLE_STEREO, {0x00, 0x80, 0x7F, 0xFF}, {0x80, 0x00, 0xFF, 0x7F}, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string path = dir.file("t.wav");
    WavWriter w;
    ASSERT_EQ(w.open(path.c_str(), 8000, c.format), 0);
    // write returns the number of bytes it took, expected to be all of them.
    EXPECT_EQ(w.write(c.in.data(), static_cast<int>(c.in.size())), static_cast<int>(c.in.size()));
    ASSERT_EQ(w.close(), 0);
    std::vector<unsigned char> bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 44 + c.out.size());
    EXPECT_EQ(bytes[22], c.channels);
    EXPECT_EQ(bytes[34], c.bits);
    // Only the low byte of the RIFF size is checked; 36 + data length stays below 256 here.
    EXPECT_EQ(bytes[4], 36 + c.out.size());
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 44, bytes.end()), c.out);
  }
}
