#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/paq.h"
#include "sample/sample_content.h"
#include "test_util.h"
#include "writers/paq_writer.h"

namespace {
using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The first worked example: a, b, c six times as literals, then a three-byte match.
const Bytes workedAbc = {0x07, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02,
                         0x00, 0x03, 0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x61, 0x00, 0x00, 0x00,
                         0x62, 0x00, 0x00, 0x00, 0x63, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x18, 0x36};
// The second: a literal x, then a run of five y.
const Bytes workedXy = {0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02,
                        0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x79, 0x82, 0x02};

uint16_t literal(unsigned char b) { return b; }
uint16_t run(int countField, unsigned char b) { return static_cast<uint16_t>(0x8000 | (countField << 8) | b); }
uint16_t match(int countField) { return static_cast<uint16_t>(0xC000 | (countField << 8)); }

// A packed member made independently of the writer: a balanced tree over the distinct codes,
// so every code has the same length. The announced code count defaults to the codes given.
Bytes packCodes(const std::vector<uint16_t>& codes, int64_t announcedCount = -1) {
  std::vector<uint16_t> distinct(codes);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (distinct.size() < 2) distinct.push_back(distinct.empty() || distinct[0] != 0x4000 ? 0x4000 : 0x4001);
  std::vector<PaqNode> nodes;
  std::map<uint16_t, std::vector<int>> paths;
  std::vector<int> path;
  auto build = [&](auto& self, size_t lo, size_t hi) -> size_t {
    size_t at = nodes.size();
    nodes.push_back({0, distinct[lo]});
    if (hi - lo == 1) {
      paths[distinct[lo]] = path;
      return at;
    }
    size_t mid = (lo + hi) / 2;
    path.push_back(0);
    size_t left = self(self, lo, mid);
    path.back() = 1;
    size_t right = self(self, mid, hi);
    path.pop_back();
    nodes[at] = {static_cast<uint16_t>(left - at), static_cast<uint16_t>(right - at)};
    return at;
  };
  build(build, 0, distinct.size());
  Bytes out;
  putU32LE(out, static_cast<unsigned>(announcedCount < 0 ? codes.size() : announcedCount));
  putU16LE(out, static_cast<unsigned>(nodes.size()));
  putU16LE(out, 0);
  for (const PaqNode& n : nodes) {
    putU16LE(out, n.first);
    putU16LE(out, n.second);
  }
  int bit = 0;
  for (uint16_t c : codes)
    for (int b : paths[c]) {
      if (bit == 0) out.push_back(0);
      out.back() |= static_cast<unsigned char>(b << bit);
      bit = (bit + 1) & 7;
    }
  return out;
}

struct RawEntry {
  std::string name;  // stored as given (at most 13 bytes)
  int flags;
  Bytes stored;
  uint32_t unpackedLength;
};

// A KPAQ file: header, directory, then the stored bytes in entry order.
Bytes buildArchive(const std::vector<RawEntry>& entries) {
  Bytes out = bytesOf("KPAQ");
  putU32LE(out, static_cast<unsigned>(entries.size()));
  uint32_t offset = static_cast<uint32_t>(PAQ_HEADER_SIZE + PAQ_ENTRY_SIZE * entries.size());
  for (const RawEntry& e : entries) {
    unsigned char name[PAQ_NAME_SIZE] = {};
    std::memcpy(name, e.name.data(), std::min<size_t>(e.name.size(), PAQ_NAME_SIZE));
    putBytes(out, name, PAQ_NAME_SIZE);
    out.push_back(static_cast<unsigned char>(e.flags));
    putU32LE(out, offset);
    putU32LE(out, static_cast<unsigned>(e.stored.size()));
    putU32LE(out, e.unpackedLength);
    offset += static_cast<uint32_t>(e.stored.size());
  }
  for (const RawEntry& e : entries) putBytes(out, e.stored.data(), e.stored.size());
  return out;
}

RawEntry stored(const std::string& name, const std::string& text) {
  return {name, 0, bytesOf(text), static_cast<uint32_t>(text.size())};
}
RawEntry packed(const std::string& name, const Bytes& bytes, uint32_t length) {
  return {name, PAQ_FLAG_PACKED, bytes, length};
}

// One archive in memory, bound to a paqbinfile, with the plain-file folder set to an empty
// folder of its own and the log captured.
class PaqFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    data = std::make_unique<TempDir>();
    setPlainFileFolder(data->path().c_str());
  }
  void TearDown() override { setPlainFileFolder("."); }

  int bind(const std::vector<RawEntry>& entries) {
    archiveBytes = buildArchive(entries);
    return bindBytes();
  }
  int bindBytes() {
    archiveStream.openBlock(archiveBytes.data(), static_cast<int>(archiveBytes.size()), 0);
    return paq.setArchive(&archiveStream);
  }
  // Reads the open member whole.
  Bytes readAll() {
    Bytes out(static_cast<size_t>(paq.size()));
    int n = paq.read(out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
  }
  std::string member(const char* name) {
    if (paq.openMember(name) != 0) return "<failed>";
    return textOf(readAll());
  }

  LogCapture log;
  std::unique_ptr<TempDir> data;
  Bytes archiveBytes;
  mbinfile archiveStream;
  paqbinfile paq;
};
}  // namespace

