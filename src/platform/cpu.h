// The processor as CPUID reports it: the family-and-model byte and the feature bits.
#pragma once
#include <cstdint>

constexpr uint32_t CPU_FEATURE_MMX = 1u << 23;

struct ProcessorInfo {
  int detected;         // detectProcessor has filled the record
  uint8_t familyModel;  // bits 4-11 of the version word: model low nibble, family high nibble
  uint32_t features;    // feature bits of CPUID level 1 (EDX)
};

extern ProcessorInfo processorInfo;

// Fills processorInfo; family, model and features stay 0 without CPUID level 1.
void detectProcessor();
// Detects on first use.
bool processorHasMmx();
