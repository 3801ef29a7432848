// What the browser's C library lacks (WebAssembly builds only): a page starts no programs, so
// posix_spawnp fails as for a program that cannot be run; a capture to a video (which runs
// ffmpeg) then reports that it cannot start it, as on a machine without ffmpeg.
#ifdef __EMSCRIPTEN__
#include <errno.h>
#include <spawn.h>

extern "C" int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                            char* const[], char* const[]) {
  return ENOSYS;
}
#endif
