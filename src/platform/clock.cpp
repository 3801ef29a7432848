#include "platform/clock.h"

#include <time.h>

int32_t clockFromMilliseconds(uint64_t milliseconds) {
  uint64_t t = milliseconds;
  if (t >= 32768000) t %= 32768000;
  return static_cast<int32_t>(t * 65536 / 1000);
}

int32_t systemClock() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
  return clockFromMilliseconds(ms);
}
