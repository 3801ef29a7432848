#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (packages, configure, build; the build also makes the sample
# show in build/show) and plays the show: full screen with a display, otherwise headless,
# captured to build/lumivora-show.mp4 as an HD video: 1920x1080 at 30 frames per second, the
# 4:3 picture rendered at 1440x1080 between black bars, H.264 and AAC. Extra arguments go to
# the player (see --help). ./run.sh --web [--port N] serves the show for a web browser instead.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh
if [ "${1:-}" = --web ]; then
  # The show in a web browser: builds the web player when needed and serves build-web/site/
  # on 127.0.0.1 (cross-origin isolated, so the page draws with threads); prints the address.
  shift
  scripts/build_web.sh
  exec python3 scripts/serve_web.py build-web/site "$@"
fi
show=build/show
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/lumivora --data "$show" "$@"
fi
echo "No display found: playing the show headless and capturing it to build/lumivora-show.mp4 (1920x1080, 30 frames/s)" >&2
exec build/bin/lumivora --data "$show" --headless --mode native --fps 30 --capture-size 1920x1080 \
  --capture build/lumivora-show.mp4 "$@"
