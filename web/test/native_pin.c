/* Pins the MP3 decoder the native player picks from the machine it runs on to the one the
 * WebAssembly build has, so that the browser test can compare their sound tracks byte for
 * byte: libmpg123 decodes with its generic decoder (natively it picks the processor's fastest,
 * AVX or x86-64, whose float sums round differently). Preloaded into the native player by
 * scripts/test_web.sh (LD_PRELOAD); the player itself is unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>

typedef struct mpg123_handle_struct mpg123_handle;

mpg123_handle* mpg123_new(const char* decoder, int* error) {
  static mpg123_handle* (*real)(const char*, int*);
  (void)decoder;
  if (!real) real = (mpg123_handle * (*)(const char*, int*)) dlsym(RTLD_NEXT, "mpg123_new");
  return real("generic", error);
}
