#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/binfile.h"
#include "test_util.h"

namespace {
// A memory stream that counts how often its primitives run.
class CountingStream : public mbinfile {
 public:
  int reads = 0, writes = 0, seeks = 0, peeks = 0;

 protected:
  int primRead(void* b, int n) override {
    reads++;
    return mbinfile::primRead(b, n);
  }
  int primPeek(void* b, int n) override {
    peeks++;
    return mbinfile::primPeek(b, n);
  }
  int primWrite(const void* b, int n) override {
    writes++;
    return mbinfile::primWrite(b, n);
  }
  int primSeek(int p) override {
    seeks++;
    return mbinfile::primSeek(p);
  }
};

// A sequential stream over a fixed text (read only), to test the sequential rules.
class SequentialStream : public binfile {
 public:
  explicit SequentialStream(const char* text) : text_(text), len_(static_cast<int>(std::strlen(text))) {
    openState(SM_READ, 0, len_);
  }
  ~SequentialStream() override { close(); }

 protected:
  int primRead(void* b, int n) override {
    int k = primPeek(b, n);
    at_ += k;
    return k;
  }
  int primPeek(void* b, int n) override {
    int k = n < len_ - at_ ? n : len_ - at_;
    std::memcpy(b, text_ + at_, static_cast<size_t>(k));
    return k;
  }

 private:
  const char* text_;
  int len_;
  int at_ = 0;
};
}  // namespace

TEST(Binfile, NonPositiveCountsNeverReachThePrimitives) {
  char block[100] = {};
  CountingStream s;
  s.openBlock(block, 100, 1);
  char buf[4];
  EXPECT_EQ(s.read(buf, 0), 0);
  EXPECT_EQ(s.read(buf, -5), 0);
  EXPECT_EQ(s.peek(buf, 0), 0);
  EXPECT_EQ(s.write(buf, 0), 0);
  EXPECT_EQ(s.write(buf, -1), 0);
  EXPECT_EQ(s.reads + s.writes + s.peeks + s.seeks, 0);
}

TEST(Binfile, SeekClampsAndSkipsPrimitiveAtCurrentPosition) {
  char block[100] = {};
  CountingStream s;
  s.openBlock(block, 100, 0);
  EXPECT_EQ(s.seek(-10), 0);
  EXPECT_EQ(s.seeks, 1);  // -10 differs from the position: clamped to 0, primitive called
  EXPECT_EQ(s.seek(500), 100);
  int before = s.seeks;
  EXPECT_EQ(s.seek(100), 100);
  EXPECT_EQ(s.seeks, before);
  EXPECT_EQ(s.seekFromEnd(-30), 70);
  EXPECT_EQ(s.seekBy(-80), 0);
}

// Offsets that leave the 32-bit range saturate: far forward lands on the end, far back on 0.
TEST(Binfile, RelativeSeeksSaturate) {
  struct Case {
    int start;
    bool fromEnd;
    int delta;
    int expected;
  };
  const Case cases[] = {
      {50, false, INT_MAX, 100}, {50, false, INT_MIN, 0},  {50, false, 25, 75},
      {0, true, INT_MAX, 100},   {0, true, INT_MIN, 0},    {0, true, -40, 60},
  };
  char block[100] = {};
  for (const Case& c : cases) {
    mbinfile s;
    s.openBlock(block, 100, 0);
    s.seek(c.start);
    EXPECT_EQ(c.fromEnd ? s.seekFromEnd(c.delta) : s.seekBy(c.delta), c.expected) << c.start << " " << c.delta;
  }
}

TEST(Binfile, WritePastEndOfFixedStreamIsCut) {
  char block[100] = {};
  mbinfile s;
  s.openBlock(block, 100, 1);
  s.seek(95);
  char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(s.write(ten, 10), 5);
  EXPECT_EQ(s.control(CR_WRITE_ERROR, nullptr, 0), 1);
  EXPECT_EQ(s.control(CR_READ_POS, nullptr, 0), 100);
  EXPECT_EQ(s.control(CR_LENGTH, nullptr, 0), 100);
  EXPECT_EQ(block[99], 5);
  EXPECT_EQ(s.control(CR_TAKE_WRITE_ERROR, nullptr, 0), 1);
  EXPECT_EQ(s.control(CR_WRITE_ERROR, nullptr, 0), 0);
}

