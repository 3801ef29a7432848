#!/usr/bin/env bash
# Our fillers against Mesa's llvmpipe on the fixed triangle workload (bench/workload.h):
# bench-workload and bench-peer run in turn, ours then the peer, for several rounds, both with the
# same thread count, and the median frame times are set side by side.
#
# scripts/bench_peer.sh [--threads N] [--rounds R] [--res WxH[,WxH]] [--sets LIST] [--variants LIST]
#                       [--min-time S] [--peer-one-thread calling|worker] [--out DIR]
#   --threads N   drawing threads on both sides (default: the core count): ours --threads N, the
#                 peer LP_NUM_THREADS=N. N = 1 is one thread in all: ours draws on the calling
#                 thread, and the peer gets LP_NUM_THREADS=0, with which llvmpipe draws on the
#                 calling thread too (LP_NUM_THREADS=1 would add one rasterizer thread beside the
#                 caller's vertex and binning work; --peer-one-thread worker asks for that).
#   --rounds R    rounds of ours-then-peer (default 3); a workload's figure is the median of its
#                 per-round medians.
#   --out DIR     where the raw CSVs go (default: BUILD_DIR/bench-peer/tN).
# BUILD_DIR (default build) is the build folder; libosmesa6-dev is installed with apt-get when
# missing, and bench-workload and bench-peer are (re)built there.
set -euo pipefail
cd "$(dirname "$0")/.."

threads=$(nproc)
rounds=3
res=640x480,1920x1080
sets=big,small
variants=tex_b2f,tex_f2b,gou_b2f,gou_f2b
min_time=1
one_thread=calling
out=
build=${BUILD_DIR:-build}

usage() {
  sed -n '6,18p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --threads) threads=$2 ;;
    --rounds) rounds=$2 ;;
    --res) res=$2 ;;
    --sets) sets=$2 ;;
    --variants) variants=$2 ;;
    --min-time) min_time=$2 ;;
    --peer-one-thread) one_thread=$2 ;;
    --out) out=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[[ $threads =~ ^[1-9][0-9]*$ ]] || { echo "bench_peer.sh: --threads wants a positive count, not '$threads'" >&2; exit 2; }
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "bench_peer.sh: --rounds wants a positive count, not '$rounds'" >&2; exit 2; }
[ "$one_thread" = calling ] || [ "$one_thread" = worker ] || usage

peer_threads=$threads
if [ "$threads" = 1 ] && [ "$one_thread" = calling ]; then peer_threads=0; fi
out=${out:-$build/bench-peer/t$threads}

if ! pkg-config --exists osmesa; then
  echo "bench_peer.sh: installing libosmesa6-dev" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y libosmesa6-dev >&2 || { apt-get update >&2 && apt-get install -y libosmesa6-dev >&2; } || {
    echo "bench_peer.sh: could not install libosmesa6-dev" >&2
    exit 1
  }
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Configured again every time, so that a build folder made before OSMesa was installed finds it.
cmake -S . -B "$build" -G Ninja -DZYN_BENCH=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench-workload bench-peer >&2 || {
  echo "bench_peer.sh: building bench-workload and bench-peer failed (is OSMesa found? see $build/CMakeCache.txt)" >&2
  exit 1
}

mkdir -p "$out"
args=(--res "$res" --sets "$sets" --variants "$variants" --min-time "$min_time")
echo "bench_peer.sh: $rounds rounds, ours --threads $threads, peer LP_NUM_THREADS=$peer_threads; load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for ((r = 1; r <= rounds; r++)); do
  echo "bench_peer.sh: round $r: ours" >&2
  "$build/bin/bench-workload" "${args[@]}" --threads "$threads" --tag "round$r" >"$out/ours_$r.csv" 2>"$out/ours_$r.err"
  echo "bench_peer.sh: round $r: peer" >&2
  "$build/bin/bench-peer" "${args[@]}" --threads "$peer_threads" --tag "round$r" >"$out/peer_$r.csv" 2>"$out/peer_$r.err"
done
head -n 1 "$out/peer_1.err" >&2
echo "bench_peer.sh: load after the runs: $(cut -d' ' -f1-3 /proc/loadavg); raw CSVs in $out" >&2

# Per workload (res, set, variant): the median over the rounds of each side's median frame ms.
awk -F, -v threads="$threads" -v peer_threads="$peer_threads" '
  function med(list, a, n, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  FNR == 1 {
    for (i = 1; i <= NF; i++) col[$i] = i
    side = FILENAME ~ /\/peer_[0-9]+\.csv$/ ? "peer" : "ours"
    next
  }
  {
    key = $col["res"] "," $col["set"] "," $col["variant"]
    if (!(key in seen)) { seen[key] = 1; order[++nkeys] = key }
    ms[side, key] = ms[side, key] " " $col["ms_med"]
    frags[side, key] = $col["frags"]
  }
  END {
    printf "%-10s %-6s %-8s %10s %10s %10s   (ours --threads %d, peer LP_NUM_THREADS=%d)\n", "res", "set", "variant", "ours_ms", "peer_ms", "peer/ours", threads, peer_threads
    for (k = 1; k <= nkeys; k++) {
      key = order[k]
      if (!((("ours", key) in ms) && (("peer", key) in ms))) { printf "%s: missing on one side\n", key; bad = 1; continue }
      o = med(ms["ours", key]); p = med(ms["peer", key])
      split(key, f, ",")
      printf "%-10s %-6s %-8s %10.3f %10.3f %10.2f\n", f[1], f[2], f[3], o, p, p / o
    }
    exit bad
  }' "$out"/ours_*.csv "$out"/peer_*.csv
