/* Checks web/rounding/rounding.c against the processor: every emulated operation, in both modes
 * the engine uses, must give the bits the hardware gives with fesetround in that mode, over
 * edge values (zeros, subnormals, the largest finite values, infinities, ties, integers past
 * 2^24 and 2^53) and a few hundred thousand random operands (random bit patterns, and nearby
 * pairs whose sums and quotients cancel). Built natively and run by scripts/test_web.sh;
 * exits 1 with the first differences printed.
 *   cc -O2 -frounding-math web/test/rounding_test.c web/rounding/rounding.c -lm */
#include <fenv.h>
#include <float.h>
#include <immintrin.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The emulated operations. zyn_fesetround and zyn_fegetround set and read the mode these
   operations round in, which is kept apart from the processor's mode: main sets it once per pass,
   while the processor is put back to nearest after every hardware operation. */
int zyn_fesetround(int mode);
int zyn_fegetround(void);
float zyn_fp_add_f32(float, float);
float zyn_fp_sub_f32(float, float);
float zyn_fp_mul_f32(float, float);
float zyn_fp_div_f32(float, float);
float zyn_fp_sqrt_f32(float);
float zyn_fp_trunc_f64_f32(double);
float zyn_fp_sitofp_f32_i32(int32_t);
float zyn_fp_uitofp_f32_i32(uint32_t);
float zyn_fp_sitofp_f32_i64(int64_t);
float zyn_fp_uitofp_f32_i64(uint64_t);
double zyn_fp_add_f64(double, double);
double zyn_fp_sub_f64(double, double);
double zyn_fp_mul_f64(double, double);
double zyn_fp_div_f64(double, double);
double zyn_fp_sqrt_f64(double);
double zyn_fp_sitofp_f64_i64(int64_t);
double zyn_fp_uitofp_f64_i64(uint64_t);
float zyn_fp_rint_f32(float);
double zyn_fp_rint_f64(double);
int32_t zyn_fp_lrint_i32_f32(float);
int32_t zyn_fp_lrint_i32_f64(double);
int64_t zyn_fp_lrint_i64_f32(float);
int64_t zyn_fp_lrint_i64_f64(double);

/* Count of differences over the whole run; only the first 20 are printed. */
static int failures;
/* The mode of the current pass, used for the hardware operations and in the printed reports. */
static int mode;

/* Xorshift generator with a fixed nonzero seed, so every run draws the same operands; a zero state
   would stay zero. */
static uint64_t state = 0x9E3779B97F4A7C15ull;
static uint64_t next(void) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

/* Values are compared as bits, so 0.0 and -0.0 count as different. */
static uint32_t bitsF(float x) { uint32_t u; memcpy(&u, &x, 4); return u; }
static uint64_t bitsD(double x) { uint64_t u; memcpy(&u, &x, 8); return u; }
static float fromF(uint32_t u) { float x; memcpy(&x, &u, 4); return x; }
static double fromD(uint64_t u) { double x; memcpy(&x, &u, 8); return x; }

static void report(const char* op, double a, double b, uint64_t want, uint64_t got) {
  if (++failures <= 20)
    printf("%s %s(%a, %a): hardware %#llx, emulated %#llx\n", mode == FE_UPWARD ? "upward" : "nearest", op, a, b,
           (unsigned long long)want, (unsigned long long)got);
}

static void sameF(const char* op, double a, double b, float want, float got) {
  /* Two NaNs count as equal whatever their sign and payload bits; any other difference in bits is
     reported. */
  if (bitsF(want) != bitsF(got) && !(want != want && got != got)) report(op, a, b, bitsF(want), bitsF(got));
}

static void sameD(const char* op, double a, double b, double want, double got) {
  if (bitsD(want) != bitsD(got) && !(want != want && got != got)) report(op, a, b, bitsD(want), bitsD(got));
}

/* The hardware's results: operands through volatile so nothing is folded at compile time. */
#define HW(expr) (fesetround(mode), hw = (expr), fesetround(FE_TONEAREST), hw)

