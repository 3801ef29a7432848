// The SSE2 intrinsics the engine uses, in plain C++ lane by lane: the scalar WebAssembly
// build puts this folder first on its include path, so the same sources compile without
// WebAssembly SIMD. Each follows the instruction's definition (saturation, shifts by counts
// past the lane width, the lowest value from float conversions out of range).
#pragma once
#include <stdint.h>
#include <string.h>
#include <math.h>

// Sixteen bytes seen at every lane width: each intrinsic works through the member of its own
// width. On the little-endian WebAssembly target, u8[0] is the lowest byte of u16[0], u32[0] and
// u64[0], which is the order SSE2 numbers its lanes in.
typedef union __attribute__((aligned(16))) {
  int8_t i8[16];
  uint8_t u8[16];
  int16_t i16[8];
  uint16_t u16[8];
  int32_t i32[4];
  uint32_t u32[4];
  int64_t i64[2];
  uint64_t u64[2];
  float f32[4];
} __zyn_lanes;

// Integer and float vectors wrap the same union, so the casts further down only copy it and no bit
// changes.
typedef struct __attribute__((aligned(16))) __m128i { __zyn_lanes v; } __m128i;
typedef struct __attribute__((aligned(16))) __m128 { __zyn_lanes v; } __m128;

#define __ZYN_INLINE static inline __attribute__((always_inline))
// Packs four 2-bit lane selectors with the first argument highest: _MM_SHUFFLE(3, 2, 1, 0) is 192
// + 32 + 4 + 0 = 228, which leaves every lane in place in _mm_shuffle_epi32.
#define _MM_SHUFFLE(z, y, x, w) (((z) << 6) | ((y) << 4) | ((x) << 2) | (w))
#define _MM_HINT_T0 3

__ZYN_INLINE void _mm_prefetch(const char*, int) {}
__ZYN_INLINE void _mm_pause(void) {}
// The control register is not modelled: reading it gives a fixed value and writing it discards the
// value, so rounding and flag settings made through it change nothing here.
__ZYN_INLINE unsigned int _mm_getcsr(void) { return 0x1F80; }
__ZYN_INLINE void _mm_setcsr(unsigned int) {}

// --- set, load, store ---
__ZYN_INLINE __m128i _mm_setzero_si128(void) { __m128i r; memset(&r, 0, 16); return r; }
__ZYN_INLINE __m128i _mm_set1_epi32(int a) { __m128i r; for (int i = 0; i < 4; i++) r.v.i32[i] = a; return r; }
__ZYN_INLINE __m128i _mm_set1_epi16(short a) { __m128i r; for (int i = 0; i < 8; i++) r.v.i16[i] = a; return r; }
// Arguments run from the highest lane down, so the last argument lands in lane 0; _mm_setr_epi16
// takes them lowest first.
__ZYN_INLINE __m128i _mm_set_epi32(int e3, int e2, int e1, int e0) {
  __m128i r; r.v.i32[0] = e0; r.v.i32[1] = e1; r.v.i32[2] = e2; r.v.i32[3] = e3; return r;
}
__ZYN_INLINE __m128i _mm_set_epi64x(long long e1, long long e0) { __m128i r; r.v.i64[0] = e0; r.v.i64[1] = e1; return r; }
__ZYN_INLINE __m128i _mm_setr_epi16(short e0, short e1, short e2, short e3, short e4, short e5, short e6, short e7) {
  __m128i r; short e[8] = {e0, e1, e2, e3, e4, e5, e6, e7}; for (int i = 0; i < 8; i++) r.v.i16[i] = e[i]; return r;
}
__ZYN_INLINE __m128i _mm_cvtsi32_si128(int a) { __m128i r = _mm_setzero_si128(); r.v.i32[0] = a; return r; }
__ZYN_INLINE __m128i _mm_cvtsi64_si128(long long a) { __m128i r = _mm_setzero_si128(); r.v.i64[0] = a; return r; }
__ZYN_INLINE int _mm_cvtsi128_si32(__m128i a) { return a.v.i32[0]; }
// memcpy has no alignment requirement, so the aligned and unaligned loads and stores are the same
// code.
__ZYN_INLINE __m128i _mm_load_si128(const __m128i* p) { __m128i r; memcpy(&r, p, 16); return r; }
__ZYN_INLINE __m128i _mm_loadu_si128(const __m128i* p) { __m128i r; memcpy(&r, p, 16); return r; }
// Reads only 8 bytes and zeroes the upper half; _mm_storel_epi64 likewise writes only 8 bytes.
__ZYN_INLINE __m128i _mm_loadl_epi64(const __m128i* p) { __m128i r = _mm_setzero_si128(); memcpy(&r, p, 8); return r; }
__ZYN_INLINE void _mm_store_si128(__m128i* p, __m128i a) { memcpy(p, &a, 16); }
__ZYN_INLINE void _mm_storeu_si128(__m128i* p, __m128i a) { memcpy(p, &a, 16); }
__ZYN_INLINE void _mm_storel_epi64(__m128i* p, __m128i a) { memcpy(p, &a, 8); }
// The index is masked to 0-7 and the lane is read unsigned, so a lane holding -1 comes back as
// 65535.
__ZYN_INLINE int _mm_extract_epi16(__m128i a, int i) { return a.v.u16[i & 7]; }

