/*
 * Converts a monotonic millisecond count into the demo's 1/65536-second clock; tests can replace
 * the millisecond source.
 */
#include "core/clock.h"

#include <time.h>

int32_t systemClockAt(uint64_t milliseconds) {
  if (milliseconds >= CLOCK_WRAP_MILLISECONDS) milliseconds %= CLOCK_WRAP_MILLISECONDS;
  return static_cast<int32_t>(milliseconds * 65536 / 1000);
}

namespace {
uint64_t (*millisecondSource)() = nullptr;
}

int32_t systemClock() {
  if (millisecondSource) return systemClockAt(millisecondSource());
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
  return systemClockAt(ms);
}

int64_t clockElapsed(int32_t now, int32_t start) {
  uint32_t delta = static_cast<uint32_t>(now) - static_cast<uint32_t>(start);
  // Unsigned subtraction and the mask span the wrap: start 2147483582 and now 0 give 66.
  return static_cast<int64_t>(delta & 0x7FFFFFFFu);
}

void setClockMillisecondSource(uint64_t (*source)()) { millisecondSource = source; }
