// The accounting allocator's totals: the bytes in use, their peak and the switch of the warning
// about releases beyond what was counted. The allocator counts into them; the log resets them
// when it opens and turns the warning off when it closes.
#pragma once
#include <atomic>
#include <cstdint>

// Bytes in use and the highest value since the last reset. Atomic because SDL's and the
// sound thread's allocations go through the same entry points. 64-bit, so that a block of
// 2 GiB or more (a damaged member may ask for one) is counted, not wrapped.
extern std::atomic<int64_t> allocatedBytes;
extern std::atomic<int64_t> peakAllocatedBytes;
// Nonzero: a release that takes the total below zero is logged.
extern std::atomic<int> allocWarningSwitch;

// Totals to 0, warnings on (done when the log opens).
void resetAllocTotals();
// Warnings off (done when the log closes).
void setAllocWarnings(int on);