// --- logic ---
__ZYN_INLINE __m128i _mm_and_si128(__m128i a, __m128i b) { for (int i = 0; i < 2; i++) a.v.u64[i] &= b.v.u64[i]; return a; }
__ZYN_INLINE __m128i _mm_or_si128(__m128i a, __m128i b) { for (int i = 0; i < 2; i++) a.v.u64[i] |= b.v.u64[i]; return a; }
__ZYN_INLINE __m128i _mm_xor_si128(__m128i a, __m128i b) { for (int i = 0; i < 2; i++) a.v.u64[i] ^= b.v.u64[i]; return a; }
// The first operand is the one complemented: the result is (~a) & b.
__ZYN_INLINE __m128i _mm_andnot_si128(__m128i a, __m128i b) { for (int i = 0; i < 2; i++) b.v.u64[i] &= ~a.v.u64[i]; return b; }

// --- arithmetic ---
__ZYN_INLINE __m128i _mm_add_epi16(__m128i a, __m128i b) { for (int i = 0; i < 8; i++) a.v.u16[i] = (uint16_t)(a.v.u16[i] + b.v.u16[i]); return a; }
__ZYN_INLINE __m128i _mm_sub_epi16(__m128i a, __m128i b) { for (int i = 0; i < 8; i++) a.v.u16[i] = (uint16_t)(a.v.u16[i] - b.v.u16[i]); return a; }
__ZYN_INLINE __m128i _mm_add_epi32(__m128i a, __m128i b) { for (int i = 0; i < 4; i++) a.v.u32[i] += b.v.u32[i]; return a; }
__ZYN_INLINE __m128i _mm_sub_epi32(__m128i a, __m128i b) { for (int i = 0; i < 4; i++) a.v.u32[i] -= b.v.u32[i]; return a; }
// The sum is formed in unsigned int, up to 510, then clamped to 255.
__ZYN_INLINE __m128i _mm_adds_epu8(__m128i a, __m128i b) {
  for (int i = 0; i < 16; i++) { unsigned s = a.v.u8[i] + b.v.u8[i]; a.v.u8[i] = (uint8_t)(s > 255 ? 255 : s); } return a;
}
__ZYN_INLINE __m128i _mm_adds_epu16(__m128i a, __m128i b) {
  for (int i = 0; i < 8; i++) { unsigned s = a.v.u16[i] + b.v.u16[i]; a.v.u16[i] = (uint16_t)(s > 65535 ? 65535 : s); } return a;
}
// The int sum ranges from -65536 to 65534 and is clamped to the int16 range: 30000 + 10000 gives
// 32767.
__ZYN_INLINE __m128i _mm_adds_epi16(__m128i a, __m128i b) {
  for (int i = 0; i < 8; i++) { int s = a.v.i16[i] + b.v.i16[i]; a.v.i16[i] = (int16_t)(s > 32767 ? 32767 : s < -32768 ? -32768 : s); } return a;
}
// Keeps the high 16 bits of the full signed product: 16384 * 16384 = 2^28, which shifted right by
// 16 gives 4096.
__ZYN_INLINE __m128i _mm_mulhi_epi16(__m128i a, __m128i b) {
  for (int i = 0; i < 8; i++) a.v.i16[i] = (int16_t)((int32_t)a.v.i16[i] * b.v.i16[i] >> 16); return a;
}
// The low 16 bits of a product are the same for signed and unsigned operands, and the product fits
// int32 because its magnitude is at most 2^30.
__ZYN_INLINE __m128i _mm_mullo_epi16(__m128i a, __m128i b) {
  for (int i = 0; i < 8; i++) a.v.u16[i] = (uint16_t)((int32_t)a.v.i16[i] * b.v.i16[i]); return a;
}
// Multiplies adjacent pairs and adds each pair's two products into one 32-bit lane. The sum is
// taken in uint32_t because it can pass INT32_MAX: with all four inputs at -32768, each product is
// 2^30 and their sum is 2^31, which wraps to INT32_MIN as the instruction gives.
__ZYN_INLINE __m128i _mm_madd_epi16(__m128i a, __m128i b) {
  __m128i r;
  for (int i = 0; i < 4; i++)
    r.v.u32[i] = (uint32_t)((int32_t)a.v.i16[2 * i] * b.v.i16[2 * i]) + (uint32_t)((int32_t)a.v.i16[2 * i + 1] * b.v.i16[2 * i + 1]);
  return r;
}
// Signed compare; each lane becomes all ones (-1) or zero, ready to use as a mask in the logic
// operations.
__ZYN_INLINE __m128i _mm_cmpgt_epi32(__m128i a, __m128i b) { for (int i = 0; i < 4; i++) a.v.i32[i] = a.v.i32[i] > b.v.i32[i] ? -1 : 0; return a; }
__ZYN_INLINE __m128i _mm_cmpeq_epi32(__m128i a, __m128i b) { for (int i = 0; i < 4; i++) a.v.i32[i] = a.v.i32[i] == b.v.i32[i] ? -1 : 0; return a; }

