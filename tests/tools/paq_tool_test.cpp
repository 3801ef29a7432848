// Runs the paq program as a user would: pack, list and extract round trips and the error exits.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/paq.h"
#include "programs.h"
#include "sample/sample_content.h"
#include "test_util.h"
#include "writers/paq_writer.h"

namespace {
using Bytes = std::vector<unsigned char>;

// Result of one run of the program. status is the exit code, or -1 when the shell did not exit
// normally (see paq), so a crash can never match the 0, 1 or 2 the tests expect.
struct ToolRun {
  int status;
  std::string out, err;
};

// The return value of readWholeFile is not checked; the text is whatever bytes b holds afterwards.
std::string readText(const std::string& path) {
  Bytes b;
  readWholeFile(path, b);
  return std::string(b.begin(), b.end());
}

// Each test gets its own TempDir. Files are put and read by names relative to it, and the program
// runs with that folder as its current folder.
class PaqTool : public ::testing::Test {
 protected:
  // Runs build/bin/paq with args (already quoted where needed) inside the temporary folder.
  ToolRun paq(const std::string& args) {
    // The cd makes relative names in args, and the default extraction folder, resolve inside the
    // temporary folder. The captured stdout and stderr files also live there and are overwritten
    // by every run.
    std::string command = "cd '" + dir.path() + "' && '" + builtProgram("paq") + "' " + args +
                          " >'" + dir.file("stdout") + "' 2>'" + dir.file("stderr") + "'";
    // std::system returns a wait status rather than the exit code; WIFEXITED and WEXITSTATUS
    // decode it.
    int raw = std::system(command.c_str());
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(dir.file("stdout")), readText(dir.file("stderr"))};
    return r;
  }
  // ASSERT_TRUE inside a void helper ends only put, not the test, so a failed write shows up as a
  // failure and later checks still run.
  void put(const std::string& name, const Bytes& bytes) { ASSERT_TRUE(writeWholeFile(dir.file(name), bytes)); }
  Bytes get(const std::string& name) {
    Bytes b;
    // EXPECT rather than ASSERT, so a missing file is reported with its name and the caller still
    // gets a vector to compare.
    EXPECT_TRUE(readWholeFile(dir.file(name), b)) << name;
    return b;
  }
  // Exactly one line on standard error, naming subject.
  static void expectOneError(const ToolRun& r, const std::string& subject, const std::string& reason) {
    // Comparing the whole stderr string, newline included, is what enforces a single line with no
    // extra output.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "paq: " + subject + ": " + reason + "\n");
  }

  TempDir dir;
};
}  // namespace

