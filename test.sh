#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (packages, configure, build) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
