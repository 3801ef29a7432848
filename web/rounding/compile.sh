#!/usr/bin/env bash
# Compiler launcher of the web build (CMake's CXX_COMPILER_LAUNCHER): compiles one engine source
# to LLVM IR with the command CMake gives, has web/rounding/rewrite_ir.py route its
# floating-point operations through the emulated rounding mode (web/rounding/rounding.c), and
# compiles the rewritten IR to the object CMake asked for. The dependency file comes from the
# first step. Called as: compile.sh COMPILER ARGS... -o OBJECT -c SOURCE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
args=("$@")
out="" src=""
final=()  # the compiler and its options without the source, the output and the dependency file
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    -o) out=${args[i + 1]}; i=$((i + 1)) ;;
    -c) src=${args[i + 1]}; i=$((i + 1)) ;;
    -MT | -MF) i=$((i + 1)) ;;
    -MD) ;;
    *) final+=("${args[i]}") ;;
  esac
done
if [ -z "$out" ] || [ -z "$src" ]; then
  exec "$@"  # not a compile of one source (a link, a check): as it stands
fi
ir=${out%.o}
first=()
for ((i = 0; i < ${#args[@]}; i++)); do
  if [ "${args[i]}" = -o ]; then first+=(-o "$ir.bc"); i=$((i + 1)); else first+=("${args[i]}"); fi
done
# clang contracts a * b + c into llvm.fmuladd by default; WebAssembly has no fused form and
# computes it with two roundings anyway: kept apart here, each rounded in the mode.
"${first[@]}" -emit-llvm -ffp-contract=off
llvm-dis-14 "$ir.bc" -o "$ir.ll"
python3 "$here/rewrite_ir.py" "$ir.ll" "$ir.rounded.ll"
llvm-as-14 "$ir.rounded.ll" -o "$ir.rounded.bc"
# The helpers as inline definitions, linked in so that the optimiser can inline them.
cflags=()
for a in "${final[@]:1}"; do case $a in -std=*) ;; *) cflags+=("$a") ;; esac; done
"${final[0]}" -x c "${cflags[@]}" -DZYN_ROUNDING_INLINE -ffp-contract=off -Wno-static-in-inline \
  -Xclang -disable-llvm-passes -emit-llvm -c "$here/rounding.c" -o "$ir.helpers.bc"
llvm-link-14 "$ir.rounded.bc" "$ir.helpers.bc" -o "$ir.linked.bc"
"${final[@]}" -Wno-unused-command-line-argument -c "$ir.linked.bc" -o "$out"
rm -f "$ir.bc" "$ir.ll" "$ir.rounded.ll" "$ir.rounded.bc" "$ir.helpers.bc" "$ir.linked.bc"
