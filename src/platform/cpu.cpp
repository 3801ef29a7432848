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
#elif defined(__EMSCRIPTEN__)
  // WebAssembly has no CPUID; the packed-integer instructions the engine needs are there (as
  // WebAssembly SIMD, or lane by lane in the scalar build).
  processorInfo.features = CPU_FEATURE_MMX;
#endif
}

bool processorHasMmx() {
  if (!processorInfo.detected) detectProcessor();
  return (processorInfo.features & CPU_FEATURE_MMX) != 0;
}