TEST(PaqUnpack, WorkedExamplesDecodeExactly) {
  Bytes out(9 + PAQ_SPARE);
  ASSERT_EQ(paqUnpack(workedAbc.data(), 38, out.data(), 9), 1);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 9), "abcabcabc");
  ASSERT_EQ(paqUnpack(workedXy.data(), 21, out.data(), 6), 1);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "xyyyyy");
  // The same bytes with any other announced length fail.
  EXPECT_EQ(paqUnpack(workedAbc.data(), 38, out.data(), 8), 0);
  EXPECT_EQ(paqUnpack(workedXy.data(), 21, out.data(), 7), 0);
}

TEST_F(PaqFixture, WorkedExamplesThroughTheArchive) {
  ASSERT_EQ(bind({packed("ABC.BIN", workedAbc, 9), packed("XY.BIN", workedXy, 6)}), 1);
  EXPECT_EQ(member("abc.bin"), "abcabcabc");
  EXPECT_EQ(paq.mode(), SM_OPEN | SM_READ | SM_SEEK);
  EXPECT_EQ(member("xy.bin"), "xyyyyy");
  EXPECT_EQ(log.text(),
            "paq: archive opened,  2 files\r\n"
            "paq: opening ABC.BIN from archive, len is 0x00000009\r\n"
            "paq: opening XY.BIN from archive, len is 0x00000006\r\n");
}

TEST_F(PaqFixture, BaseNamesFindTheUpperCaseEntry) {
  ASSERT_EQ(bind({stored("FINAL.SCR", "script"), stored("OTHER.SCR", "other")}), 1);
  for (const char* name : {"FINAL.SCR", "final.scr", "data\\final.scr", "c:final.scr", "C:\\demo\\Final.Scr",
                           "dir/sub/final.scr", "a/b\\c:d/FINAL.scr"}) {
    EXPECT_EQ(member(name), "script") << name;
    EXPECT_EQ(paq.memberExists(name), 1) << name;
  }
  for (const char* name : {"final.sc", "final.scr.", "", "dir/", "FINAL.SCR/x", "final.scrfinal.scr"})
    EXPECT_EQ(paq.memberExists(name), 0) << name;
  char base[8];
  paqBaseName("C:\\demo/sub\\Final.scr", base, sizeof base);
  EXPECT_STREQ(base, "FINAL.S");  // cut to the buffer
  paqBaseName("x/", base, sizeof base);
  EXPECT_STREQ(base, "");
}

TEST_F(PaqFixture, LaterEntryWins) {
  ASSERT_EQ(bind({stored("SAME.TXT", "first"), stored("X.TXT", "x"), stored("SAME.TXT", "second")}), 1);
  EXPECT_EQ(member("same.txt"), "second");
  EXPECT_EQ(paq.findMember("same.txt"), 2);
}

