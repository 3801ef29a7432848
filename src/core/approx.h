// Bit-pattern approximations of the square root, the reciprocal square root and the
// reciprocal, used where the lighting, the deformers and the depth sort call for them: each
// reads the float's bits as a 32-bit integer, halves or negates it around the bits of 1.0 and
// reads the result back as a float.
#pragma once
#include <bit>
#include <cstdint>

// The bits of one type read as another; std::bit_cast where the library has it (the
// WebAssembly build's library predates it), the compiler's builtin otherwise.
template <class To, class From>
constexpr To bitsAs(From value) {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(value);
#else
  return __builtin_bit_cast(To, value);
#endif
}

inline float approxSqrt(float x) {
  return bitsAs<float>(((bitsAs<int32_t>(x) - 0x3F800000) >> 1) + 0x3F800000);
}
inline float approxInvSqrt(float x) {
  return bitsAs<float>(0x3F760000 - ((bitsAs<int32_t>(x) - 0x3F800000) >> 1));
}
inline float approxRecip(float x) { return bitsAs<float>(0x7EF20000 - bitsAs<int32_t>(x)); }
