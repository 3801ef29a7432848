#!/usr/bin/env bash
# The folders of src/ are layers, lowest first; a file may include headers of its own layer and
# of the layers below it, never of one above. Prints every include that points up (file, line,
# the include) and exits 1 when there is one or when a folder is missing from the order.
#   scripts/check_layers.sh [SRC_DIR]
set -euo pipefail

LAYERS=(core sound platform scene render demo player)

src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}
if [[ ! -d $src ]]; then
  echo "check_layers: no folder $src" >&2
  exit 2
fi
cd "$src"

declare -A rank
for i in "${!LAYERS[@]}"; do rank[${LAYERS[$i]}]=$i; done

status=0
for dir in */; do
  dir=${dir%/}
  if [[ -z ${rank[$dir]+set} ]]; then
    echo "check_layers: src/$dir is not in the order of layers (${LAYERS[*]})"
    status=1
  fi
done
for file in *; do
  if [[ -f $file ]]; then
    echo "check_layers: src/$file lies outside the layers"
    status=1
  fi
done

# Every quoted include: the layer it names is its first folder, after resolving a path
# relative to the including file's folder ("../render/x.h").
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"'
while IFS=: read -r file line text; do
  [[ $text =~ $pattern ]] || continue
  path=${BASH_REMATCH[1]}
  from=${file%%/*}
  if [[ $path == */* && -n ${rank[${path%%/*}]+set} && $path != ../* && $path != ./* ]]; then
    to=${path%%/*}
  elif [[ -e $(dirname "$file")/$path ]]; then
    resolved=$(realpath -m --relative-to=. "$(dirname "$file")/$path")
    to=${resolved%%/*}
  else
    continue
  fi
  [[ -n ${rank[$from]+set} && -n ${rank[$to]+set} ]] || continue
  if (( rank[$to] > rank[$from] )); then
    echo "src/$file:$line: $text  ($from may not include $to: $to is a higher layer)"
    status=1
  fi
done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . | sed 's|^\./||')

if (( status == 0 )); then
  echo "check_layers: every include points down (${LAYERS[*]})"
fi
exit $status