TEST_F(PaqFixture, EntryNamesAreComparedUpToTheirTerminator) {
  // Bytes after the terminator are not read; a name filling all 13 bytes has none.
  RawEntry padded = stored("A.B", "padded");
  padded.name = std::string("A.B\0GARBAGE", 11);
  ASSERT_EQ(bind({padded, stored("THIRTEENCHARS", "long")}), 1);
  EXPECT_EQ(member("a.b"), "padded");
  EXPECT_EQ(member("thirteenchars"), "long");
  EXPECT_EQ(paq.memberExists("thirteenchars1"), 0);
  EXPECT_STREQ(paq.entry(1).name, "THIRTEENCHARS");
}

TEST_F(PaqFixture, PlainFileTakesPrecedence) {
  ASSERT_EQ(bind({stored("FINAL.SCR", "from archive")}), 1);
  ASSERT_TRUE(writeWholeFile(data->file("final.scr"), "plain", 5));
  EXPECT_EQ(member("final.scr"), "plain");
  // Directory parts of the name are dropped: the file is looked up in the data folder.
  EXPECT_EQ(member("some\\where/final.scr"), "plain");
  EXPECT_EQ(log.text(),
            "paq: archive opened,  1 files\r\n"
            "paq: opening final.scr from file, len is 0x00000005\r\n"
            "paq: opening some\\where/final.scr from file, len is 0x00000005\r\n");
  // The file system is case sensitive: another spelling reaches the archive.
  EXPECT_EQ(member("FINAL.SCR"), "from archive");
  EXPECT_EQ(paq.memberExists("final.scr"), 1);
}

TEST_F(PaqFixture, PlainFilesServeWithoutAnArchive) {
  ASSERT_TRUE(writeWholeFile(data->file("empty.txt"), "", 0));
  EXPECT_EQ(paq.memberExists("empty.txt"), 1);
  EXPECT_EQ(paq.memberExists("missing.txt"), 0);
  ASSERT_EQ(paq.openMember("empty.txt"), 0);
  EXPECT_EQ(paq.size(), 0);
  EXPECT_EQ(paq.getByte(), 0);
}

TEST_F(PaqFixture, PlainFilesNeverComeFromOutsideTheDataFolder) {
  TempDir outside;
  ASSERT_TRUE(writeWholeFile(outside.file("secret.txt"), "secret", 6));
  ASSERT_TRUE(writeWholeFile(data->file("secret.txt"), "inside", 6));
  std::string dataSub = data->path() + "/sub";
  ASSERT_TRUE(std::filesystem::create_directory(dataSub));
  setPlainFileFolder(dataSub.c_str());
  ASSERT_EQ(bind({stored("SECRET.TXT", "archived")}), 1);
  for (std::string name : {std::string("../secret.txt"), outside.file("secret.txt"), std::string("..\\secret.txt"),
                           std::string(".."), std::string("sub/..")}) {
    if (name == ".." || name == "sub/..") {
      EXPECT_EQ(paq.memberExists(name.c_str()), 0) << name;
      continue;
    }
    EXPECT_EQ(member(name.c_str()), "archived") << name;
  }
  EXPECT_EQ(log.text().find("from file"), std::string::npos);
  // Without an archive entry such a name is simply not found.
  paq.closeArchive();
  EXPECT_EQ(paq.memberExists("../secret.txt"), 0);
  EXPECT_EQ(fatalStatusOf([&] { paq.openMember("../secret.txt"); }), 6);
}