// --- shifts ---
__ZYN_INLINE __m128i _mm_slli_epi16(__m128i a, int n) { for (int i = 0; i < 8; i++) a.v.u16[i] = (unsigned)n > 15 ? 0 : (uint16_t)(a.v.u16[i] << n); return a; }
__ZYN_INLINE __m128i _mm_srli_epi16(__m128i a, int n) { for (int i = 0; i < 8; i++) a.v.u16[i] = (unsigned)n > 15 ? 0 : (uint16_t)(a.v.u16[i] >> n); return a; }
// An arithmetic shift by a count past the lane width fills the lane with the sign bit, which is
// what a shift by 15 gives: -5 becomes -1 and 5 becomes 0.
__ZYN_INLINE __m128i _mm_srai_epi16(__m128i a, int n) { if ((unsigned)n > 15) n = 15; for (int i = 0; i < 8; i++) a.v.i16[i] = (int16_t)(a.v.i16[i] >> n); return a; }
__ZYN_INLINE __m128i _mm_slli_epi32(__m128i a, int n) { for (int i = 0; i < 4; i++) a.v.u32[i] = (unsigned)n > 31 ? 0 : a.v.u32[i] << n; return a; }
__ZYN_INLINE __m128i _mm_srli_epi32(__m128i a, int n) { for (int i = 0; i < 4; i++) a.v.u32[i] = (unsigned)n > 31 ? 0 : a.v.u32[i] >> n; return a; }
__ZYN_INLINE __m128i _mm_srai_epi32(__m128i a, int n) { if ((unsigned)n > 31) n = 31; for (int i = 0; i < 4; i++) a.v.i32[i] >>= n; return a; }
// The count is the whole low 64 bits of count, not taken modulo 32: a count of 2^32 clears every
// lane.
__ZYN_INLINE __m128i _mm_sll_epi32(__m128i a, __m128i count) {
  uint64_t n = count.v.u64[0]; for (int i = 0; i < 4; i++) a.v.u32[i] = n > 31 ? 0 : a.v.u32[i] << n; return a;
}
__ZYN_INLINE __m128i _mm_srl_epi32(__m128i a, __m128i count) {
  uint64_t n = count.v.u64[0]; for (int i = 0; i < 4; i++) a.v.u32[i] = n > 31 ? 0 : a.v.u32[i] >> n; return a;
}
// Moves whole bytes toward higher lanes and fills the lowest n bytes with zero: with n = 4, byte 0
// moves to byte 4. Counts over 15 give all zeros.
__ZYN_INLINE __m128i _mm_slli_si128(__m128i a, int n) {
  __m128i r = _mm_setzero_si128(); if ((unsigned)n > 15) return r;
  for (int i = n; i < 16; i++) r.v.u8[i] = a.v.u8[i - n]; return r;
}

