#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "test_util.h"

// These tests call the accounted entry points directly, so they hold whether or not the
// process-wide interposer is in place.

TEST(Alloc, ZeroSizeLogsAndReturnsNull) {
  LogCapture log;
  int64_t before = allocatedBytes.load();
  EXPECT_EQ(zynMalloc(0), nullptr);
  EXPECT_EQ(allocatedBytes.load(), before);
  EXPECT_NE(log.text().find("malloc: Warning! null size argument\r\n"), std::string::npos);
}

TEST(Alloc, AllocateAndReleaseRestoreTotalAndKeepPeak) {
  int64_t before = allocatedBytes.load();
  void* block = zynMalloc(100000);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(blockSize(block), 100000u);
  EXPECT_EQ(allocatedBytes.load(), before + static_cast<int64_t>(blockSize(block)));
  EXPECT_GE(peakAllocatedBytes.load(), allocatedBytes.load());
  int64_t peak = peakAllocatedBytes.load();
  zynFree(block);
  EXPECT_EQ(allocatedBytes.load(), before);
  EXPECT_EQ(peakAllocatedBytes.load(), peak);
  zynFree(nullptr);
  EXPECT_EQ(allocatedBytes.load(), before);
}

TEST(Alloc, ReallocCases) {
  int64_t before = allocatedBytes.load();
  char* block = static_cast<char*>(zynRealloc(nullptr, 100));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(allocatedBytes.load(), before + static_cast<int64_t>(blockSize(block)));
  for (int i = 0; i < 100; i++) block[i] = static_cast<char>(i);
  char* grown = static_cast<char*>(zynRealloc(block, 5000));
  EXPECT_NE(grown, block);  // the block always moves
  for (int i = 0; i < 100; i++) ASSERT_EQ(grown[i], static_cast<char>(i));
  char* shrunk = static_cast<char*>(zynRealloc(grown, 10));
  for (int i = 0; i < 10; i++) ASSERT_EQ(shrunk[i], static_cast<char>(i));
  EXPECT_EQ(allocatedBytes.load(), before + static_cast<int64_t>(blockSize(shrunk)));
  EXPECT_EQ(zynRealloc(shrunk, 0), nullptr);
  EXPECT_EQ(allocatedBytes.load(), before);
}

TEST(Alloc, ReleaseBelowZeroAfterResetWarnsWithDeficit) {
  void* block = zynMalloc(64);
  int32_t size = static_cast<int32_t>(blockSize(block));
  LogCapture log;  // opening the log resets the totals to 0
  EXPECT_EQ(allocatedBytes.load(), 0);
  zynFree(block);
  char expected[80];
  std::snprintf(expected, sizeof expected, "WARNING! Illegal deallocation of %8d Bytes!\r\n", size);
  EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
}

// The tools' log keeps the totals counted from process start (here: from the reset), so a block
// allocated before it opened is released without a warning; a real deficit still warns.
TEST(Alloc, LogOpenedKeepingTotalsTakesEarlierBlocksForLegal) {
  TempDir dir;
  std::string path = dir.file("log.txt");
  setenv("ZYNOUT", path.c_str(), 1);
  resetAllocTotals();
  setAllocWarnings(0);
  void* block = zynMalloc(64);
  int64_t before = allocatedBytes.load();
  logOpenKeepTotals();
  EXPECT_EQ(allocatedBytes.load(), before);
  zynFree(block);
  logLine("released");
  accountBytes(-allocatedBytes.load() - 10);
  logClose();
  unsetenv("ZYNOUT");
  accountBytes(10);
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(readWholeFile(path, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "released\r\nWARNING! Illegal deallocation of       10 Bytes!\r\n");
}

TEST(Alloc, LogAllocDiffReportsChangeSinceLastCall) {
  LogCapture log;
  logAllocDiff("start ");
  void* block = zynMalloc(1000);
  logAllocDiff("load ");
  char expected[80];
  std::snprintf(expected, sizeof expected, "load allocdiff %8d\r\n", static_cast<int>(blockSize(block)));
  EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
  zynFree(block);
}

TEST(Alloc, ProcessWideEntryPointsAreCounted) {
  if (!allocInterposed()) GTEST_SKIP() << "sanitizer build: the heap is not interposed";
  int64_t before = allocatedBytes.load();
  // Through volatile pointers, so that the compiler cannot drop the pairs.
  void* (*volatile mallocFn)(size_t) = std::malloc;
  void (*volatile freeFn)(void*) = std::free;
  void* c = mallocFn(3000);
  int* volatile n = new int[500];
  EXPECT_GE(allocatedBytes.load(), before + 3000 + 2000);
  delete[] n;
  freeFn(c);
  EXPECT_EQ(allocatedBytes.load(), before);
}

TEST(Alloc, OutOfMemoryIsFatalWithCode5) {
  LogCapture log;
  int status = fatalStatusOf([] { zynMalloc(size_t(1) << 62); });
  EXPECT_EQ(status, 5);
  // logClose ran in the fatal path; the line was written before it.
  EXPECT_NE(log.text().find("malloc: Error - Allocation failed!\r\n"), std::string::npos);
}

// Blocks of 2 GiB and more are counted in full, and releasing them never looks like a release
// of memory that was not allocated.
TEST(Alloc, TotalsBeyondTwoGigabytes) {
  LogCapture log;
  const size_t big = size_t(3) << 30;  // address space only: the pages are never touched
  void* block = zynMalloc(big);
  int64_t size = static_cast<int64_t>(blockSize(block));
  EXPECT_GE(size, static_cast<int64_t>(big));
  EXPECT_EQ(allocatedBytes.load(), size);
  EXPECT_GE(peakAllocatedBytes.load(), size);
  zynFree(block);
  EXPECT_EQ(allocatedBytes.load(), 0);
  EXPECT_EQ(log.text().find("Illegal deallocation"), std::string::npos) << log.text();
}