// Whatever sits in the data folder under a member's name and is not a plain file (a FIFO, a
// socket, a folder, a device reached through a link) is passed over for the archive's member,
// without ever waiting on it. Run in a child with an alarm, so that a blocking open fails the
// test instead of hanging it.
TEST_F(PaqFixture, OddFilesNamedLikeAMemberAreSkipped) {
  struct Case {
    const char* kind;
    std::function<bool(const std::string&)> make;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
      {"folder", [](const std::string& p) { return std::filesystem::create_directory(p); }},
      {"device", [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; }},
      {"socket",
       [](const std::string& p) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", p.c_str());
         bool made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         if (fd >= 0) ::close(fd);
         return made;
       }},
  };
  ASSERT_EQ(bind({stored("MEMBER", "archived"), stored("ALONE", "x")}), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir folder;
    setPlainFileFolder(folder.path().c_str());
    ASSERT_TRUE(c.make(folder.file("MEMBER")));
    ASSERT_TRUE(c.make(folder.file("nothing")));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(20);
      bool served = member("MEMBER") == "archived" && paq.memberExists("nothing") == 0;
      _exit(served ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  }
}

TEST_F(PaqFixture, SetArchiveFailures) {
  struct Case {
    Bytes bytes;
    const char* message;
  } cases[] = {
      {bytesOf(""), "paq::setArchive: ERROR - could not read archive header\r\n"},
      {bytesOf("PKZIP\0\0\0\0\0"), "paq::setArchive: ERROR - file doesn't seem to be in PAQ format\r\n"},
      {bytesOf("KPA"), "paq::setArchive: ERROR - file doesn't seem to be in PAQ format\r\n"},
      {buildArchive({}), "paq::setArchive: ERROR - couldn't read archive directory\r\n"},
      // A directory the file cannot hold, whole or in part.
      {bytesOf(std::string("KPAQ\xff\xff\xff\xff", 8)), "paq::setArchive: ERROR - couldn't read archive directory\r\n"},
  };
  Bytes twoEntries = buildArchive({stored("A", "a"), stored("B", "b")});
  Bytes cut(twoEntries.begin(), twoEntries.begin() + PAQ_HEADER_SIZE + PAQ_ENTRY_SIZE + 5);
  for (const Case& c : cases) {
    LogCapture caseLog;
    archiveBytes = c.bytes;
    EXPECT_EQ(bindBytes(), 0);
    EXPECT_EQ(paq.entryCount(), 0u);
    EXPECT_EQ(caseLog.text(), c.message);
  }
  LogCapture cutLog;
  archiveBytes = cut;
  EXPECT_EQ(bindBytes(), 0);
  EXPECT_EQ(cutLog.text(), "paq::setArchive: ERROR - couldn't read archive directory\r\n");
}

TEST_F(PaqFixture, MissingOrSequentialArchiveFiles) {
  sbinfile missing;
  EXPECT_EQ(missing.openFile(data->file("nope.paq").c_str(), FO_READ_SEEKABLE), -1);
  EXPECT_EQ(paq.setArchive(&missing), 0);
  // A sequential stream that has been read from cannot go back to the header.
  Bytes good = buildArchive({stored("A", "a")});
  ASSERT_TRUE(writeWholeFile(data->file("seq.paq"), good));
  sbinfile sequential;
  ASSERT_EQ(sequential.openFile(data->file("seq.paq").c_str(), FO_READ_SEQUENTIAL), 0);
  sequential.getByte();
  EXPECT_EQ(paq.setArchive(&sequential), 0);
  EXPECT_EQ(log.text(),
            "paq::setArchive: ERROR - could not read archive header\r\n"
            "paq::setArchive: ERROR - archive file is not seekable\r\n");
  // The same archive from a seekable file stream binds.
  sbinfile file;
  ASSERT_EQ(file.openFile(data->file("seq.paq").c_str(), FO_READ_SEEKABLE), 0);
  EXPECT_EQ(paq.setArchive(&file), 1);
  EXPECT_EQ(member("a"), "a");
}

