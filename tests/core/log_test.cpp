/*
 * Tests the log's number formatting and its outputs: a file named by ZYNOUT or captured through
 * LogCapture, pausing, redirection to a descriptor and an in-memory keep of recent text. logText
 * appends without ending the line and logLine ends it with CR LF, so a line can be built from
 * several calls. Tests that set ZYNOUT unset it again, since the variable stays in the process.
 */
#include <unistd.h>

#include <cstring>

#include "core/alloc.h"
#include "core/log.h"
#include "test_util.h"

TEST(FormatDecimal, FixedWidthCases) {
  struct Case {
    int value, width;
    char fill;
    const char* expected;
  } cases[] = {
      {7, 3, ' ', "  7"},     {-42, 4, ' ', " -42"}, {0, 3, '0', "000"},      {12345, 3, ' ', "345"},
      {-123, 3, ' ', "123"},  {42, 3, ' ', " 42"},   {-2147483647 - 1, 11, ' ', "-2147483648"},
      {5, 1, ' ', "5"},       {100, 8, ' ', "     100"},
  };
  // A number longer than the width keeps its lowest digits (12345 in 3 gives 345) and loses its
  // minus sign when no place is left.
  for (const Case& c : cases) EXPECT_STREQ(formatDecimal(c.value, c.width, c.fill), c.expected) << c.value;
}

TEST(FormatHex, FixedWidthCases) {
  // The digits are lower case: 6700 is 0x1a2c.
  EXPECT_STREQ(formatHex(6700, 8, '0'), "00001a2c");
  EXPECT_STREQ(formatHex(255, 1, '0'), "f");
  EXPECT_STREQ(formatHex(0xDEADBEEF, 8, '0'), "deadbeef");
  EXPECT_STREQ(formatHex(0, 4, ' '), "   0");
}

TEST(Log, LinesEndWithCrLfAndTextIsUnchanged) {
  LogCapture log;
  logText("paq: archive opened,");
  // Width 3 pads 42 to " 42", giving the space before the count.
  logText(formatDecimal(42, 3, ' '));
  logLine(" files");
  logLine("");
  EXPECT_EQ(log.text(), "paq: archive opened, 42 files\r\n\r\n");
}

TEST(Log, PausedLogDropsLinesAndStaysOpen) {
  LogCapture log;
  logLine("before");
  // Pausing drops lines without closing the log.
  logPause(1);
  logLine("hidden");
  EXPECT_TRUE(loggingOn());
  logPause(0);
  logLine("after");
  EXPECT_EQ(log.text(), "before\r\nafter\r\n");
}

TEST(Log, UnsetVariableWritesNothing) {
  unsetenv("ZYNOUT");
  logOpen();
  EXPECT_FALSE(loggingOn());
  logLine("nowhere");
  logClose();
}

TEST(Log, ExistingFileIsCutAtOpen) {
  TempDir dir;
  std::string path = dir.file("old.log");
  // The file is filled first, so a log that appended instead of cutting would fail the comparison.
  ASSERT_TRUE(writeWholeFile(path, std::string(1000, 'x').data(), 1000));
  setenv("ZYNOUT", path.c_str(), 1);
  logOpen();
  logLine("new");
  logClose();
  unsetenv("ZYNOUT");
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(readWholeFile(path, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new\r\n");
}

// A redirected log writes to the descriptor and no more to its file; logClose ends the
// redirection and leaves the descriptor open.
TEST(Log, RedirectedLogGoesToTheDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    LogCapture log;
    logLine("to the file");
    logRedirect(fds[1]);
    logText("to the ");
    logLine("pipe");
    logClose();
    EXPECT_FALSE(loggingOn());
    logLine("nowhere");
    EXPECT_EQ(log.text(), "to the file\r\n");
  }
  char buffer[64] = {};
  // This write succeeds only if logClose left the descriptor open.
  ASSERT_EQ(write(fds[1], "|", 1), 1) << "still open";
  ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "to the pipe\r\n|");
  close(fds[0]);
  close(fds[1]);
}

// While asked, the log keeps the text of its calls, the last kLogKeptBytes of it, whether or
// not a log file is open; a new keeping starts empty, and nothing is kept once it is off.
TEST(Log, KeptLinesAreTheLastOnesEvenWithTheLogOff) {
  unsetenv("ZYNOUT");
  logOpen();
  logKeepLines(1);
  logLine("first");
  for (int i = 0; i < 200; i++) logLine(("line " + std::to_string(i)).c_str());
  std::string kept = logKeptLines();
  EXPECT_EQ(kept.size(), static_cast<size_t>(kLogKeptBytes));
  EXPECT_EQ(kept.find("first"), std::string::npos);
  EXPECT_EQ(kept.substr(kept.size() - 10), "line 199\r\n");
  logKeepLines(0);
  logLine("after");
  // With keeping off, "after" is not added to the kept text.
  EXPECT_EQ(std::string(logKeptLines()), kept);
  logKeepLines(1);
  logText("new ");
  logLine("start");
  EXPECT_EQ(std::string(logKeptLines()), "new start\r\n");
  logKeepLines(0);
  logClose();
}
