#!/bin/sh
# Rebuilds the seed archives in fuzz/corpus/paq/ with the paq tool: usage
#   fuzz/corpus/make_paq_corpus.sh build/bin/paq
set -e
PAQ=$(realpath "${1:-build/bin/paq}")
OUT=$(cd "$(dirname "$0")" && pwd)/paq
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"
cd "$WORK"
printf 'scene 1 loadmeta city.met\nscene 2 playtune intro.mp3\nscene 1 loadmeta city.met\n' > final.scr
awk 'BEGIN { for (i = 0; i < 400; i++) printf "%c", (i < 200 ? 0 : i % 7) }' > runs.bin
awk 'BEGIN { srand(7); for (i = 0; i < 300; i++) printf "%c", int(rand() * 255) + 1 }' > noise.bin
printf 'abababababababababab' > abab.txt
awk 'BEGIN { for (i = 0; i < 660; i++) printf "z" }' > zeros.bin
awk 'BEGIN { for (i = 0; i < 30; i++) printf "frame %d camera %d light fades\n", i % 4, i % 3 }' > text.txt
printf 'x' > one.txt
: > empty.txt
"$PAQ" pack "$OUT/mixed.paq" final.scr runs.bin noise.bin empty.txt
"$PAQ" pack "$OUT/stored.paq" final.scr one.txt --store
"$PAQ" pack "$OUT/single.paq" abab.txt zeros.bin text.txt
"$PAQ" pack "$OUT/tiny.paq" one.txt
# The two decoder examples as packed members (offsets 60 and 98 after two 26-byte entries).
printf 'KPAQ\002\000\000\000ABC.BIN\000\000\000\000\000\000\001\074\000\000\000\046\000\000\000\011\000\000\000XY.BIN\000\000\000\000\000\000\000\001\142\000\000\000\025\000\000\000\006\000\000\000' > "$OUT/worked.paq"
printf '\007\000\000\000\007\000\000\000\001\000\002\000\002\000\003\000\003\000\004\000\000\000\141\000\000\000\142\000\000\000\143\000\000\000\000\300\030\066' >> "$OUT/worked.paq"
printf '\002\000\000\000\003\000\000\000\001\000\002\000\000\000\170\000\000\000\171\202\002' >> "$OUT/worked.paq"