TEST_F(PaqFixture, RunsKindOneCodesAndOverlappingMatches) {
  struct Case {
    const char* what;
    std::vector<uint16_t> codes;
    std::string expected;
  } cases[] = {
      {"run field 0", {run(0, 'r')}, "rrr"},
      {"run field 63", {run(63, 'r')}, std::string(66, 'r')},
      {"kind 1 counts", {literal('a'), 0x4123, literal('b')}, "ab"},
      // a b a b a, then the context (a, b, a) was last seen ending at position 2: the match
      // copies from position 3 on into the bytes it is producing.
      {"overlap", {literal('a'), literal('b'), literal('a'), literal('b'), literal('a'), match(2)}, "ababababab"},
      {"run then match", {literal('q'), run(1, 'z'), literal('q'), literal('z'), literal('z'), match(0)},
       "qzzzzqzzzzq"},
  };
  std::vector<RawEntry> entries;
  for (size_t i = 0; i < std::size(cases); i++)
    entries.push_back(packed("M" + std::to_string(i), packCodes(cases[i].codes),
                             static_cast<uint32_t>(cases[i].expected.size())));
  ASSERT_EQ(bind(entries), 1);
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(member(("m" + std::to_string(i)).c_str()), cases[i].expected) << cases[i].what;
}

TEST_F(PaqFixture, DamagedPackedMembersFail) {
  Bytes deepRoot = packCodes({literal('a'), literal('b')});
  deepRoot[8] = 5;  // the root's 0 branch points past the two-leaf tree's three nodes
  Bytes noBits = packCodes({literal('a'), literal('b')});
  noBits.pop_back();  // the bit stream is gone
  Bytes shortTree = packCodes({literal('a'), literal('b')});
  shortTree.resize(10);  // the tree itself is cut
  // Eight codes of three bits: the third code's walk needs bit 8, in the byte that is cut.
  std::vector<uint16_t> eight;
  for (unsigned char c = 'a'; c <= 'h'; c++) eight.push_back(literal(c));
  Bytes midWalk = packCodes(eight);
  midWalk.resize(midWalk.size() - 2);
  struct Case {
    const char* what;
    Bytes stored;
    uint32_t length;
  } cases[] = {
      {"too few bytes", packCodes({literal('a'), literal('b')}), 3},
      {"codes left over", packCodes({literal('a'), literal('b')}, 3), 2},
      {"code count reached early", packCodes({literal('a'), literal('b'), literal('c')}, 2), 3},
      {"run past the end", packCodes({literal('a'), run(0, 'b')}), 3},
      {"match past the end", packCodes({literal('a'), literal('a'), literal('a'), literal('a'), match(5)}), 6},
      {"node out of range", deepRoot, 2},
      {"bits run out", noBits, 2},
      {"bits run out inside a walk", midWalk, 8},
      {"tree cut", shortTree, 2},
      {"no header", Bytes{1, 0, 0}, 0},
  };
  std::vector<RawEntry> entries;
  for (size_t i = 0; i < std::size(cases); i++)
    entries.push_back(packed("D" + std::to_string(i), cases[i].stored, cases[i].length));
  ASSERT_EQ(bind(entries), 1);
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(paq.openMember(("d" + std::to_string(i)).c_str()), -1) << cases[i].what;
    EXPECT_EQ(paq.mode(), 0) << cases[i].what;
    EXPECT_EQ(paq.size(), 0) << cases[i].what;
  }
  EXPECT_EQ(log.text().find("hashlookup"), std::string::npos);
}

TEST_F(PaqFixture, MatchWithoutContextFailsWithHashLookupMessage) {
  ASSERT_EQ(bind({packed("M.BIN", packCodes({literal('a'), literal('b'), literal('c'), match(0)}), 6),
                  packed("N.BIN", packCodes({match(0)}), 3)}),
            1);
  EXPECT_EQ(paq.openMember("m.bin"), -1);
  EXPECT_EQ(paq.openMember("n.bin"), -1);
  EXPECT_EQ(paq.mode(), 0);
  // The open line stays unfinished before the decoder's own message.
  EXPECT_EQ(log.text(),
            "paq: archive opened,  2 files\r\n"
            "paq: opening M.BIN from archive, paq: FATAL: hashlookup failed\r\n"
            "paq: opening N.BIN from archive, paq: FATAL: hashlookup failed\r\n");
}

