// Bit-pattern approximations of the square root, the reciprocal square root and the
// reciprocal, used where the lighting, the deformers and the depth sort call for them: each
// reads the float's bits as a 32-bit integer, halves or negates it around the bits of 1.0 and
// reads the result back as a float.
#pragma once
#include <bit>
#include <cstdint>

inline float approxSqrt(float x) {
  return std::bit_cast<float>(((std::bit_cast<int32_t>(x) - 0x3F800000) >> 1) + 0x3F800000);
}
inline float approxInvSqrt(float x) {
  return std::bit_cast<float>(0x3F760000 - ((std::bit_cast<int32_t>(x) - 0x3F800000) >> 1));
}
inline float approxRecip(float x) { return std::bit_cast<float>(0x7EF20000 - std::bit_cast<int32_t>(x)); }
