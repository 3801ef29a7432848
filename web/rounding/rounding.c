/* The processor's rounding mode, for WebAssembly (which always rounds to nearest). The native
 * renderer switches the thread to rounding upward (fesetround(FE_UPWARD)) while it draws, so that
 * every float and double sum, difference, product, quotient, square root, integer-to-float
 * conversion, double-to-float narrowing and rounding conversion (cvtss2si, lrint, nearbyint)
 * rounds toward +infinity. In the web build every engine source passes through
 * web/rounding/rewrite_ir.py, which turns those operations into calls to the functions below;
 * this file itself is compiled as it stands. Each function returns the result the native
 * processor gives in the thread's current mode: the WebAssembly operation when the mode is
 * round-to-nearest, else that result moved up by one step when the exact value lies above it
 * (the exact value's side found with error-free transformations: TwoSum, Dekker's product).
 * fesetround/fegetround calls of the engine are routed to zyn_fesetround/zyn_fegetround, which
 * keep the mode per thread (a drawing thread takes the mode of the thread that dispatched it,
 * as natively). Modes other than nearest and upward are refused, as the engine uses only these. */
#include <fenv.h>
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#ifdef ZYN_ROUNDING_INLINE
/* web/rounding/compile.sh links this file, compiled with ZYN_ROUNDING_INLINE, into every
 * rewritten module: there the functions are inline definitions, which the optimiser may inline
 * into the engine's loops and which are emitted only by the ordinary compile of this file. */
#define ZYN_API __attribute__((used, always_inline)) inline
#define ZYN_LOCAL static inline
extern _Thread_local int zyn_fp_upward;
#else
#define ZYN_API
#define ZYN_LOCAL static
_Thread_local int zyn_fp_upward;
#endif
#define upward zyn_fp_upward

ZYN_API int zyn_fesetround(int mode) {
  if (mode == FE_TONEAREST || mode == FE_UPWARD) {
    upward = mode == FE_UPWARD;
    return 0;
  }
  return 1;
}

ZYN_API int zyn_fegetround(void) { return upward ? FE_UPWARD : FE_TONEAREST; }

/* The next value above x (x not NaN and not +infinity): -0 and +0 go to the smallest
 * subnormal, -infinity to the lowest finite value. */
ZYN_LOCAL float upF(float x) {
  uint32_t u;
  memcpy(&u, &x, 4);
  if ((u & 0x7FFFFFFFu) == 0) u = 1;
  else if (u >> 31) u--;
  else u++;
  memcpy(&x, &u, 4);
  return x;
}

ZYN_LOCAL double upD(double x) {
  uint64_t u;
  memcpy(&u, &x, 8);
  if ((u & 0x7FFFFFFFFFFFFFFFull) == 0) u = 1;
  else if (u >> 63) u--;
  else u++;
  memcpy(&x, &u, 8);
  return x;
}

/* The float above the double d, or at d when d is a float. */
ZYN_LOCAL float ceilToFloat(double d) {
  float f = (float)d;
  return (double)f < d ? upF(f) : f;
}

/* The sign (-1, 0, 1) of the exact x * y - c, for finite x, y, c where c is within a factor of
 * two of x * y or 0 (the nearest rounding of x * y, or the dividend of a quotient rounded to
 * nearest): Dekker's product gives x * y as p + e exactly; p - c is exact (Sterbenz) and the
 * rounded sum of two exact terms has the sign of their exact sum. Outside the range where the
 * split cannot overflow and the error term cannot underflow, x and y are scaled to [0.5, 1)
 * first (exact), and c with them. */
ZYN_LOCAL int productSign(double x, double y, double c) {
  double ax = fabs(x), ay = fabs(y);
  if (!(ax >= 0x1p-450 && ax <= 0x1p450 && ay >= 0x1p-450 && ay <= 0x1p450)) {
    if (x == 0 || y == 0) return c > 0 ? -1 : c < 0 ? 1 : 0;
    int ex, ey;
    x = frexp(x, &ex);
    y = frexp(y, &ey);
    c = ldexp(c, -ex - ey); /* exact: c is near x * y, or 0 */
  }
  const double split = 134217729.0; /* 2^27 + 1 */
  double p = x * y;
  double t = split * x, xh = t - (t - x), xl = x - xh;
  t = split * y;
  double yh = t - (t - y), yl = y - yh;
  double e = ((xh * yh - p) + xh * yl + xl * yh) + xl * yl;
  double s = (p - c) + e;
  return s > 0 ? 1 : s < 0 ? -1 : 0;
}

/* --- float ---------------------------------------------------------------------------------- */

ZYN_API float zyn_fp_add_f32(float a, float b) {
  if (!upward) return a + b;
  double s = (double)a + (double)b;
  float f = (float)s;
  if ((double)f < s) return upF(f);
  if ((double)f == s) {
    /* the double sum may itself have dropped a small operand: TwoSum's error term */
    double bb = s - a;
    double e = ((double)a - (s - bb)) + ((double)b - bb);
    if (e > 0) return upF(f);
  }
  return f;
}

