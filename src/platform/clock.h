// The system clock in the demo's unit: 1/65536 second, from 0 to 2147483582, starting again at
// 0 every 32768 seconds of millisecond count.
#pragma once
#include <cstdint>

int32_t systemClock();
// The clock value for a millisecond count.
int32_t clockFromMilliseconds(uint64_t milliseconds);
