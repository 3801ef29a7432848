#!/usr/bin/env bash
# The web player's speed beside the native player's: the whole sample show played
# deterministically (30 frames per second of show time, every frame timed) at 640x480 and
# 1440x1080, in headless chromium (the page's deterministic mode without capture) and natively
# (build/bin/bench-frames), with the same drawing thread count, one after the other. Prints the
# median and the slowest frame of each and the ratio browser / native.
#
#   scripts/bench_web.sh [--threads N] [--sizes 640x480,1440x1080]
# One thread runs the page without cross-origin isolation (player.js), more threads with it
# (player-mt.js).
set -euo pipefail
cd "$(dirname "$0")/.."
threads=1
sizes=640x480,1440x1080
while [ $# -gt 0 ]; do
  case $1 in
    --threads) threads=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    *) echo "bench_web.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
scripts/build.sh >/dev/null
cmake --build build --target bench-frames >/dev/null
scripts/build_web.sh >/dev/null
export NODE_OPTIONS="--no-experimental-fetch"
npm_dir=build-web/npm
[ -f "$npm_dir/node_modules/puppeteer-core/package.json" ] || scripts/test_web.sh --install-only

work=build-web/bench
mkdir -p "$work"
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT
isolation=()
[ "$threads" = 1 ] && isolation=(--no-isolation)
python3 scripts/serve_web.py build-web/site --port 0 --quiet "${isolation[@]}" >"$work/url" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/url" ] && break; sleep 0.1; done
base=$(head -1 "$work/url")

stats() {  # file of frame times in ms, one a line -> "median slowest"
  sort -g "$1" | awk '{ t[NR] = $1 } END { printf "%.2f %.2f", t[int(NR / 2) + 1], t[NR] }'
}

printf '%-10s %7s %14s %14s %14s %14s %8s\n' size threads "web median" "web slowest" "native median" "native slowest" "ratio"
for size in ${sizes//,/ }; do
  node web/test/browser_test.cjs --chromium "$(command -v chromium)" --puppeteer "$npm_dir/node_modules/puppeteer-core" \
    --base "$base" --bench "?fps=30&bench=1&mode=$size&threads=$threads" "$work/web-$size.json" >/dev/null
  node -e 'const r = require(process.argv[1]); console.log(r.frameTimes.join("\n"))' "$PWD/$work/web-$size.json" >"$work/web-$size.txt"
  build/bin/bench-frames --mode "$size" --threads "$threads" --times "$work/native-$size.txt" >/dev/null
  read -r wm ws <<<"$(stats "$work/web-$size.txt")"
  read -r nm ns <<<"$(stats "$work/native-$size.txt")"
  ratio=$(awk -v a="$wm" -v b="$nm" 'BEGIN { printf "%.2f", a / b }')
  printf '%-10s %7s %11s ms %11s ms %11s ms %11s ms %8s\n' "$size" "$threads" "$wm" "$ws" "$nm" "$ns" "$ratio"
done