static void floats(float a, float b) {
  volatile float x = a, y = b;
  /* HW stores its result in hw and restores nearest before the emulated call runs, so the emulated
     results depend on the emulation's own mode alone. sqrt and rint take only a and are reported
     with 0 as the second operand. */
  volatile float hw;
  sameF("add", a, b, HW(x + y), zyn_fp_add_f32(a, b));
  sameF("sub", a, b, HW(x - y), zyn_fp_sub_f32(a, b));
  sameF("mul", a, b, HW(x * y), zyn_fp_mul_f32(a, b));
  sameF("div", a, b, HW(x / y), zyn_fp_div_f32(a, b));
  sameF("sqrt", a, 0, HW(sqrtf(x)), zyn_fp_sqrt_f32(a));
  sameF("rint", a, 0, HW(rintf(x)), zyn_fp_rint_f32(a));
  volatile int32_t hi;
  volatile int64_t hl;
  /* The SSE conversions round by the processor's mode, so they run between the same mode changes
     as HW. Out of range and on NaN they give the lowest integer, and the emulated lrint must give
     the same. */
  fesetround(mode);
  hi = _mm_cvtss_si32(_mm_set_ss(x));
  hl = _mm_cvtss_si64(_mm_set_ss(x));
  fesetround(FE_TONEAREST);
  if (hi != zyn_fp_lrint_i32_f32(a)) report("cvtss2si", a, 0, (uint32_t)hi, (uint32_t)zyn_fp_lrint_i32_f32(a));
  if (hl != zyn_fp_lrint_i64_f32(a)) report("cvtss2si64", a, 0, (uint64_t)hl, (uint64_t)zyn_fp_lrint_i64_f32(a));
}

static void doubles(double a, double b) {
  volatile double x = a, y = b;
  volatile double hw;
  sameD("add", a, b, HW(x + y), zyn_fp_add_f64(a, b));
  sameD("sub", a, b, HW(x - y), zyn_fp_sub_f64(a, b));
  sameD("mul", a, b, HW(x * y), zyn_fp_mul_f64(a, b));
  sameD("div", a, b, HW(x / y), zyn_fp_div_f64(a, b));
  sameD("sqrt", a, 0, HW(sqrt(x)), zyn_fp_sqrt_f64(a));
  sameD("rint", a, 0, HW(rint(x)), zyn_fp_rint_f64(a));
  volatile float hf;
  /* Narrowing a double to float rounds by the mode too. */
  fesetround(mode);
  hf = (float)x;
  fesetround(FE_TONEAREST);
  sameF("narrow", a, 0, hf, zyn_fp_trunc_f64_f32(a));
  volatile int32_t hi;
  volatile int64_t hl;
  fesetround(mode);
  hi = _mm_cvtsd_si32(_mm_set_sd(x));
  hl = _mm_cvtsd_si64(_mm_set_sd(x));
  fesetround(FE_TONEAREST);
  if (hi != zyn_fp_lrint_i32_f64(a)) report("cvtsd2si", a, 0, (uint32_t)hi, (uint32_t)zyn_fp_lrint_i32_f64(a));
  if (hl != zyn_fp_lrint_i64_f64(a)) report("cvtsd2si64", a, 0, (uint64_t)hl, (uint64_t)zyn_fp_lrint_i64_f64(a));
}

/* One 64-bit pattern feeds all six conversions through its truncations: u = 2^32 + 5 gives 5 to
   the 32-bit forms. The operand is passed to the reports as a double, which may round it, but it
   is used only for printing. */
static void integers(uint64_t u) {
  volatile uint64_t vu = u;
  volatile int64_t vs = (int64_t)u;
  volatile int32_t v32 = (int32_t)u;
  volatile uint32_t vu32 = (uint32_t)u;
  volatile float hf;
  volatile double hd;
  sameF("i32->f", v32, 0, (fesetround(mode), hf = (float)v32, fesetround(FE_TONEAREST), hf), zyn_fp_sitofp_f32_i32(v32));
  sameF("u32->f", vu32, 0, (fesetround(mode), hf = (float)vu32, fesetround(FE_TONEAREST), hf), zyn_fp_uitofp_f32_i32(vu32));
  sameF("i64->f", (double)vs, 0, (fesetround(mode), hf = (float)vs, fesetround(FE_TONEAREST), hf), zyn_fp_sitofp_f32_i64(vs));
  sameF("u64->f", (double)vu, 0, (fesetround(mode), hf = (float)vu, fesetround(FE_TONEAREST), hf), zyn_fp_uitofp_f32_i64(vu));
  sameD("i64->d", (double)vs, 0, (fesetround(mode), hd = (double)vs, fesetround(FE_TONEAREST), hd), zyn_fp_sitofp_f64_i64(vs));
  sameD("u64->d", (double)vu, 0, (fesetround(mode), hd = (double)vu, fesetround(FE_TONEAREST), hd), zyn_fp_uitofp_f64_i64(vu));
}

