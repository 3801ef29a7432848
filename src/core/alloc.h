// Accounting allocator: every block handed out by malloc, calloc, realloc and the new
// operators is counted with its usable size, so the show can report the memory in use.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/alloc_totals.h"

// The accounted entry points. The process-wide malloc family and operator new/delete of the
// executables call these (src/core/alloc_interpose.cpp); sanitizer builds leave the heap alone.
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

// Logs label, "allocdiff " and the change since the previous call.
void logAllocDiff(const char* label);

// True when this process runs with the interposed accounting heap.
bool allocInterposed();
// True in builds with the allocation fault switch (CMake option ZYN_FAULT_INJECTION): the
// environment variable ZYN_FAIL_ALLOC_AT=N then makes the N-th heap request of the process
// fail as an exhausted heap does.
bool allocFaultInjection();
// With ZYN_FAIL_ALLOC_AT=N set and fewer than N requests made: writes "alloc:
// ZYN_FAIL_ALLOC_AT=N not reached; the run made M heap requests" to standard error, once. Run at
// the process's exit and by the fatal path.
void reportUnreachedAllocFailure();
