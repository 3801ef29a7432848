/*
 * Reads the monotonic clock in milliseconds and scales it to 1/65536 second.
 */
#include "platform/clock.h"

#include <time.h>

int32_t systemClockAt(uint64_t milliseconds) {
  if (milliseconds >= CLOCK_WRAP_MILLISECONDS) milliseconds %= CLOCK_WRAP_MILLISECONDS;
  // The count is wrapped first so that the scaled value stays within int32_t.
  return static_cast<int32_t>(milliseconds * 65536 / 1000);
}

int32_t systemClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
  return systemClockAt(ms);
}
