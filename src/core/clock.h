// The system clock in the demo's time unit: 1/65536 second in a signed 32-bit count.
#pragma once
#include <cstdint>

// Milliseconds of tick count after which the clock starts again at 0: 32768 seconds, which
// is exactly 2^31 clock units.
constexpr uint64_t CLOCK_WRAP_MILLISECONDS = 32768000;

// The clock value for a tick count in milliseconds: the count reduced modulo 32768000, then
// scaled by 65536 / 1000 (truncated). Runs from 0 to 2147483582.
int32_t systemClockAt(uint64_t milliseconds);

// The clock now, from the monotonic millisecond count.
int32_t systemClock();

// Clock units from start to now, across the wrap: the difference modulo 2^31 (0 to 2^31 - 1),
// right for any span shorter than 32768 seconds.
int64_t clockElapsed(int32_t now, int32_t start);

// Replaces the monotonic millisecond count that systemClock reads (tests put the clock next to
// its wrap); null restores it.
void setClockMillisecondSource(uint64_t (*source)());