TEST(Binfile, GrowableStreamGrowsWithZeroFilledSlack) {
  void* buffer = std::malloc(4);
  std::memcpy(buffer, "abcd", 4);
  int length = 4;
  {
    mbinfile s;
    s.openGrowable(&buffer, &length, 64);
    s.seek(4);
    EXPECT_EQ(s.write("efgh", 4), 4);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(s.control(CR_LENGTH, nullptr, 0), 8);
    const unsigned char* p = static_cast<unsigned char*>(buffer);
    EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
    for (int i = 8; i < 8 + 64; i++) ASSERT_EQ(p[i], 0) << i;  // the slack is zero
    // A write within the capacity does not move the block.
    void* at = buffer;
    s.write("ij", 2);
    EXPECT_EQ(buffer, at);
    EXPECT_EQ(length, 10);
    // Cut at close: the owner keeps exactly the bytes before the position.
    s.seek(6);
    EXPECT_EQ(s.control(CR_SET_CUT_AT_CLOSE, nullptr, 1), 0);
    EXPECT_EQ(s.control(CR_CUT_AT_CLOSE, nullptr, 0), 1);
  }
  EXPECT_EQ(length, 6);
  EXPECT_EQ(std::memcmp(buffer, "abcdef", 6), 0);
  std::free(buffer);
}

TEST(Binfile, GetByteSkipAndPeek) {
  unsigned char block[300];
  for (int i = 0; i < 300; i++) block[i] = static_cast<unsigned char>(i);
  CountingStream s;
  s.openBlock(block, 300, 0);
  EXPECT_EQ(s.read(nullptr, 300), 300);
  EXPECT_EQ(s.reads, 2);  // a 256-byte chunk and a 44-byte chunk
  EXPECT_EQ(s.getByte(), 0);  // at the end, the same as a zero byte
  s.seek(250);
  EXPECT_EQ(s.read(nullptr, 1000), 50);
  s.seek(10);
  unsigned char four[4];
  EXPECT_EQ(s.peek(four, 4), 4);
  EXPECT_EQ(four[0], 10);
  EXPECT_EQ(s.control(CR_READ_POS, nullptr, 0), 10);
  s.seek(298);
  EXPECT_EQ(s.peek(four, 4), 2);  // a short peek near the end leaves the position too
  EXPECT_EQ(s.control(CR_READ_POS, nullptr, 0), 298);
  EXPECT_EQ(s.getByte(), 42);
}

TEST(Binfile, SequentialShortPeekSetsReadError) {
  SequentialStream s("hello");
  char buf[8];
  EXPECT_EQ(s.peek(buf, 3), 3);
  EXPECT_EQ(s.control(CR_READ_ERROR, nullptr, 0), 0);
  EXPECT_EQ(s.read(buf, 5), 5);
  EXPECT_EQ(s.read(buf, 1), 0);
  EXPECT_EQ(s.control(CR_READ_ERROR, nullptr, 0), 0);  // a short read is no error
  EXPECT_EQ(s.control(CR_READ_AT_END, nullptr, 0), 1);
  EXPECT_EQ(s.peek(buf, 1), 0);
  EXPECT_EQ(s.control(CR_TAKE_READ_ERROR, nullptr, 0), 1);
  EXPECT_EQ(s.control(CR_READ_ERROR, nullptr, 0), 0);
}

TEST(Binfile, ClosedStreamDoesNothing) {
  mbinfile s;
  char buf[4];
  EXPECT_EQ(s.read(buf, 4), 0);
  EXPECT_EQ(s.write(buf, 4), 0);
  EXPECT_EQ(s.seek(3), 0);
  EXPECT_EQ(s.mode(), 0);
  EXPECT_EQ(s.control(CR_READ_AT_END, nullptr, 0), 1);
  EXPECT_EQ(s.close(), 0);
}

