#include "core/alloc_totals.h"

std::atomic<int64_t> allocatedBytes{0};
std::atomic<int64_t> peakAllocatedBytes{0};
std::atomic<int> allocWarningSwitch{0};

// Accounting zero bytes after the reset would change nothing: with the total at 0 neither the
// peak rises nor a warning is due.
void resetAllocTotals() {
  allocatedBytes.store(0);
  peakAllocatedBytes.store(0);
  allocWarningSwitch.store(1);
}

void setAllocWarnings(int on) { allocWarningSwitch.store(on); }
