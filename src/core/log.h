// The log file named by ZYNOUT, console text, and the two fixed-width number formatters.
#pragma once
#include <cstdint>

// Opens the log when ZYNOUT names a file that can be created (cut to zero length), resets the
// allocation totals. Returns 1. A log that cannot be created, or a write to it that fails (a
// full disk), is said once on standard error, naming the file and the reason.
int logOpen();
// For the tools: opens the log like logOpen and turns the allocation warnings on, but keeps the
// totals. The accounting heap counts every block from process start, so a block allocated
// before this call and released after it is not an illegal release.
int logOpenKeepTotals();
// For the tools: like logOpenKeepTotals, but without ZYNOUT the log lines go to standard error.
int logOpenToStderr();
// While paused, log calls write nothing; the log stays open and the totals keep counting.
void logPause(int paused);
// From now on every log call writes to fd, unbuffered (a child process that reports to its
// parent through a pipe). The log file, if any, is left alone.
void logRedirect(int fd);
void logText(const char* text);
// The text followed by "\r\n".
void logLine(const char* text);
void logClose();
bool loggingOn();
// From logKeepLines(1) on, the text of every log call is also kept (whether or not the log is
// on), the last kLogKeptBytes of it, until logKeepLines(0); logKeptLines returns what was kept
// (lines ending in "\r\n"). A caller that reports a loader's failure names its reasons so.
constexpr int kLogKeptBytes = 1024;
void logKeepLines(int on);
const char* logKeptLines();

// Writes the text unchanged to standard output.
void consoleText(const char* text);

// Right-aligned in exactly width characters (1..19) in one shared buffer, valid until the
// next call of either formatter. Digits that do not fit are dropped from the left; a sign
// that does not fit is dropped.
const char* formatDecimal(int64_t value, int width, char fill);
const char* formatHex(uint32_t value, int width, char fill);
