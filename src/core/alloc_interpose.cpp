// Puts the accounting allocator in front of glibc's heap for the whole process: the C entry
// points (so that SDL, libjpeg and libmpg123 are counted too) and the C++ new and delete
// operators. Linked into every executable of ours, never into sanitizer builds.
#include <cerrno>
#include <cstddef>
#include <new>

#include "core/alloc.h"

void markAllocInterposed();

namespace {
struct MarkInterposed {
  MarkInterposed() { markAllocInterposed(); }
} markInterposed;

// A throwing operator new may not return null, so a request for 0 bytes still logs the
// warning but gets the smallest real block.
void* newBlock(size_t size) {
  if (size == 0) {
    zynMalloc(0);
    size = 1;
  }
  return zynMalloc(size);
}
}  // namespace

extern "C" {
void* malloc(size_t size) { return zynMalloc(size); }
void free(void* block) { zynFree(block); }
void* realloc(void* block, size_t size) { return zynRealloc(block, size); }
void* calloc(size_t count, size_t size) { return zynCalloc(count, size); }
void* memalign(size_t alignment, size_t size) { return zynAlignedAlloc(alignment, size); }
void* aligned_alloc(size_t alignment, size_t size) { return zynAlignedAlloc(alignment, size); }
void* valloc(size_t size) { return zynAlignedAlloc(4096, size); }
void* pvalloc(size_t size) { return zynAlignedAlloc(4096, (size + 4095) & ~size_t(4095)); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1))) return EINVAL;
  *out = zynAlignedAlloc(alignment, size);
  return 0;
}
}

void* operator new(size_t size) { return newBlock(size); }
void* operator new[](size_t size) { return newBlock(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return newBlock(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return newBlock(size); }
void* operator new(size_t size, std::align_val_t al) { return zynAlignedAlloc(static_cast<size_t>(al), size); }
void* operator new[](size_t size, std::align_val_t al) { return zynAlignedAlloc(static_cast<size_t>(al), size); }
void operator delete(void* block) noexcept { zynFree(block); }
void operator delete[](void* block) noexcept { zynFree(block); }
void operator delete(void* block, size_t) noexcept { zynFree(block); }
void operator delete[](void* block, size_t) noexcept { zynFree(block); }
void operator delete(void* block, std::align_val_t) noexcept { zynFree(block); }
void operator delete[](void* block, std::align_val_t) noexcept { zynFree(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { zynFree(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { zynFree(block); }
