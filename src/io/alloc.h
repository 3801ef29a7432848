// Accounting allocator: every block handed out by malloc, calloc, realloc and the new
// operators is counted with its usable size, so the show can report the memory in use.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// Bytes in use and the highest value since the last reset. Atomic because SDL's and the
// sound thread's allocations go through the same entry points. 64-bit, so that a block of
// 2 GiB or more (a damaged member may ask for one) is counted, not wrapped.
extern std::atomic<int64_t> allocatedBytes;
extern std::atomic<int64_t> peakAllocatedBytes;

// The accounted entry points. The process-wide malloc family and operator new/delete of the
// executables call these (src/io/alloc_interpose.cpp); sanitizer builds leave the heap alone.
void* zynMalloc(size_t size);
void zynFree(void* block);
void* zynRealloc(void* block, size_t size);
void* zynCalloc(size_t count, size_t size);
void* zynAlignedAlloc(size_t alignment, size_t size);

// Usable size of a block as the heap reports it; 0 for null.
size_t blockSize(void* block);

// Adds delta to the total, raises the peak, warns about a negative total while warnings are
// on. Returns delta.
int64_t accountBytes(int64_t delta);

// Totals to 0, warnings on (done when the log opens).
void resetAllocTotals();
// Warnings off (done when the log closes).
void setAllocWarnings(int on);

// Logs label, "allocdiff " and the change since the previous call.
void logAllocDiff(const char* label);

// True when this process runs with the interposed accounting heap.
bool allocInterposed();