TEST_F(PaqTool, PackListExtractRoundTrip) {
  Bytes text;
  // 300 lines cycling through 9 scene numbers give highly repetitive text, so the packer is
  // expected to choose "packed" for it.
  for (int i = 0; i < 300; i++) {
    std::string line = "scene " + std::to_string(i % 9) + " loadmeta city.met\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  Bytes mixed = mixedSampleContent(100000, 2);
  Bytes noise(777);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  put("final.scr", text);
  put("Mixed.bin", mixed);
  put("noise.raw", noise);
  put("empty", {});
  // Giving "./Mixed.bin" checks that the folder part is dropped and the name upper-cased to
  // MIXED.BIN. A successful pack prints nothing.
  ToolRun packed = paq("pack show.paq final.scr ./Mixed.bin noise.raw empty");
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.out + packed.err, "");

  ToolRun list = paq("list show.paq");
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  std::vector<std::string> lines;
  // at is the start of the current line and end is its newline. Text after the last '\n' is never
  // pushed, so every listed line must end in a newline.
  for (size_t at = 0, end; (end = list.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(list.out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 4u) << list.out;
  // Only the first 20 characters are compared for packed members, because their stored size
  // depends on the packer. The layout is the name padded to 13 columns, the method, then two
  // sizes, each right-aligned in 11 columns.
  EXPECT_EQ(lines[0].substr(0, 20), "FINAL.SCR    packed ");
  EXPECT_EQ(lines[1].substr(0, 20), "MIXED.BIN    packed ");
  EXPECT_EQ(lines[2], "NOISE.RAW    stored        777        777");
  EXPECT_EQ(lines[3], "EMPTY        stored          0          0");
  EXPECT_NE(lines[0].find(" " + std::to_string(text.size())), std::string::npos);

  std::filesystem::create_directory(dir.file("out"));
  ToolRun all = paq("extract show.paq -C out");
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out + all.err, "");
  EXPECT_TRUE(get("out/FINAL.SCR") == text);
  EXPECT_TRUE(get("out/MIXED.BIN") == mixed);
  EXPECT_TRUE(get("out/NOISE.RAW") == noise);
  EXPECT_TRUE(get("out/EMPTY").empty());

  // Named extraction resolves names as the engine does; the default folder is the current one.
  ToolRun one = paq("extract show.paq some/dir/noise.raw");
  // "some/dir/noise.raw" resolves to the member NOISE.RAW. The absence of FINAL.SCR proves that
  // only the named member was written.
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_TRUE(get("NOISE.RAW") == noise);
  EXPECT_FALSE(std::filesystem::exists(dir.file("FINAL.SCR")));

  // --store placed after the file names is still honoured. With no "packed" line and exactly two
  // lines, both members were stored.
  ToolRun store = paq("pack stored.paq final.scr Mixed.bin --store");
  ASSERT_EQ(store.status, 0) << store.err;
  ToolRun storedList = paq("list stored.paq");
  EXPECT_EQ(storedList.out.find("packed"), std::string::npos);
  EXPECT_EQ(std::count(storedList.out.begin(), storedList.out.end(), '\n'), 2);
}

TEST_F(PaqTool, ErrorsNameTheFileAndExitWithOne) {
  // Ten bytes without the expected signature, and in short.paq only two bytes. Both must give the
  // same "not a KPAQ archive" reason.
  put("junk.paq", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0});
  put("short.paq", Bytes{'K', 'P'});
  put("a.txt", Bytes{'a'});
  std::string error;
  Bytes archive;
  // A one-byte member, which the writer stores rather than packs.
  ASSERT_TRUE(buildPaqArchive({{"A.TXT", Bytes{'a'}}}, false, archive, &error));
  Bytes cut(archive.begin(), archive.begin() + 20);  // directory cut short
  put("cut.paq", cut);
  put("good.paq", archive);

  expectOneError(paq("list missing.paq"), "missing.paq", "No such file or directory");
  expectOneError(paq("list junk.paq"), "junk.paq", "not a KPAQ archive");
  expectOneError(paq("list short.paq"), "short.paq", "not a KPAQ archive");
  expectOneError(paq("list ."), ".", "Is a directory");
  expectOneError(paq("extract cut.paq"), "cut.paq", "damaged archive directory");
  // When a named member is missing, the subject is the archive, not the member name.
  expectOneError(paq("extract good.paq nope.txt"), "good.paq", "no member nope.txt");
  expectOneError(paq("pack new.paq a.txt missing.txt"), "missing.txt", "cannot read: No such file or directory");
  put("much_too_long.txt", Bytes{'x'});
  expectOneError(paq("pack new.paq much_too_long.txt"), "much_too_long.txt",
                 "name much_too_long.txt is longer than 12 characters");
  // sub/../a.txt maps to the same entry name A.TXT as a.txt, so it is refused as a duplicate.
  expectOneError(paq("pack new.paq a.txt sub/../a.txt"), "sub/../a.txt", "a second file named A.TXT");
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.paq")));
  // None of the failed extractions above wrote a member into the current folder.
  EXPECT_FALSE(std::filesystem::exists(dir.file("A.TXT")));
  expectOneError(paq("extract good.paq -C no/such/dir"), "no/such/dir/A.TXT", "cannot write: No such file or directory");

  // Usage errors exit with 2, distinct from the 1 used for file errors: no command, no archive, an
  // unknown command, and -C without a folder.
  EXPECT_EQ(paq("").status, 2);
  EXPECT_EQ(paq("list").status, 2);
  EXPECT_EQ(paq("frobnicate x.paq").status, 2);
  EXPECT_EQ(paq("extract good.paq -C").status, 2);
}

TEST_F(PaqTool, DamagedMembersAndUnsafeNamesNeverEscape) {
  Bytes text(5000, 0);
  // Bytes with a period of 6, which pack well, so entry 2 gets the packed flag (asserted below).
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<unsigned char>("abcabd"[i % 6]);
  std::string error;
  Bytes archive;
  ASSERT_TRUE(buildPaqArchive({{"EVIL", Bytes{'e'}}, {"DOTS", Bytes{'d'}}, {"PACKED", text}}, false, archive, &error));
  // Address of entry `entry` in the directory: the directory starts after the fixed header,
  // entries are PAQ_ENTRY_SIZE bytes each, and the name begins each entry.
  auto name = [&](int entry) { return archive.data() + PAQ_HEADER_SIZE + PAQ_ENTRY_SIZE * entry; };
  std::memcpy(name(0), "../../EVIL\0", 11);
  // Entry 1, counting from zero, becomes "..", which has no usable name. It is reported, and
  // extraction goes on to PACKED with exit status 1.
  std::memcpy(name(1), "..\0", 3);
  // Byte 13 of an entry holds the flags. The later damage is only meaningful if the member really
  // is packed.
  ASSERT_EQ(name(2)[13], PAQ_FLAG_PACKED);
  put("bad.paq", archive);
  std::filesystem::create_directories(dir.file("a/b"));
  ToolRun r = paq("extract bad.paq -C a/b");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "paq: bad.paq: entry 1 has no usable file name\n");
  EXPECT_TRUE(get("a/b/EVIL") == Bytes{'e'});
  EXPECT_FALSE(std::filesystem::exists(dir.file("EVIL")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("a/EVIL")));
  EXPECT_TRUE(get("a/b/PACKED") == text);

  // A packed member whose tree runs past its stored bytes: reported, not written, no crash.
  uint32_t storedSize = name(2)[18] | (name(2)[19] << 8);
  // PACKED is the last member, so its data are the archive's last storedSize bytes. Byte 4 of
  // packed data is the low byte of the node count, as nodeCountOf reads it in the writer test.
  archive[archive.size() - storedSize + 4] = 0xFF;  // node count far beyond the stored bytes
  put("bad.paq", archive);
  std::filesystem::remove(dir.file("a/b/PACKED"));
  ToolRun damaged = paq("extract bad.paq PACKED -C a/b");
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.err, "paq: bad.paq: member PACKED is damaged\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("a/b/PACKED")));
}
