/*
 * Checks the member packer and the archive writer against the engine's own decoder and archive
 * reader. roundTrip packs bytes with paqPackMember, unpacks them with paqUnpack and compares the
 * result; nodeCountOf and codeCountOf read header fields of a packed member. The later tests write
 * whole archives with writePaqArchive and read them back through sbinfile and paqbinfile, with
 * setPlainFileFolder pointed at the temporary folder during the test and set back to "." at its
 * end.
 */
#include <memory>
#include <string>
#include <vector>

#include "core/paq.h"
#include "sample/sample_content.h"
#include "test_util.h"
#include "writers/paq_writer.h"

namespace {
using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Linear congruential generator; each byte is bits 16 to 23 of the state. The same seed always
// gives the same bytes, so a failure repeats exactly.
Bytes noise(size_t n, uint32_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<unsigned char>(seed >> 16);
  }
  return out;
}

// piece concatenated `times` times; zero times gives an empty vector.
Bytes repeated(const std::string& piece, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; i++) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// Packs and unpacks with the engine's decoder; returns the packed size.
size_t roundTrip(const Bytes& data, const char* what) {
  Bytes packedBytes = paqPackMember(data.data(), data.size());
  // The buffer has PAQ_SPARE bytes beyond the length given to the decoder, filled with 0xEE. The
  // resize drops them before comparing, so only the data.size() real bytes are checked.
  Bytes out(data.size() + PAQ_SPARE, 0xEE);
  EXPECT_EQ(paqUnpack(packedBytes.data(), static_cast<uint32_t>(packedBytes.size()), out.data(),
                      static_cast<uint32_t>(data.size())),
            1)
      << what;
  out.resize(data.size());
  EXPECT_TRUE(out == data) << what;
  return packedBytes.size();
}

// Bytes 4 and 5 of a packed member hold the tree's node count and bytes 0 to 3 the code count,
// both little-endian.
uint32_t nodeCountOf(const Bytes& packedBytes) { return packedBytes[4] | (packedBytes[5] << 8); }
uint32_t codeCountOf(const Bytes& packedBytes) {
  return packedBytes[0] | (packedBytes[1] << 8) | (packedBytes[2] << 16) | (packedBytes[3] << 24);
}
}  // namespace

TEST(PaqWriter, PackedMembersRoundTrip) {
  std::string text =
      "scene 1 loadmeta city.met\r\nscene 2 playtune intro.mp3\r\n; the camera flies through the tunnel\r\n";
  Bytes longRuns;
  for (int i = 0; i < 40; i++) longRuns.insert(longRuns.end(), static_cast<size_t>(1 + i * 7), static_cast<unsigned char>(i));
  Bytes binary;
  // Six-byte records: a 4-byte growing value and a 2-byte value cycling through 0 to 299.
  for (int i = 0; i < 5000; i++) {
    int v = i * 3 + (i % 7);
    putU32LE(binary, static_cast<unsigned>(v));
    putU16LE(binary, static_cast<unsigned>(i % 300));
  }
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"text", repeated(text, 50)},
      {"binary table", binary},
      {"long runs", longRuns},
      {"one run", Bytes(100000, 'z')},
      {"random", noise(20000, 7)},
      {"two bytes", bytesOf("ab")},
      {"three equal", bytesOf("qqq")},
      {"period two", repeated("xy", 500)},
      {"all byte values", [] {
         Bytes b;
         for (int r = 0; r < 3; r++)
           for (int i = 0; i < 256; i++) b.push_back(static_cast<unsigned char>(i));
         return b;
       }()},
  };
  // roundTrip reports through EXPECT, so every case runs even after one fails.
  for (const Case& c : cases) roundTrip(c.data, c.what);
}

TEST(PaqWriter, SingleCodeAndTinyMembersDecode) {
  // One byte: a lone literal; 66 equal bytes: a lone run code; both need a second leaf so
  // that the decoder's walk from the root takes one bit per code.
  Bytes one = bytesOf("Q");
  Bytes packedOne = paqPackMember(one.data(), one.size());
  // Three nodes: the one used leaf, the second leaf the comment above asks for, and the root.
  EXPECT_EQ(nodeCountOf(packedOne), 3u);
  EXPECT_EQ(codeCountOf(packedOne), 1u);
  roundTrip(one, "one byte");
  Bytes runs(66 * 20, 0);
  Bytes packedRuns = paqPackMember(runs.data(), runs.size());
  EXPECT_EQ(nodeCountOf(packedRuns), 3u);
  // 1320 zeros are 20 × 66, so each code is one full 66-byte run.
  EXPECT_EQ(codeCountOf(packedRuns), 20u);
  roundTrip(runs, "twenty full runs");
  // An empty member: no codes, no tree, and it decodes to nothing.
  Bytes empty;
  Bytes packedEmpty = paqPackMember(empty.data(), 0);
  // Eight bytes hold the code count and node count fields read above and nothing after them.
  EXPECT_EQ(packedEmpty.size(), 8u);
  Bytes out(PAQ_SPARE);
  EXPECT_EQ(paqUnpack(packedEmpty.data(), 8, out.data(), 0), 1);
}

