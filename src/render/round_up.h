// The renderer's float-to-int conversions. It runs rounding toward plus infinity, and the
// processor's conversions (cvtss2si, cvtps2dq) follow that mode, so natively they are ceils,
// with the lowest value for NaN and out of range. WebAssembly converts to nearest whatever the
// mode: there the ceil is taken first, with the same results out of range.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#if defined(__EMSCRIPTEN__) && defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

inline int32_t convertUp(float x) {
#ifdef __EMSCRIPTEN__
  float c = __builtin_ceilf(x);
  return c >= -2147483648.0f && c < 2147483648.0f ? static_cast<int32_t>(c) : INT32_MIN;
#else
  return _mm_cvtss_si32(_mm_set_ss(x));
#endif
}

inline int64_t convertUp64(float x) {
#ifdef __EMSCRIPTEN__
  float c = __builtin_ceilf(x);
  return c >= -9223372036854775808.0f && c < 9223372036854775808.0f ? static_cast<int64_t>(c) : INT64_MIN;
#else
  return _mm_cvtss_si64(_mm_set_ss(x));
#endif
}

inline __m128i convertUp4(__m128 v) {
#if defined(__EMSCRIPTEN__) && defined(__wasm_simd128__)
  v128_t c = wasm_f32x4_ceil(static_cast<v128_t>(v));
  v128_t inRange = wasm_v128_and(wasm_f32x4_ge(c, wasm_f32x4_splat(-2147483648.0f)),
                                 wasm_f32x4_lt(c, wasm_f32x4_splat(2147483648.0f)));
  return static_cast<__m128i>(wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4(c), wasm_i32x4_splat(INT32_MIN), inRange));
#elif defined(__EMSCRIPTEN__)  // the scalar build
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, v);
  return _mm_set_epi32(convertUp(lanes[3]), convertUp(lanes[2]), convertUp(lanes[1]), convertUp(lanes[0]));
#else
  return _mm_cvtps_epi32(v);
#endif
}
