#!/usr/bin/env bash
# The web player's test in a real browser (./test.sh runs it after the native suite): builds
# the web player when needed (scripts/build_web.sh), installs puppeteer-core from npm into
# build-web/npm/, checks the web build's emulated rounding against the processor
# (web/test/rounding_test.c), captures the same runs with the native player as it is (only the
# MP3 and JPEG decoders it picks by processor pinned to the portable code the browser has), and
# has Debian's chromium, headless, play them from build-web/site/ served on 127.0.0.1
# (web/test/browser_test.cjs):
#  - 150 frames at 30 per second from the start: with two drawing threads (the page cross-origin
#    isolated), then on one thread with WebAssembly SIMD and without (the scalar build); the
#    three must agree byte for byte;
#  - the whole show at 2 per second (366 frames: every scene, both tunes), on one thread;
#  - the sample show as a folder of ordinary files (makeshow sources) dropped onto the page,
#    60 frames at 30 per second, against the native player reading that folder;
# every frame must equal the native capture byte for byte, the sound track too but for the few
# samples README names; then the show in real time (frames, sound clock, Space, Escape).
# ZYN_WEB_TEST=0 skips it in ./test.sh. --install-only builds and installs what the test needs
# and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build_web.sh --scalar
export NODE_OPTIONS="--no-experimental-fetch"
npm_dir=build-web/npm
puppeteer_version=24.43.1
if [ ! -f "$npm_dir/node_modules/puppeteer-core/package.json" ] ||
   ! grep -q "\"version\": \"$puppeteer_version\"" "$npm_dir/node_modules/puppeteer-core/package.json"; then
  mkdir -p "$npm_dir"
  npm install --prefix "$npm_dir" --no-audit --no-fund --no-save "puppeteer-core@$puppeteer_version"
fi
[ "${1:-}" = --install-only ] && exit 0

work=build-web/test
rm -rf "$work"
mkdir -p "$work"
echo "web test: the emulated rounding against the processor"
cc -O2 -frounding-math -Wall -Wextra -o "$work/rounding_test" web/test/rounding_test.c web/rounding/rounding.c -lm
"$work/rounding_test"

echo "web test: native captures"
# The native player as it is, with the two library code paths it takes from the processor
# pinned to the portable ones the WebAssembly build has: mpg123's generic decoder
# (web/test/native_pin.c, preloaded) and libjpeg-turbo's C decoder (JSIMD_FORCENONE: the
# pictures its x86 SIMD code decodes differ from the C code's by a step in some pixels).
cc -shared -fPIC -O2 -Wall -Wextra -o "$work/native_pin.so" web/test/native_pin.c -ldl
native() {  # folder, then the player's options; ZYN_NATIVE_DATA: the show (default the sample's archives)
  JSIMD_FORCENONE=1 LD_PRELOAD="$PWD/$work/native_pin.so" build/bin/lumivora --data "${ZYN_NATIVE_DATA:-build/show}" --headless --capture "$work/$1/" "${@:2}" \
    >/dev/null 2>"$work/$1.log"
}
native native-30 --mode 640x480 --fps 30 --frames 150
native native-2 --mode 640x480 --fps 2
rm -rf "$work/folder"
build/bin/makeshow sources "$work/folder" >/dev/null
ZYN_NATIVE_DATA="$work/folder" native native-folder --mode 640x480 --fps 30 --frames 60

servers=()
cleanup() { for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
serve() {  # url-file [--no-isolation]
  python3 scripts/serve_web.py build-web/site --port 0 --quiet "${@:2}" >"$1" &
  servers+=($!)
  for _ in $(seq 100); do [ -s "$1" ] && return; sleep 0.1; done
  echo "test_web.sh: the server did not start" >&2
  exit 1
}
serve "$work/plain.url" --no-isolation
serve "$work/isolated.url"
plain=$(head -1 "$work/plain.url")
isolated=$(head -1 "$work/isolated.url")

chromium=$(command -v chromium)
echo "web test: chromium $("$chromium" --version 2>/dev/null | head -1)"
node web/test/browser_test.cjs --chromium "$chromium" --puppeteer "$npm_dir/node_modules/puppeteer-core" \
  --base "$isolated" --compare "?fps=30&frames=150&mode=640x480&threads=2" "$work/native-30" \
  --base "$plain" --compare "?fps=30&frames=150&mode=640x480" "$work/native-30" \
  --compare "?fps=30&frames=150&mode=640x480&build=scalar" "$work/native-30" \
  --compare "?fps=2&mode=640x480" "$work/native-2" \
  --drop "?show=drop&fps=30&frames=60&mode=640x480" "$work/folder" "$work/native-folder" --realtime
