#!/usr/bin/env bash
# How long the player takes to show a frame at show time T: for each T, the time to T's first
# frame of a live start, of a capture start, and of a reload after a save under --watch.
#
# scripts/bench_seek.sh [--times "30 90 180"] [--mode native|WxH] [--threads N] [--rounds R]
#   --times    the show times T, in seconds (default 0:30, 1:30 and 3:00)
#   --mode     the picture size (default native: 1440x1080 headless)
#   --rounds R each figure is the median of R runs (default 3)
# BUILD_DIR (default build) holds bin/lumivora and the sample show (show/); ZYN_SHOW names
# another show folder. Figures in seconds of wall time:
#   live     `--headless --start T --frames 1`, the whole run (start-up, catch-up, the frame,
#            the ending): the sound device's clock, no --fps
#   capture  `--headless --fps 30 --start T --frames 1 --capture DIR`, the whole run
#   reload   `--headless --watch --start T` on a copy of the show; once the show has started,
#            a demo.paq rebuilt with its script changed (a comment added) is moved in: from the
#            save until the log says the show goes on ("the show starts at frame" after the
#            reload, which starts the show over and catches up)
#   pictures the same with every BMP picture of demo.paq changed (one pixel byte) instead: the
#            meta-scenes and the lyric list that read them load again in place; until the log
#            says "reloaded in place"
set -euo pipefail
cd "$(dirname "$0")/.."

times="30 90 180"
mode=native
threads=
rounds=3
build=${BUILD_DIR:-build}

usage() {
  sed -n '5,21p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --times) times=$2 ;;
    --mode) mode=$2 ;;
    --threads) threads="--threads $2" ;;
    --rounds) rounds=$2 ;;
    *) usage ;;
  esac
  shift 2
done

show=${ZYN_SHOW:-$build/show}
player=$(realpath "$build/bin/lumivora")
[ -x "$player" ] || { echo "bench_seek: $player is not built" >&2; exit 1; }
[ -f "$show/demo.paq" ] || { echo "bench_seek: no show in $show" >&2; exit 1; }
show=$(realpath "$show")
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-seek-XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
elapsed() { echo "$1 $2" | awk '{ printf "%.3f", $2 - $1 }'; }
median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The seconds of one run of the player with these options.
timed_run() {
  local begin end
  begin=$(now)
  "$player" --data "$show" --headless --mode "$mode" $threads "$@" > "$work/out.txt" 2> "$work/err.txt" ||
    { echo "bench_seek: lumivora $* failed:" >&2; cat "$work/err.txt" >&2; exit 1; }
  end=$(now)
  elapsed "$begin" "$end"
}

# Waits until the log holds a line with text (default "the show starts at frame") n times;
# fails after a minute.
wait_for_start() {
  local log=$1 n=$2 text=${3:-the show starts at frame} i
  for i in $(seq 6000); do
    if [ -f "$log" ] && [ "$(grep -c "$text" "$log" || true)" -ge "$n" ]; then return 0; fi
    sleep 0.01
  done
  return 1
}

# The two rebuilt archives: every member as it is but the script (a comment added) or the
# BMP pictures (the last byte of each changed), in the same order.
paq_tool=$(realpath "$build/bin/paq")
mkdir "$work/members"
"$paq_tool" extract "$show/demo.paq" -C "$work/members" > /dev/null
members=$("$paq_tool" list "$show/demo.paq" | awk '{ print $1 }')
rebuild() {
  local out=$1 what=$2 name
  rm -rf "$work/changed"
  cp -r "$work/members" "$work/changed"
  for name in $members; do
    case $what:$name in
      script:FINAL.SCR) printf '; saved again\r\n' >> "$work/changed/$name" ;;
      pictures:*.BMP) python3 -c 'import sys; p = sys.argv[1]; b = bytearray(open(p, "rb").read()); b[-1] ^= 1; open(p, "wb").write(b)' "$work/changed/$name" ;;
    esac
  done
  (cd "$work/changed" && "$paq_tool" pack "$out" $members > /dev/null)
}
rebuild "$work/script.paq" script
rebuild "$work/pictures.paq" pictures

# The seconds from a save of demo.paq (the archive given) until the show goes on after the
# reload (the log line given).
reload_run() {
  local T=$1 archive=$2 done_text=$3 data="$work/data" log="$work/reload.log" pid begin end
  rm -rf "$data" "$log"
  mkdir "$data"
  cp "$show"/*.paq "$data/"
  ZYNOUT="$log" "$player" --data "$data" --headless --mode "$mode" $threads --watch --start "$T" \
    > "$work/out.txt" 2> "$work/err.txt" &
  pid=$!
  if ! wait_for_start "$log" 1; then
    kill "$pid" 2> /dev/null || true
    echo "bench_seek: the show did not start at $T" >&2
    exit 1
  fi
  begin=$(now)
  cp "$archive" "$data/demo.paq.new"
  mv "$data/demo.paq.new" "$data/demo.paq"
  if ! wait_for_start "$log" $([ "$done_text" = "the show starts at frame" ] && echo 2 || echo 1) "$done_text"; then
    kill "$pid" 2> /dev/null || true
    echo "bench_seek: no reload after the save at $T" >&2
    cat "$work/err.txt" >&2
    exit 1
  fi
  end=$(now)
  kill "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  elapsed "$begin" "$end"
}

printf "%-8s %10s %10s %10s %10s   (seconds to T's first frame, median of %d, mode %s)\n" T live capture reload \
  pictures "$rounds" "$mode"
for T in $times; do
  live=() capture=() reload=() pictures=()
  for r in $(seq "$rounds"); do
    live+=("$(timed_run --start "$T" --frames 1)")
    rm -rf "$work/cap"
    capture+=("$(timed_run --fps 30 --start "$T" --frames 1 --capture "$work/cap")")
    reload+=("$(reload_run "$T" "$work/script.paq" "the show starts at frame")")
    pictures+=("$(reload_run "$T" "$work/pictures.paq" "reloaded in place")")
  done
  label=$(awk -v t="$T" 'BEGIN { printf "%d:%02d", t / 60, t % 60 }')
  printf "%-8s %10s %10s %10s %10s\n" "$label" "$(echo "${live[*]}" | median)" "$(echo "${capture[*]}" | median)" \
    "$(echo "${reload[*]}" | median)" "$(echo "${pictures[*]}" | median)"
done
