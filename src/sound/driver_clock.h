// The clock driver's time keeping, apart for the tests.
#pragma once
#include <cstdint>

// Time from start to now on the system clock, which starts again at 0 every 2^31 units: the
// difference modulo 2^31, so a ring open across the wrap keeps counting on (for up to 32768
// seconds, the range of the play time itself).
int64_t clockElapsed(int32_t now, int32_t start);