int main(void) {
  static const double edges[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, -2.5, 3.0, 1e-300, -1e-300, DBL_MIN, DBL_MAX, -DBL_MAX,
                                 FLT_MIN, FLT_MAX, -FLT_MAX, 0x1p-149, 0x1p-1074, -0x1p-1074, 0x1p24 + 1, 0x1p53 + 2,
                                 0x1p31, -0x1p31, 0x1p63, 1.0 / 3, 0.1, 1e30, -1e30, 1e-30, INFINITY, -INFINITY, NAN};
  const int n = sizeof edges / sizeof edges[0];
  static const int modes[] = {FE_TONEAREST, FE_UPWARD};
  for (int m = 0; m < 2; m++) {
    mode = modes[m];
    /* Like fesetround, zyn_fesetround returns 0 when the mode is taken; the mode is also read
       back. */
    if (zyn_fesetround(mode) != 0 || zyn_fegetround() != mode) {
      printf("zyn_fesetround(%d) not taken\n", mode);
      failures++;
    }
    /* Every ordered pair of edges, then the same pairs with the second operand moved one step
       toward zero so that results land just beside ties and range ends; nextafter leaves zeros as
       they are. */
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        /* The casts turn double-only edges into other cases: DBL_MAX becomes infinity and 1e-300
           becomes 0. */
        floats((float)edges[i], (float)edges[j]);
        doubles(edges[i], edges[j]);
        floats((float)edges[i], nextafterf((float)edges[j], 0));
        doubles(edges[i], nextafter(edges[j], 0));
      }
    for (int k = 0; k < 300000; k++) {
      uint64_t r = next(), s = next();
      /* Raw bit patterns reach every exponent, subnormals, infinities and NaNs; the floats use the
         low 32 bits. */
      floats(fromF((uint32_t)r), fromF((uint32_t)s));
      doubles(fromD(r), fromD(s));
      /* magnitudes the renderer meets, and nearby pairs (cancelling sums, quotients near 1) */
      float f = (float)((int64_t)(r >> 20) % 2000000) / 977.0f, g = fromF(bitsF(f) + (uint32_t)(s % 64) - 32);
      floats(f, g);
      floats(f, -g);
      floats(f, (float)(s % 4096) / 64.0f);
      /* (int64_t)r / 2^50 is below 8192 in magnitude and of either sign; e is again within 32
         units in the last place of d. */
      double d = (double)(int64_t)r / 0x1p50, e = fromD(bitsD(d) + s % 64 - 32);
      doubles(d, e);
      doubles(d, -e);
      /* Scaling by 2^-1000 brings the results near the bottom of the double range. */
      doubles(d * 0x1p-1000, e);
      /* Shifting by 0-63 gives integers of every width, and negating gives negative signed values
         and unsigned values near 2^64. */
      integers(r >> (s % 64));
      integers(-(r >> (s % 64)));
    }
  }
  zyn_fesetround(FE_TONEAREST);
  /* Only nearest and upward are accepted: a request for downward must fail with a nonzero return
     and leave nearest in place. */
  if (zyn_fesetround(FE_DOWNWARD) == 0 || zyn_fegetround() != FE_TONEAREST) {
    printf("a mode other than nearest and upward was taken\n");
    failures++;
  }
  if (failures) {
    printf("rounding_test: %d differences from the processor\n", failures);
    return 1;
  }
  printf("rounding_test: the emulated rounding equals the processor's in both modes\n");
  return 0;
}
