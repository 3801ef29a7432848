#include "core/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

#include "core/fatal.h"
#include "core/log.h"

#ifdef ZYN_NO_INTERPOSE
// Sanitizer builds: the heap is the sanitizer's, reached through the ordinary names, so that
// it watches the engine's blocks too.
namespace {
void* heapMalloc(size_t size) { return std::malloc(size); }
void heapFree(void* block) { std::free(block); }
void* heapMemalign(size_t alignment, size_t size) { return memalign(alignment, size); }
}  // namespace
#else
extern "C" {
// glibc's own heap, reached under its internal names so that the interposed malloc family
// can sit in front of it.
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}
namespace {
void* heapMalloc(size_t size) { return __libc_malloc(size); }
void heapFree(void* block) { __libc_free(block); }
void* heapMemalign(size_t alignment, size_t size) { return __libc_memalign(alignment, size); }
}  // namespace
#endif

namespace {
int64_t lastCheckpoint = 0;
// Set by the interposer's static initialiser; stays false in sanitizer builds.
bool interposed = false;

void outOfMemory() {
  logLine("malloc: Error - Allocation failed!");
  fatalExit(-5, "");
}

#ifdef ZYN_FAULT_INJECTION
// Test builds: the heap request numbered ZYN_FAIL_ALLOC_AT (counted from 1 over every thread
// since the process started; unset or 0: none) is answered as an exhausted heap would be, so
// that the failure path can be reached at every allocation of a run. Only that one request
// fails: the fatal path after it may allocate. Read at the first request; getenv and strtoll
// do not allocate.
std::atomic<int64_t> heapRequests{0};
int64_t failAt = 0;

int64_t failingRequest() {
  const char* text = std::getenv("ZYN_FAIL_ALLOC_AT");
  if (!text || !*text) return 0;
  char* end = nullptr;
  long long n = std::strtoll(text, &end, 10);
  return *end || n < 0 ? 0 : n;
}

bool refuseRequest() {
  static const bool read = (failAt = failingRequest(), true);
  (void)read;
  if (failAt <= 0) return false;
  return heapRequests.fetch_add(1, std::memory_order_relaxed) + 1 == failAt;
}

// Ends of the process run this at exit (the fatal path ends with _Exit, so it calls
// reportUnreachedAllocFailure itself).
struct ReportAtExit {
  ~ReportAtExit() { reportUnreachedAllocFailure(); }
} reportAtExit;
#else
bool refuseRequest() { return false; }
#endif
}  // namespace

// A run that ends before the chosen request says how many it made, on standard error (a sweep
// learns its range from a run with a large N). Says it once.
void reportUnreachedAllocFailure() {
#ifdef ZYN_FAULT_INJECTION
  static std::atomic<int> reported{0};
  int64_t made = heapRequests.load();
  if (failAt <= 0 || made >= failAt || reported.exchange(1)) return;
  char line[160];
  int n = std::snprintf(line, sizeof line, "alloc: ZYN_FAIL_ALLOC_AT=%lld not reached; the run made %lld heap requests\n",
                        static_cast<long long>(failAt), static_cast<long long>(made));
  if (n <= 0) return;
  ssize_t written = ::write(2, line, std::strlen(line));
  (void)written;
#endif
}

bool allocFaultInjection() {
#ifdef ZYN_FAULT_INJECTION
  return true;
#else
  return false;
#endif
}

void markAllocInterposed() { interposed = true; }
bool allocInterposed() { return interposed; }

size_t blockSize(void* block) { return block ? malloc_usable_size(block) : 0; }

int64_t accountBytes(int64_t delta) {
  int64_t now = allocatedBytes.fetch_add(delta, std::memory_order_relaxed) + delta;
  int64_t peak = peakAllocatedBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakAllocatedBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  if (now < 0 && allocWarningSwitch.load(std::memory_order_relaxed)) {
    logText("WARNING! Illegal deallocation of ");
    logText(formatDecimal(-now, 8, ' '));
    logLine(" Bytes!");
  }
  return delta;
}

void* zynMalloc(size_t size) {
  if (size == 0) {
    logLine("malloc: Warning! null size argument");
    return nullptr;
  }
  void* block = refuseRequest() ? nullptr : heapMalloc(size);
  if (!block) outOfMemory();
  accountBytes(static_cast<int64_t>(blockSize(block)));
  return block;
}

void zynFree(void* block) {
  if (!block) return;
  accountBytes(-static_cast<int64_t>(blockSize(block)));
  heapFree(block);
}

// The block always moves: a new block, the smaller of both usable sizes copied, the old one
// released.
void* zynRealloc(void* block, size_t size) {
  if (size == 0) {
    zynFree(block);
    return nullptr;
  }
  size_t oldSize = blockSize(block);
  void* fresh = zynMalloc(size);
  size_t newSize = blockSize(fresh);
  if (block) std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
  zynFree(block);
  return fresh;
}

void* zynCalloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* block = zynMalloc(count * size);
  if (block) std::memset(block, 0, blockSize(block));
  return block;
}

void* zynAlignedAlloc(size_t alignment, size_t size) {
  if (size == 0) size = 1;
  void* block = refuseRequest() ? nullptr : heapMemalign(alignment, size);
  if (!block) outOfMemory();
  accountBytes(static_cast<int64_t>(blockSize(block)));
  return block;
}

void logAllocDiff(const char* label) {
  int64_t now = allocatedBytes.load();
  logText(label);
  logText("allocdiff ");
  logLine(formatDecimal(now - lastCheckpoint, 8, ' '));
  lastCheckpoint = now;
}
