/*
 * Sends log text to one of three sinks, chosen at each write: a descriptor set by logRedirect,
 * standard error, or the file named by ZYNOUT. It can also keep the last kLogKeptBytes bytes in
 * memory. Opening reads ZYNOUT and turns allocation warnings on, and closing turns them off.
 * Numbers are formatted into one shared static buffer, so each result must be used before the next
 * format call.
 */
#include "core/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/alloc_totals.h"
#include "core/binfile.h"

namespace {
sbinfile logStream;
int loggingSwitch = 0;
bool pausedSwitch = false;
bool toStderr = false;
int redirectFd = -1;
char numberBuffer[20];
bool keeping = false;
char kept[kLogKeptBytes + 1];
size_t keptLength = 0;
const char digitTable[] = "0123456789abcdef";

void writeAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    // An error or a zero-byte write ends the loop, and the rest of the text is dropped without any
    // report.
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

// Appends to the kept text, dropping its oldest bytes when it is full.
void keep(const char* data, size_t len) {
  // Only the tail of an oversized piece is kept. Then just enough of the oldest kept bytes move
  // out: with room for 10, 8 kept plus 5 new drops 3.
  if (len >= static_cast<size_t>(kLogKeptBytes)) {
    data += len - kLogKeptBytes;
    len = kLogKeptBytes;
  }
  if (keptLength + len > static_cast<size_t>(kLogKeptBytes)) {
    size_t drop = keptLength + len - kLogKeptBytes;
    std::memmove(kept, kept + drop, keptLength - drop);
    keptLength -= drop;
  }
  std::memcpy(kept + keptLength, data, len);
  keptLength += len;
  kept[keptLength] = 0;
}

// The log file that cannot be created or written is said once on standard error (logging
// then stays off, or goes on trying).
const char* logName = nullptr;
bool logFailureSaid = false;
void sayLogFailure(int error) {
  if (logFailureSaid) return;
  logFailureSaid = true;
  std::fprintf(stderr, "log: cannot write \"%s\" (ZYNOUT): %s\n", logName ? logName : "", std::strerror(error));
  std::fflush(stderr);
}

void logBytes(const char* data, size_t len) {
  if (keeping) keep(data, len);
  // Text is kept before the switches are checked, so it gathers even while logging is off or
  // paused.
  if (!loggingSwitch || pausedSwitch) return;
  // A redirect descriptor takes precedence over standard error, which takes precedence over the
  // file.
  if (redirectFd >= 0) {
    writeAll(redirectFd, data, len);
  } else if (toStderr) {
    writeAll(2, data, len);
  } else {
    errno = 0;
    // errno is cleared first, so a short write that sets no errno is reported as EIO.
    if (logStream.write(data, static_cast<int>(len)) != static_cast<int>(len)) sayLogFailure(errno != 0 ? errno : EIO);
  }
}

const char* formatNumber(uint64_t magnitude, bool negative, unsigned base, int width, char fill) {
  // Width is clamped to 1..19, which fits the terminator in the 20-byte buffer. Digits fill from
  // the right and only the low ones fit, so 12345 at width 3 gives "345", and a minus sign appears
  // only if a spare column is left.
  if (width < 1) width = 1;
  if (width > 19) width = 19;
  std::memset(numberBuffer, fill, static_cast<size_t>(width));
  numberBuffer[width] = 0;
  if (magnitude == 0) {
    numberBuffer[width - 1] = '0';
    return numberBuffer;
  }
  int at = width;
  while (magnitude && at > 0) {
    numberBuffer[--at] = digitTable[magnitude % base];
    magnitude /= base;
  }
  if (negative && at > 0) numberBuffer[at - 1] = '-';
  return numberBuffer;
}

void openStream() {
  loggingSwitch = 0;
  pausedSwitch = false;
  toStderr = false;
  const char* name = std::getenv("ZYNOUT");
  if (!name || !*name) return;  // no log asked for
  logName = name;
  errno = 0;
  if (logStream.openFile(name, FO_WRITE_SEQUENTIAL | FO_CREATE_OR_CUT) == 0)
    loggingSwitch = 1;
  else
    sayLogFailure(errno != 0 ? errno : EIO);
}
}  // namespace

int logOpen() {
  openStream();
  // logOpen zeroes the totals; logOpenKeepTotals keeps them and only turns warnings back on.
  resetAllocTotals();
  return 1;
}

int logOpenKeepTotals() {
  openStream();
  setAllocWarnings(1);
  return 1;
}

int logOpenToStderr() {
  logOpenKeepTotals();
  // Standard error is used only when ZYNOUT did not yield an open file.
  if (!loggingSwitch) {
    toStderr = true;
    loggingSwitch = 1;
  }
  return 1;
}

void logPause(int paused) { pausedSwitch = paused != 0; }

void logRedirect(int fd) {
  redirectFd = fd;
  // A redirect turns logging on even without ZYNOUT. logClose forgets the descriptor without
  // closing it.
  loggingSwitch = 1;
  pausedSwitch = false;
}

void logText(const char* text) { logBytes(text, std::strlen(text)); }

void logLine(const char* text) {
  logBytes(text, std::strlen(text));
  logBytes("\r\n", 2);
}

void logClose() {
  // The file is closed only when it was the sink.
  if (loggingSwitch && !toStderr && redirectFd < 0) logStream.close();
  redirectFd = -1;
  loggingSwitch = 0;
  pausedSwitch = false;
  toStderr = false;
  setAllocWarnings(0);
}

void logKeepLines(int on) {
  // Switching keeping on clears any earlier kept text; switching it on while already on keeps the
  // text.
  if (on && !keeping) {
    keptLength = 0;
    kept[0] = 0;
  }
  keeping = on != 0;
}

const char* logKeptLines() { return kept; }

bool loggingOn() { return loggingSwitch != 0; }

void consoleText(const char* text) { writeAll(1, text, std::strlen(text)); }

const char* formatDecimal(int64_t value, int width, char fill) {
  // The value is negated in unsigned arithmetic, so INT64_MIN does not overflow.
  uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return formatNumber(magnitude, value < 0, 10, width, fill);
}

const char* formatHex(uint32_t value, int width, char fill) { return formatNumber(value, false, 16, width, fill); }
