#include "platform/cpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

ProcessorInfo processorInfo = {};

void detectProcessor() {
  processorInfo = {};
  processorInfo.detected = 1;
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    processorInfo.familyModel = static_cast<uint8_t>((eax >> 4) & 0xFF);
    processorInfo.features = edx;
  }
#endif
}

bool processorHasMmx() {
  if (!processorInfo.detected) detectProcessor();
  return (processorInfo.features & CPU_FEATURE_MMX) != 0;
}