TEST(PaqWriter, CompressesRepetitiveContent) {
  Bytes text = repeated("the camera flies through the tunnel and the light fades; ", 2000);
  size_t packedSize = roundTrip(text, "repeated text");
  // The 57-character piece repeated 2000 times is 114000 bytes, so the packed size must stay under
  // 5700.
  EXPECT_LT(packedSize, text.size() / 20);
  Bytes mixed = mixedSampleContent(200000, 3);
  EXPECT_LT(roundTrip(mixed, "mixed"), mixed.size() * 3 / 4);
}

TEST(PaqWriter, MegabyteOfMixedContentRoundTrips) {
  roundTrip(mixedSampleContent(1 << 20, 11), "1 MB mixed");
}

TEST(PaqWriter, EntryNames) {
  struct Case {
    const char* name;
    const char* entry;
  } cases[] = {{"final.scr", "FINAL.SCR"}, {"TwelveChars1", "TWELVECHARS1"}, {"thirteen.char", ""},
               {"", ""},                    {"a/b", ""},                      {"c:x", ""},
               {"back\\slash", ""},         {"Mixed-9_.x", "MIXED-9_.X"}};
  // Names are upper-cased and kept up to 12 characters. An empty result marks a refused name: one
  // longer than 12, an empty one, or one holding '/', ':' or '\'. Digits, '-', '_' and '.' pass.
  for (const Case& c : cases) EXPECT_EQ(paqEntryName(c.name), c.entry) << c.name;
  Bytes out;
  std::string error;
  // The error text must name the refused file.
  EXPECT_FALSE(buildPaqArchive({{"much_too_long.txt", bytesOf("x")}}, false, out, &error));
  EXPECT_NE(error.find("much_too_long.txt"), std::string::npos);
}

TEST(PaqWriter, ArchivesReadBackThroughTheArchiveStream) {
  TempDir dir;
  setPlainFileFolder(dir.path().c_str());
  Bytes text = repeated("loadmeta city.met 10 20 30\n", 400);
  std::vector<PaqMemberSource> members = {
      {"final.scr", text},
      {"noise.bin", noise(3000, 1)},
      {"empty.txt", {}},
      {"one.txt", bytesOf("1")},
      {"mixed.bin", mixedSampleContent(300000, 5)},
  };
  for (bool storeOnly : {false, true}) {
    std::string path = dir.file(storeOnly ? "stored.paq" : "packed.paq");
    std::string error;
    ASSERT_TRUE(writePaqArchive(path, members, storeOnly, &error)) << error;
    sbinfile file;
    // openFile reports success with 0, while setArchive reports it with 1.
    ASSERT_EQ(file.openFile(path.c_str(), FO_READ_SEEKABLE), 0);
    auto paq = std::make_unique<paqbinfile>();
    ASSERT_EQ(paq->setArchive(&file), 1);
    ASSERT_EQ(paq->entryCount(), members.size());
    for (size_t i = 0; i < members.size(); i++) {
      PaqEntry e = paq->entry(static_cast<uint32_t>(i));
      // Packed exactly when that is smaller; empty and one-byte members are stored.
      bool expectPacked = !storeOnly && (i == 0 || i == 4);
      EXPECT_EQ((e.flags & PAQ_FLAG_PACKED) != 0, expectPacked) << members[i].name;
      EXPECT_EQ(e.unpackedLength, members[i].data.size());
      if (expectPacked) {
        EXPECT_LT(e.storedSize, members[i].data.size());
      }
      // Members are opened by their lower-case source names although the entries are upper-case,
      // so this lookup must match regardless of case.
      ASSERT_EQ(paq->openMember(members[i].name.c_str()), 0) << members[i].name;
      Bytes got(members[i].data.size());
      // read must return the full length; for the empty member that is 0.
      EXPECT_EQ(paq->read(got.data(), static_cast<int>(got.size())), static_cast<int>(got.size()));
      EXPECT_TRUE(got == members[i].data) << members[i].name;
    }
  }
  setPlainFileFolder(".");
}
