#include "core/log.h"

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
const char digitTable[] = "0123456789abcdef";

void writeAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

void logBytes(const char* data, size_t len) {
  if (!loggingSwitch || pausedSwitch) return;
  if (redirectFd >= 0)
    writeAll(redirectFd, data, len);
  else if (toStderr)
    writeAll(2, data, len);
  else
    logStream.write(data, static_cast<int>(len));
}

const char* formatNumber(uint64_t magnitude, bool negative, unsigned base, int width, char fill) {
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
  if (name && logStream.openFile(name, 9) == 0) loggingSwitch = 1;
}
}  // namespace

int logOpen() {
  openStream();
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
  if (!loggingSwitch) {
    toStderr = true;
    loggingSwitch = 1;
  }
  return 1;
}

void logPause(int paused) { pausedSwitch = paused != 0; }

void logRedirect(int fd) {
  redirectFd = fd;
  loggingSwitch = 1;
  pausedSwitch = false;
}

void logText(const char* text) { logBytes(text, std::strlen(text)); }

void logLine(const char* text) {
  logBytes(text, std::strlen(text));
  logBytes("\r\n", 2);
}

void logClose() {
  if (loggingSwitch && !toStderr && redirectFd < 0) logStream.close();
  redirectFd = -1;
  loggingSwitch = 0;
  pausedSwitch = false;
  toStderr = false;
  setAllocWarnings(0);
}

bool loggingOn() { return loggingSwitch != 0; }

void consoleText(const char* text) { writeAll(1, text, std::strlen(text)); }

const char* formatDecimal(int64_t value, int width, char fill) {
  uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return formatNumber(magnitude, value < 0, 10, width, fill);
}

const char* formatHex(uint32_t value, int width, char fill) { return formatNumber(value, false, 16, width, fill); }
