/* Pins the two choices the native player makes from the machine it runs on to those the
 * WebAssembly build has, so that the browser test can compare their captures byte for byte:
 * the renderer's rounding mode stays round-to-nearest (fesetround is not followed: WebAssembly
 * has no other mode), and libmpg123 decodes with its generic decoder (natively it picks the
 * processor's fastest, AVX or x86-64, whose float sums round differently). Preloaded into the
 * native player by scripts/test_web.sh (LD_PRELOAD); the player itself is unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fenv.h>
#include <stddef.h>

int fesetround(int mode) {
  (void)mode;
  return 0;
}

typedef struct mpg123_handle_struct mpg123_handle;

mpg123_handle* mpg123_new(const char* decoder, int* error) {
  static mpg123_handle* (*real)(const char*, int*);
  (void)decoder;
  if (!real) real = (mpg123_handle * (*)(const char*, int*)) dlsym(RTLD_NEXT, "mpg123_new");
  return real("generic", error);
}
