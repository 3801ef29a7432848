#!/usr/bin/env bash
# The layer check on a small tree: it passes while every include points down, and fails naming
# exactly the planted upward include (also when written as a relative path).
set -uo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check_layers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/core" "$tree/scene" "$tree/render"
printf '#pragma once\n' >"$tree/core/log.h"
printf '#pragma once\n#include "core/log.h"\n' >"$tree/scene/scene.h"
printf '#include "render/fill.h"\n#include "scene/scene.h"\n#include "core/log.h"\n#include <vector>\n' >"$tree/render/fill.cpp"
printf '#pragma once\n#include "scene.h"\n' >"$tree/scene/meta.h"
printf '#pragma once\n' >"$tree/render/fill.h"

fail() { echo "check_layers_test: $*"; exit 1; }

out=$(bash "$check" "$tree") || fail "a tree whose includes all point down was refused: $out"

printf '#include "scene/scene.h"\n\n#include "render/fill.h"\n' >"$tree/scene/meta.cpp"
printf '#pragma once\n  #  include "../render/fill.h"\n' >"$tree/core/paq.h"
out=$(bash "$check" "$tree")
status=$?
echo "$out"
[[ $status == 1 ]] || fail "exit status $status for upward includes, expected 1"
grep -qF 'meta.cpp:3: #include "render/fill.h"' <<<"$out" || fail "the include of render/fill.h in scene/meta.cpp was not reported"
grep -qF 'core/paq.h:2:   #  include "../render/fill.h"' <<<"$out" || fail "the relative include in core/paq.h was not reported"
[[ $(grep -c 'may not include' <<<"$out") == 2 ]] || fail "includes that point down were reported"
echo "check_layers_test: upward includes are reported, downward ones pass"
