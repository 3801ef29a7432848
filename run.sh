#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (packages, configure, build; the build also makes the sample
# show in build/show) and plays the show: full screen with a display, otherwise headless,
# captured to build/lumivora-show.mp4. Extra arguments go to the player (see --help).
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh
show=build/show
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/lumivora --data "$show" "$@"
fi
echo "No display found: playing the show headless and capturing it to build/lumivora-show.mp4" >&2
exec build/bin/lumivora --data "$show" --headless --capture build/lumivora-show.mp4 "$@"