ZYN_API float zyn_fp_sub_f32(float a, float b) { return upward ? zyn_fp_add_f32(a, -b) : a - b; }

ZYN_API float zyn_fp_mul_f32(float a, float b) {
  if (!upward) return a * b;
  return ceilToFloat((double)a * (double)b); /* the double product of two floats is exact */
}

ZYN_API float zyn_fp_div_f32(float a, float b) {
  float q = a / b;
  if (!upward || q != q || q == INFINITY) return q;
  double p = (double)q * (double)b; /* exact */
  if (b > 0 ? (double)a > p : (double)a < p) q = upF(q);
  return q;
}

ZYN_API float zyn_fp_sqrt_f32(float x) {
  float r = sqrtf(x);
  if (upward && x > 0 && x < INFINITY && (double)r * (double)r < (double)x) r = upF(r);
  return r;
}

ZYN_API float zyn_fp_trunc_f64_f32(double d) { return upward ? ceilToFloat(d) : (float)d; }

ZYN_API float zyn_fp_sitofp_f32_i32(int32_t i) { return upward ? ceilToFloat((double)i) : (float)i; }
ZYN_API float zyn_fp_uitofp_f32_i32(uint32_t i) { return upward ? ceilToFloat((double)i) : (float)i; }

ZYN_API float zyn_fp_sitofp_f32_i64(int64_t i) {
  float f = (float)i;
  if (upward && f < 0x1p63f && (int64_t)f < i) f = upF(f);
  return f;
}

ZYN_API float zyn_fp_uitofp_f32_i64(uint64_t i) {
  float f = (float)i;
  if (upward && f < 0x1p64f && (uint64_t)f < i) f = upF(f);
  return f;
}

/* --- double --------------------------------------------------------------------------------- */

ZYN_API double zyn_fp_add_f64(double a, double b) {
  double s = a + b;
  if (!upward) return s;
  if (s == -INFINITY && a != -INFINITY && b != -INFINITY) return -DBL_MAX; /* overflow */
  double bb = s - a;
  double e = (a - (s - bb)) + (b - bb);
  return e > 0 ? upD(s) : s;
}

ZYN_API double zyn_fp_sub_f64(double a, double b) { return upward ? zyn_fp_add_f64(a, -b) : a - b; }

ZYN_LOCAL int finiteNonzero(double x) { return x != 0 && x - x == 0; }

ZYN_API double zyn_fp_mul_f64(double a, double b) {
  double p = a * b;
  if (!upward || !finiteNonzero(a) || !finiteNonzero(b) || p == INFINITY) return p;
  if (p == -INFINITY) return -DBL_MAX;
  return productSign(a, b, p) > 0 ? upD(p) : p;
}

ZYN_API double zyn_fp_div_f64(double a, double b) {
  double q = a / b;
  if (!upward || !finiteNonzero(a) || !finiteNonzero(b) || q == INFINITY) return q;
  if (q == -INFINITY) return -DBL_MAX;
  int s = productSign(q, b, a); /* the sign of q * b - a */
  if (b > 0 ? s < 0 : s > 0) q = upD(q);
  return q;
}

ZYN_API double zyn_fp_sqrt_f64(double x) {
  double r = sqrt(x);
  if (upward && x > 0 && x < INFINITY && productSign(r, r, x) < 0) r = upD(r);
  return r;
}

ZYN_API double zyn_fp_sitofp_f64_i64(int64_t i) {
  double d = (double)i;
  if (upward && d < 0x1p63 && (int64_t)d < i) d = upD(d);
  return d;
}

ZYN_API double zyn_fp_uitofp_f64_i64(uint64_t i) {
  double d = (double)i;
  if (upward && d < 0x1p64 && (uint64_t)d < i) d = upD(d);
  return d;
}

/* --- rounding to an integral value: rint, nearbyint, lrint, and the SSE conversions built on
 * them. Out of range and NaN give the lowest integer, as cvtss2si does. */

ZYN_API float zyn_fp_rint_f32(float x) { return upward ? ceilf(x) : nearbyintf(x); }
ZYN_API double zyn_fp_rint_f64(double x) { return upward ? ceil(x) : nearbyint(x); }

ZYN_API int32_t zyn_fp_lrint_i32_f32(float x) {
  float r = zyn_fp_rint_f32(x);
  return r >= -0x1p31f && r < 0x1p31f ? (int32_t)r : INT32_MIN;
}

ZYN_API int32_t zyn_fp_lrint_i32_f64(double x) {
  double r = zyn_fp_rint_f64(x);
  return r >= -0x1p31 && r < 0x1p31 ? (int32_t)r : INT32_MIN;
}

ZYN_API int64_t zyn_fp_lrint_i64_f32(float x) {
  float r = zyn_fp_rint_f32(x);
  return r >= -0x1p63f && r < 0x1p63f ? (int64_t)r : INT64_MIN;
}

ZYN_API int64_t zyn_fp_lrint_i64_f64(double x) {
  double r = zyn_fp_rint_f64(x);
  return r >= -0x1p63 && r < 0x1p63 ? (int64_t)r : INT64_MIN;
}