// --- packing and unpacking ---
__ZYN_INLINE __m128i _mm_packus_epi16(__m128i a, __m128i b) {
  __m128i r;
  for (int i = 0; i < 8; i++) {
    int x = a.v.i16[i], y = b.v.i16[i];
    r.v.u8[i] = (uint8_t)(x < 0 ? 0 : x > 255 ? 255 : x);
    r.v.u8[i + 8] = (uint8_t)(y < 0 ? 0 : y > 255 ? 255 : y);
  }
  return r;
}
// Same layout with signed 16-bit clamping: 40000 gives 32767 and -40000 gives -32768.
__ZYN_INLINE __m128i _mm_packs_epi32(__m128i a, __m128i b) {
  __m128i r;
  for (int i = 0; i < 4; i++) {
    int32_t x = a.v.i32[i], y = b.v.i32[i];
    r.v.i16[i] = (int16_t)(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
    r.v.i16[i + 4] = (int16_t)(y < -32768 ? -32768 : y > 32767 ? 32767 : y);
  }
  return r;
}
// Interleaves lanes, with a's lanes in even positions and b's in odd ones; the lo forms take the
// lower halves of both inputs and the hi forms the upper halves.
__ZYN_INLINE __m128i _mm_unpacklo_epi8(__m128i a, __m128i b) { __m128i r; for (int i = 0; i < 8; i++) { r.v.u8[2 * i] = a.v.u8[i]; r.v.u8[2 * i + 1] = b.v.u8[i]; } return r; }
__ZYN_INLINE __m128i _mm_unpackhi_epi8(__m128i a, __m128i b) { __m128i r; for (int i = 0; i < 8; i++) { r.v.u8[2 * i] = a.v.u8[i + 8]; r.v.u8[2 * i + 1] = b.v.u8[i + 8]; } return r; }
__ZYN_INLINE __m128i _mm_unpacklo_epi16(__m128i a, __m128i b) { __m128i r; for (int i = 0; i < 4; i++) { r.v.u16[2 * i] = a.v.u16[i]; r.v.u16[2 * i + 1] = b.v.u16[i]; } return r; }
__ZYN_INLINE __m128i _mm_unpacklo_epi32(__m128i a, __m128i b) { __m128i r; for (int i = 0; i < 2; i++) { r.v.u32[2 * i] = a.v.u32[i]; r.v.u32[2 * i + 1] = b.v.u32[i]; } return r; }
__ZYN_INLINE __m128i _mm_unpacklo_epi64(__m128i a, __m128i b) { __m128i r; r.v.u64[0] = a.v.u64[0]; r.v.u64[1] = b.v.u64[0]; return r; }
__ZYN_INLINE __m128i _mm_unpackhi_epi64(__m128i a, __m128i b) { __m128i r; r.v.u64[0] = a.v.u64[1]; r.v.u64[1] = b.v.u64[1]; return r; }
// Lane i of the result is the lane of a chosen by bits 2i and 2i+1 of m: m = 27, which is
// _MM_SHUFFLE(0, 1, 2, 3), reverses the four lanes.
__ZYN_INLINE __m128i _mm_shuffle_epi32(__m128i a, int m) { __m128i r; for (int i = 0; i < 4; i++) r.v.u32[i] = a.v.u32[(m >> (2 * i)) & 3]; return r; }

// --- floats ---
__ZYN_INLINE __m128 _mm_set1_ps(float a) { __m128 r; for (int i = 0; i < 4; i++) r.v.f32[i] = a; return r; }
__ZYN_INLINE __m128 _mm_set_ps(float e3, float e2, float e1, float e0) { __m128 r; r.v.f32[0] = e0; r.v.f32[1] = e1; r.v.f32[2] = e2; r.v.f32[3] = e3; return r; }
__ZYN_INLINE __m128 _mm_setr_ps(float e0, float e1, float e2, float e3) { return _mm_set_ps(e3, e2, e1, e0); }
__ZYN_INLINE __m128 _mm_set_ss(float a) { return _mm_set_ps(0, 0, 0, a); }
__ZYN_INLINE void _mm_store_ps(float* p, __m128 a) { memcpy(p, &a, 16); }
__ZYN_INLINE __m128 _mm_add_ps(__m128 a, __m128 b) { for (int i = 0; i < 4; i++) a.v.f32[i] += b.v.f32[i]; return a; }
__ZYN_INLINE __m128 _mm_mul_ps(__m128 a, __m128 b) { for (int i = 0; i < 4; i++) a.v.f32[i] *= b.v.f32[i]; return a; }
__ZYN_INLINE __m128 _mm_div_ps(__m128 a, __m128 b) { for (int i = 0; i < 4; i++) a.v.f32[i] /= b.v.f32[i]; return a; }
// Any comparison with NaN is false, so a NaN lane gives 0; a true comparison gives all ones.
__ZYN_INLINE __m128 _mm_cmpge_ps(__m128 a, __m128 b) { for (int i = 0; i < 4; i++) a.v.i32[i] = a.v.f32[i] >= b.v.f32[i] ? -1 : 0; return a; }
// Gathers the sign bit of each lane into bit i, so -0.0 and negative NaNs set their bit too: lanes
// (-1, 2, -0.0, 3) give 5.
__ZYN_INLINE int _mm_movemask_ps(__m128 a) { int m = 0; for (int i = 0; i < 4; i++) m |= (int)(a.v.u32[i] >> 31) << i; return m; }
// The two low lanes come from a and the two high lanes from b, each picked by two bits of m.
__ZYN_INLINE __m128 _mm_shuffle_ps(__m128 a, __m128 b, int m) {
  __m128 r; r.v.u32[0] = a.v.u32[m & 3]; r.v.u32[1] = a.v.u32[(m >> 2) & 3]; r.v.u32[2] = b.v.u32[(m >> 4) & 3]; r.v.u32[3] = b.v.u32[(m >> 6) & 3]; return r;
}
__ZYN_INLINE __m128 _mm_castsi128_ps(__m128i a) { __m128 r; r.v = a.v; return r; }
__ZYN_INLINE __m128i _mm_castps_si128(__m128 a) { __m128i r; r.v = a.v; return r; }
// Round to nearest, the lowest value for NaN and out of range, as cvtps2dq in the default mode.
__ZYN_INLINE int32_t __zyn_cvt(float x) {
  // nearbyintf rounds in the current floating-point mode without raising inexact; in the default
  // mode ties go to even, so 2.5 gives 2 and 3.5 gives 4.
  float n = nearbyintf(x);
  // 2147483648.0f is exactly 2^31, so the check admits every float that converts; NaN fails both
  // comparisons and, like 3e9, gives INT32_MIN.
  return n >= -2147483648.0f && n < 2147483648.0f ? (int32_t)n : INT32_MIN;
}
__ZYN_INLINE __m128i _mm_cvtps_epi32(__m128 a) { __m128i r; for (int i = 0; i < 4; i++) r.v.i32[i] = __zyn_cvt(a.v.f32[i]); return r; }
__ZYN_INLINE int _mm_cvtss_si32(__m128 a) { return __zyn_cvt(a.v.f32[0]); }
// Same rounding and range check with 2^63 as the bound, giving INT64_MIN for NaN and for values
// out of range.
__ZYN_INLINE long long _mm_cvtss_si64(__m128 a) {
  float n = nearbyintf(a.v.f32[0]);
  return n >= -9223372036854775808.0f && n < 9223372036854775808.0f ? (long long)n : INT64_MIN;
}
