#!/bin/sh
# Rebuilds the seeds of fuzz_show in fuzz/corpus/show/ from the sample show: usage
#   fuzz/corpus/make_show_corpus.sh build/bin/paq build/show/demo.paq
# Each seed is four option bytes and a stored archive of scenes of the show with every member
# they need: the objects their NGS images name, the objects' companion files and pictures (with
# a picture's palette file), the scenes' visibility files, and the META file when one is named.
set -e
PAQ=$(realpath "${1:-build/bin/paq}")
SHOW=$(realpath "${2:-build/show/demo.paq}")
OUT=$(cd "$(dirname "$0")" && pwd)/show
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT" "$WORK/all"
"$PAQ" extract "$SHOW" -C "$WORK/all" > /dev/null
cd "$WORK/all"
for f in *; do
  lower=$(echo "$f" | tr A-Z a-z)
  [ "$f" = "$lower" ] || mv "$f" "$lower"
done

# The names of members present here that a file holds and that end in one of the extensions.
named() {
  for ext in lwo bmp jpg; do
    strings -n 5 "$1" | tr -c 'A-Za-z0-9._\n' '\n' | grep -i "\\.$ext\$" || true
  done | tr A-Z a-z | sort -u | while read -r found; do
    if [ -f "$found" ]; then echo "$found"; fi
  done
}

# The members of the same base name, and of them those that are not scenes.
sibling() { ls "${1%.*}".* 2> /dev/null || true; }
companions() { sibling "$1" | grep -vE '\.(ngs|lws|dat|met)$' || true; }

# seed NAME OPTIONS(4 octal escapes) SCENE... : each scene (or META file) with the members of
# its base name first, in the given order, then what they name.
seed() {
  name=$1
  options=$2
  shift 2
  members=""
  for scene in "$@"; do
    members="$members $(sibling "$scene")"
    [ -f "$scene" ] || continue
    for object in $(named "$scene"); do
      members="$members $(companions "$object")"
      for picture in $(named "$object"); do members="$members $(companions "$picture")"; done
    done
  done
  # Each member once, in first-seen order.
  list=$(for m in $members; do [ -f "$m" ] && echo "$m"; done | awk '!seen[$0]++')
  # shellcheck disable=SC2086
  "$PAQ" pack "$WORK/archive.paq" $list --store > /dev/null
  printf "$options" > "$OUT/$name"
  cat "$WORK/archive.paq" >> "$OUT/$name"
  rm -f "$WORK/archive.paq"
}

# 80 x 60, two frames, black clear; hall's mirror fed by space.
seed hall_space '\110\064\005\001' hall.ngs space.ngs
# club, tv and blobs from their META file: club lit through its projector by blobs (light 0),
# 64 x 48, four frames.
seed club_meta '\070\050\007\014' club.met club.dat tv.dat blobs.dat
# tv2 showing finale on its screen.
seed tv2_finale '\110\064\005\002' tv2.ngs finale.ngs
# the height-field landscape, three frames.
seed land '\110\064\006\000' land.ngs height_a.bmp height_c.jpg
# the intro from its META file (both scenes from one file).
seed intro '\070\050\005\010' intro.met tunnel.dat logo.dat