TEST(Binfile, RedirectForwardsDataAndControl) {
  char block[] = "redirected";
  mbinfile* inner = new mbinfile;
  inner->openBlock(block, 10, 0);
  binfile outer;
  outer.setRedirect(inner, 1, 0, -1, -1, -1);
  char buf[4] = {};
  EXPECT_EQ(outer.read(buf, 3), 3);
  EXPECT_EQ(std::memcmp(buf, "red", 3), 0);
  EXPECT_EQ(outer.control(CR_LENGTH, nullptr, 0), 10);
  EXPECT_EQ(outer.control(CR_READ_POS, nullptr, 0), 3);
  EXPECT_EQ(outer.mode(), SM_OPEN | SM_READ | SM_SEEK);
  EXPECT_EQ(outer.close(), 0);  // closes and deletes the owned target
  EXPECT_EQ(outer.mode(), 0);
}

TEST(Sbinfile, AccessAndCreateModes) {
  TempDir dir;
  std::string path = dir.file("f.bin");
  sbinfile f;
  EXPECT_EQ(f.openFile(path.c_str(), FO_READ_SEQUENTIAL), -1);  // existing only
  EXPECT_EQ(f.openFile(path.c_str(), FO_WRITE_SEQUENTIAL | FO_CREATE_NEW), 0);  // create, must not exist
  EXPECT_EQ(f.write("0123456789", 10), 10);
  EXPECT_EQ(f.control(CR_WRITE_POS, nullptr, 0), 10);
  f.close();
  EXPECT_EQ(f.openFile(path.c_str(), FO_WRITE_SEQUENTIAL | FO_CREATE_NEW), -1);  // exists now
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Write only appends: the stream starts at 0 with length 0, the bytes land at the end.
  ASSERT_EQ(f.openFile(path.c_str(), FO_WRITE_SEQUENTIAL), 0);
  EXPECT_EQ(f.control(CR_LENGTH, nullptr, 0), 0);
  f.write("ab", 2);
  f.close();
  ASSERT_EQ(f.openFile(path.c_str(), FO_READ_SEEKABLE), 0);
  EXPECT_EQ(f.control(CR_LENGTH, nullptr, 0), 12);
  char buf[12];
  EXPECT_EQ(f.peek(buf, 12), 12);
  EXPECT_EQ(std::memcmp(buf, "0123456789ab", 12), 0);
  EXPECT_EQ(f.control(CR_READ_POS, nullptr, 0), 0);
  f.seek(5);
  EXPECT_EQ(f.read(buf, 3), 3);
  EXPECT_EQ(std::memcmp(buf, "567", 3), 0);
  EXPECT_EQ(f.write("x", 1), 0);  // not writable
  f.close();

  // Read/write seekable and resizable; cut at close keeps the bytes before the position.
  ASSERT_EQ(f.openFile(path.c_str(), FO_READ_WRITE), 0);
  f.seek(12);
  EXPECT_EQ(f.write("cdef", 4), 4);
  EXPECT_EQ(f.control(CR_LENGTH, nullptr, 0), 16);
  f.seek(4);
  f.control(CR_SET_CUT_AT_CLOSE, nullptr, 1);
  f.close();
  EXPECT_EQ(std::filesystem::file_size(path), 4u);

  // Create or cut.
  ASSERT_EQ(f.openFile(path.c_str(), FO_WRITE_SEQUENTIAL | FO_CREATE_OR_CUT), 0);
  f.close();
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(f.openFile(dir.path().c_str(), FO_READ_SEEKABLE), -1);  // a folder is not a file
}

TEST(Sbinfile, SequentialReadAtEnd) {
  TempDir dir;
  std::string path = dir.file("s.bin");
  writeWholeFile(path, "xyz", 3);
  sbinfile f;
  ASSERT_EQ(f.openFile(path.c_str(), FO_READ_SEQUENTIAL), 0);
  EXPECT_EQ(f.mode(), SM_OPEN | SM_READ);
  char b[3];
  EXPECT_EQ(f.peek(b, 2), 2);
  EXPECT_EQ(f.read(b, 3), 3);
  EXPECT_EQ(std::memcmp(b, "xyz", 3), 0);
  EXPECT_EQ(f.control(CR_READ_AT_END, nullptr, 0), 1);
  EXPECT_EQ(f.control(CR_SET_CUT_AT_CLOSE, nullptr, 1), 0);
  EXPECT_EQ(f.control(CR_CUT_AT_CLOSE, nullptr, 0), 0);  // not resizable: no cut
}
