#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (packages, configure, build) and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh
if [ -x build/bin/lumivora ]; then
  exec build/bin/lumivora "$@"
fi
cat <<'TXT'
Lumivora is built, but the show player does not exist yet. What works so far:
  build/bin/paq list|extract|pack ...   read, unpack and write KPAQ archives
Run ./test.sh to run the tests.
TXT