TEST_F(PaqFixture, MatchesNeverReachIntoAnotherMember) {
  // The second member's match would be served by the first member's context if the
  // prediction state survived between members.
  ASSERT_EQ(bind({packed("P1", packCodes({literal('a'), literal('b'), literal('c'), literal('d')}), 4),
                  packed("P2", packCodes({literal('a'), literal('b'), literal('c'), match(0)}), 6)}),
            1);
  EXPECT_EQ(member("p1"), "abcd");
  EXPECT_EQ(paq.openMember("p2"), -1);
}

TEST_F(PaqFixture, TruncatedAndOutOfRangeEntriesFail) {
  ASSERT_EQ(bind({stored("GOOD.TXT", "good"), stored("CUT.TXT", "0123456789"), stored("LONG.TXT", "abc")}), 1);
  // Entry 1's size reaches past the end; entry 2 announces more bytes than it stores.
  auto field = [&](int entry, int at) { return archiveBytes.data() + PAQ_HEADER_SIZE + PAQ_ENTRY_SIZE * entry + at; };
  field(1, 18)[0] = 200;
  field(2, 22)[0] = 4;
  Bytes far = archiveBytes;
  ASSERT_EQ(bindBytes(), 1);
  EXPECT_EQ(paq.openMember("cut.txt"), -1);
  EXPECT_EQ(paq.mode(), 0);
  EXPECT_EQ(paq.openMember("long.txt"), -1);
  EXPECT_EQ(member("good.txt"), "good");
  // An offset beyond the end of the file.
  archiveBytes = far;
  field(0, 14)[3] = 0x7F;
  ASSERT_EQ(bindBytes(), 1);
  EXPECT_EQ(paq.openMember("good.txt"), -1);
  std::string text = log.text();
  EXPECT_NE(text.find("paq: ERROR - member CUT.TXT is truncated!\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("paq: ERROR - member LONG.TXT is truncated!\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("paq: ERROR - member GOOD.TXT is truncated!\r\n"), std::string::npos) << text;
}

TEST_F(PaqFixture, ImpossibleUnpackedLengthFails) {
  Bytes member = packCodes({run(63, 'x')});
  ASSERT_EQ(bind({packed("HUGE.BIN", member, 0xFFFFFFF0u)}), 1);
  EXPECT_EQ(paq.openMember("huge.bin"), -1);
  EXPECT_NE(log.text().find("paq: ERROR - member HUGE.BIN is too large!\r\n"), std::string::npos);
}

TEST_F(PaqFixture, MissingMemberIsFatalSix) {
  ASSERT_EQ(bind({stored("A.TXT", "a")}), 1);
  EXPECT_EQ(fatalStatusOf([&] { paq.openMember("dir/missing.txt"); }), 6);
  EXPECT_NE(log.text().find("paq: ERROR - file dir/missing.txt not found!\r\n"), std::string::npos);
}

TEST_F(PaqFixture, UnboundStreamServesOnlyPlainFiles) {
  EXPECT_EQ(paq.memberExists("a.txt"), 0);
  EXPECT_EQ(fatalStatusOf([&] { paq.openMember("a.txt"); }), 6);
  EXPECT_NE(log.text().find("paq: ERROR - file a.txt not found!\r\n"), std::string::npos);
}

TEST_F(PaqFixture, MemberReadsSeeksAndCloses) {
  ASSERT_EQ(bind({stored("T.TXT", "0123456789"), stored("E.TXT", "")}), 1);
  ASSERT_EQ(paq.openMember("t.txt"), 0);
  char buf[16] = {};
  EXPECT_EQ(paq.read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(paq.peek(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "456");
  EXPECT_EQ(paq.control(CR_READ_POS, nullptr, 0), 4);
  EXPECT_EQ(paq.seek(-5), 0);
  EXPECT_EQ(paq.seek(99), 10);
  EXPECT_EQ(paq.read(buf, 5), 0);
  EXPECT_EQ(paq.control(CR_READ_AT_END, nullptr, 0), 1);
  EXPECT_EQ(paq.write("x", 1), 0);
  paq.seek(8);
  EXPECT_EQ(paq.read(buf, 16), 2);
  EXPECT_EQ(paq.close(), 0);
  EXPECT_EQ(paq.mode(), 0);
  EXPECT_EQ(paq.read(buf, 1), 0);
  ASSERT_EQ(paq.openMember("e.txt"), 0);
  EXPECT_EQ(paq.size(), 0);
  // Closing the archive closes the member and forgets the directory.
  ASSERT_EQ(paq.openMember("t.txt"), 0);
  paq.closeArchive();
  EXPECT_EQ(paq.mode(), 0);
  EXPECT_EQ(paq.entryCount(), 0u);
  EXPECT_EQ(paq.memberExists("t.txt"), 0);
}

namespace {
// The decoder as the format describes it, one bit at a time, kept deliberately plain: the
// engine's decoder (which resolves the first steps of each walk through a table) must agree
// with it on every input, damaged or not.
int referenceUnpack(const Bytes& stored, Bytes& out, uint32_t length) {
  if (stored.size() < 8) return 0;
  uint32_t codeCount = stored[0] | stored[1] << 8 | stored[2] << 16 | static_cast<uint32_t>(stored[3]) << 24;
  uint32_t nodeCount = stored[4] | stored[5] << 8;
  size_t bit = (8 + 4 * static_cast<size_t>(nodeCount)) * 8;
  if (bit / 8 > stored.size()) return 0;
  auto node16 = [&](uint32_t node, int half) {
    size_t at = 8 + 4 * static_cast<size_t>(node) + 2 * half;
    return static_cast<uint32_t>(stored[at] | stored[at + 1] << 8);
  };
  std::vector<uint32_t> table(65536, 0);
  unsigned p1 = 0, p2 = 0;
  uint32_t predicted = 0, at = 0, codes = 0;
  auto put = [&](unsigned b) {
    uint16_t h = static_cast<uint16_t>(p2 * 15625 + p1 * 27861 + b * 41679);
    predicted = table[h];
    table[h] = at + 1;
    out[at++] = static_cast<unsigned char>(b);
    p2 = p1;
    p1 = b;
  };
  while (bit / 8 < stored.size() && at < length && codes < codeCount) {
    uint32_t node = 0;
    while (true) {
      if (node >= nodeCount) return 0;
      if (node16(node, 0) == 0) break;
      if (bit / 8 >= stored.size()) return 0;
      int b = (stored[bit / 8] >> (bit % 8)) & 1;
      bit++;
      node = (node + node16(node, b)) & 0xFFFF;
    }
    uint32_t code = node16(node, 1);
    codes++;
    uint32_t count = ((code >> 8) & 63) + 3;
    switch (code >> 14) {
      case 0: put(code & 0xFF); break;
      case 1: break;
      case 2:
        if (count > length - at) return 0;
        for (uint32_t i = 0; i < count; i++) put(code & 0xFF);
        break;
      default: {
        if (predicted == 0 || count > length - at) return 0;
        uint32_t from = predicted;
        for (uint32_t i = 0; i < count; i++) put(out[from + i]);
      }
    }
  }
  return at == length && codes == codeCount ? 1 : 0;
}
}  // namespace

TEST(PaqUnpack, AgreesWithThePlainDecoderOnDamagedMembers) {
  // Packed members long enough for the table-driven walk, then damaged at random: tree
  // offsets, leaf codes, node and code counts, the bit stream, and the announced length.
  std::string text;
  for (int i = 0; i < 400; i++) text += "frame " + std::to_string(i * 7 % 101) + " camera light fade\n";
  Bytes sources[] = {bytesOf(text), mixedSampleContent(20000, 9)};
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int successes = 0, failures = 0;
  for (const Bytes& source : sources) {
    Bytes good = paqPackMember(source.data(), source.size());
    for (int round = 0; round < 1500; round++) {
      Bytes damaged = good;
      uint32_t length = static_cast<uint32_t>(source.size());
      int edits = 1 + static_cast<int>(next() % 3);
      for (int e = 0; e < edits; e++) {
        switch (next() % 6) {
          case 0: damaged[4 + next() % 2] = static_cast<unsigned char>(next()); break;
          case 1: damaged[next() % 4] = static_cast<unsigned char>(next()); break;
          case 2: length = static_cast<uint32_t>(next() % (source.size() + 200)); break;
          case 3: damaged.resize(next() % damaged.size()); break;
          default: damaged[next() % damaged.size()] ^= static_cast<unsigned char>(1u << (next() % 8)); break;
        }
        if (damaged.empty()) break;
      }
      Bytes mine(length + PAQ_SPARE, 0xAA), theirs(length + PAQ_SPARE, 0xAA);
      int a = paqUnpack(damaged.data(), static_cast<uint32_t>(damaged.size()), mine.data(), length);
      int b = referenceUnpack(damaged, theirs, length);
      ASSERT_EQ(a, b) << "round " << round;
      ASSERT_TRUE(mine == theirs) << "round " << round;
      (a ? successes : failures)++;
    }
  }
  // Both outcomes occur, so the comparison covers decoding as well as failing.
  EXPECT_GT(successes, 50);
  EXPECT_GT(failures, 500);
}

TEST(PaqUnpack, RootLeafCodesTakeNoBits) {
  // A one-node tree: every code is the root's, read without a bit, while a stream byte is left.
  auto rootLeaf = [](uint32_t codeCount, uint16_t code, bool streamByte) {
    Bytes b;
    putU32LE(b, codeCount);
    putU16LE(b, 1);
    putU16LE(b, 0);
    putU16LE(b, 0);
    putU16LE(b, code);
    if (streamByte) b.push_back(0);
    return b;
  };
  Bytes out(64 + PAQ_SPARE);
  Bytes five = rootLeaf(5, literal('a'), true);
  ASSERT_EQ(paqUnpack(five.data(), static_cast<uint32_t>(five.size()), out.data(), 5), 1);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "aaaaa");
  // Without a stream byte the loop never starts.
  Bytes none = rootLeaf(5, literal('a'), false);
  EXPECT_EQ(paqUnpack(none.data(), static_cast<uint32_t>(none.size()), out.data(), 5), 0);
  Bytes runs = rootLeaf(2, run(63, 'r'), true);
  EXPECT_EQ(paqUnpack(runs.data(), static_cast<uint32_t>(runs.size()), out.data(), 64), 0);  // 132 > 64
  // Codes that give nothing: 2^32 - 1 of them can never give a byte, and fail at once.
  Bytes empty = rootLeaf(0xFFFFFFFFu, 0x4000, true);
  EXPECT_EQ(paqUnpack(empty.data(), static_cast<uint32_t>(empty.size()), out.data(), 5), 0);
  Bytes zero = rootLeaf(0, 0x4000, true);
  EXPECT_EQ(paqUnpack(zero.data(), static_cast<uint32_t>(zero.size()), out.data(), 0), 1);
}

// The names asked for are recorded only while recording is on: base names, without case, of
// members and plain files found or not, by openMember and memberExists.
TEST_F(PaqFixture, LookedUpNamesAreRecordedWhileRecording) {
  ASSERT_EQ(bind({stored("A.TXT", "a")}), 1);
  writeWholeFile(data->file("plain.bin"), bytesOf("p"));
  EXPECT_EQ(paq.memberExists("early.txt"), 0);
  EXPECT_EQ(paqWasLookedUp("early.txt"), 0) << "not recording";
  paqRecordLookups(1);
  EXPECT_EQ(member("dir\\A.txt"), "a");
  EXPECT_EQ(member("plain.bin"), "p");
  EXPECT_EQ(paq.memberExists("scenes/missing.vis"), 0);
  paqRecordLookups(0);
  EXPECT_EQ(paq.memberExists("later.vis"), 0);
  for (const char* name : {"a.txt", "A.TXT", "Plain.Bin", "MISSING.VIS", "x/missing.vis"})
    EXPECT_EQ(paqWasLookedUp(name), 1) << name;
  for (const char* name : {"later.vis", "early.txt", "b.txt", "", "scenes"}) EXPECT_EQ(paqWasLookedUp(name), 0) << name;
}
