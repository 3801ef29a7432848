#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (packages, configure, build) and runs every test, the web
# player's browser test included.
# ZYN_CI_SANITIZE=1 then builds the sanitizer build (ZYN_SANITIZE: address and undefined
# behaviour) into build-asan/ and runs the whole suite there too.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
# The web player in headless chromium (scripts/test_web.sh); ZYN_WEB_TEST=0 leaves it out.
if [ "${ZYN_WEB_TEST:-1}" = 1 ]; then
  scripts/test_web.sh
fi
if [ "${ZYN_CI_SANITIZE:-0}" = 1 ]; then
  if [ ! -f build-asan/build.ninja ]; then
    # Warnings are the ordinary build's to fail on: under -fsanitize gcc warns of values it
    # cannot follow through the instrumentation (libstdc++'s own std::function among them).
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYN_SANITIZE=ON -DZYN_BENCH=OFF -DZYN_WERROR=OFF
  fi
  cmake --build build-asan -j "$(nproc)"
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)" "$@"
fi
