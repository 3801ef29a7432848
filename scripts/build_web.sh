#!/usr/bin/env bash
# Builds the web player into build-web/site/: index.html, the player's .js and .wasm (with
# WebAssembly SIMD; a second pair with threads for cross-origin isolated pages) and the sample
# show's demo.paq and sound.paq, a folder any static web server can serve.
#
# Everything comes from Debian's and npm's registries: Debian's emscripten, chromium and node
# modules (apt), puppeteer-core (npm, for the browser test), and the libraries the engine links
# (mpg123, libjpeg-turbo, zlib, libpng) built for WebAssembly from Debian's own source packages
# at the versions installed natively. Nothing is fetched at build time beyond that: no emsdk and
# no emscripten ports. The libraries are cached in build-web/libs/ and rebuilt only when missing.
#
#   scripts/build_web.sh [--libs-only] [--scalar]
# --scalar also builds the player without WebAssembly SIMD (player-scalar.js; the test runs it).
# It runs scripts/build.sh first (the packages, with the web's, and the native build, which
# makes the sample show's archives).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-web
jobs=$(nproc)
libs_only=0
scalar=0
for arg in "$@"; do
  case $arg in
    --libs-only) libs_only=1 ;;
    --scalar) scalar=1 ;;
    *) echo "build_web.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

# --- packages and the native build (it makes the sample show's archives) ------------------------
# npm (for the test's puppeteer-core) comes with some node packages; Debian's otherwise.
web_packages="emscripten llvm-14 chromium node-acorn dpkg-dev python3"
command -v npm >/dev/null || web_packages+=" npm"
ZYN_EXTRA_PACKAGES="$web_packages ${ZYN_EXTRA_PACKAGES:-}" scripts/build.sh

# Debian's emscripten needs its node modules on NODE_PATH (acorn, for every optimised link), and
# node 20 must run without its experimental fetch (emscripten's own scripts check for it).
NODE_PATH=$(dirname "$(dpkg -L node-acorn | grep -m1 '/acorn$')")
export NODE_PATH
node_bin=$(command -v node)
export EM_NODE_JS=$node_bin
export NODE_OPTIONS="--no-experimental-fetch"
# emscripten keeps its system-library cache beside the compiler (root) or in the user's home.
if [ ! -w /usr/share/emscripten/cache ]; then
  export EM_CACHE=$out/em-cache
fi
mkdir -p "$out"

# --- libraries from Debian's source packages ---------------------------------------------------
libs=$out/libs
prefix=$libs/prefix
src_dir=$libs/src
emulator="$node_bin;--no-experimental-fetch"

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")

# Adds deb-src lines for the mirror the machine already uses (the same URIs and suites).
ensure_deb_src() {
  if [ -n "$(apt-cache showsrc zlib 2>/dev/null | grep '^Package: zlib')" ]; then return; fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "build_web.sh: apt has no source lines; add deb-src for your mirror and run apt-get update" >&2
    exit 1
  fi
  local list=/etc/apt/sources.list.d/zyn-web-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$list"
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/zyn-web-src.list
  fi
  apt-get update >&2
}

# Where the mirror lacks a file apt-get source insists on (an upstream signature, .asc): the
# package's files from the same addresses apt names, each checked against apt's SHA256, and the
# Debian patches applied in their series order, as dpkg-source would.
unpack_by_hand() {  # dir name version
  local dir=$1 url file size sum
  rm -rf "$dir" && mkdir -p "$dir/src"
  apt-get source --print-uris "$2=$3" 2>/dev/null | grep "^'" | while read -r url file size sum; do
    url=${url//\'/}
    [[ $file == *.asc ]] && continue
    python3 -c 'import sys, urllib.request; urllib.request.urlretrieve(sys.argv[1], sys.argv[2])' "$url" "$dir/$file"
    echo "${sum#SHA256:}  $dir/$file" | sha256sum -c --quiet - || exit 1
  done || exit 1
  tar -xf "$dir"/*.orig.tar.* -C "$dir/src" --strip-components=1 --exclude='*.asc'
  tar -xf "$dir"/*.debian.tar.* -C "$dir/src"
  if [ -f "$dir/src/debian/patches/series" ]; then
    grep -v '^[[:space:]]*\(#\|$\)' "$dir/src/debian/patches/series" | while read -r patch _; do
      patch -d "$dir/src" -p1 --quiet <"$dir/src/debian/patches/$patch" || exit 1
    done || exit 1
  fi
}

# Unpacks the source package of a native -dev package at the version installed natively.
fetch_source() {
  local dev=$1 name version dir
  name=$(dpkg-query -W -f='${source:Package}' "$dev")
  dir=$src_dir/$name
  if [ ! -f "$dir/.unpacked" ]; then
    ensure_deb_src
    # The version of the release's main archive (security updates replace theirs over time).
    version=$(apt-cache madison "$name" | awk -F' [|] ' -v suite=" $codename/main Sources" \
      'index($3, suite) && $3 !~ /security/ { gsub(/ /, "", $2); print $2; exit }')
    [ -n "$version" ] || version=$(dpkg-query -W -f='${source:Version}' "$dev")
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get source --download-only "$name=$version" >&2 && dpkg-source -x ./*.dsc src >&2) ||
      unpack_by_hand "$dir" "$name" "$version"
    touch "$dir/.unpacked"
  fi
  echo "$dir/src"
}

# Compiles sources into the static library out (each source a path; flags before "--").
compile_lib() {  # log out flags... -- sources...
  local log=$1 out=$2 flags=() objects=() f o
  shift 2
  while [ "$1" != -- ]; do flags+=("$1"); shift; done
  shift
  local dir=$libs/build-$(basename "$out" .a)
  rm -rf "$dir" && mkdir -p "$dir" "$prefix/lib" "$prefix/include"
  for f in "$@"; do
    o=$dir/$(basename "${f%.c}").o
    objects+=("$o")
    echo "emcc ${flags[*]} -c $f -o $o"
    emcc "${flags[@]}" -c "$f" -o "$o" &
    # At most $jobs compilers at once.
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  done >"$log" 2>&1
  wait
  for o in "${objects[@]}"; do [ -f "$o" ] || { echo "build_web.sh: cannot compile $o (see $log)" >&2; exit 1; }; done
  rm -f "$out"
  emar rcs "$out" "${objects[@]}"
}

# The libraries are compiled file by file with the configuration their own build systems make
# for emscripten (kept in web/libs/: made once by their CMake builds, whose checks run every
# test program through node and take minutes), with the same flags those builds use.
build_libs() {
  mkdir -p "$prefix/lib" "$prefix/include" "$src_dir"
  local src f
  if [ ! -f "$prefix/lib/libz.a" ]; then
    echo "web: building zlib"
    src=$(fetch_source zlib1g-dev)
    [ -f "$src/zconf.h" ] || cp "$src/zconf.h.in" "$src/zconf.h"
    compile_lib "$libs/zlib.log" "$prefix/lib/libz.a" -O2 -DHAVE_UNISTD_H -DHAVE_STDARG_H -- \
      "$src"/{adler32,compress,crc32,deflate,gzclose,gzlib,gzread,gzwrite,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c
    cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  fi
  if [ ! -f "$prefix/lib/libpng16.a" ]; then
    echo "web: building libpng"
    src=$(fetch_source libpng-dev)
    # The default configuration, as its CMake build makes it (with the zlib it is built with).
    sed 's/^#define PNG_ZLIB_VERNUM 0 .*/#define PNG_ZLIB_VERNUM 0x12d0/' "$src/scripts/pnglibconf.h.prebuilt" >"$prefix/include/pnglibconf.h"
    compile_lib "$libs/png.log" "$prefix/lib/libpng16.a" -O2 -O3 -DNDEBUG -I"$prefix/include" -I"$src" -- \
      "$src"/{png,pngerror,pngget,pngmem,pngpread,pngread,pngrio,pngrtran,pngrutil,pngset,pngtrans,pngwio,pngwrite,pngwtran,pngwutil}.c
    cp "$src/png.h" "$src/pngconf.h" "$prefix/include/"
  fi
  if [ ! -f "$prefix/lib/libjpeg.a" ]; then
    echo "web: building libjpeg-turbo"
    src=$(fetch_source libjpeg62-turbo-dev)
    local jpeg=()
    for f in jaricom jcapimin jcapistd jcarith jccoefct jccolor jcdctmgr jchuff jcicc jcinit jcmainct jcmarker jcmaster \
             jcomapi jcparam jcphuff jcprepct jcsample jctrans jdapimin jdapistd jdarith jdatadst jdatasrc jdcoefct \
             jdcolor jddctmgr jdhuff jdicc jdinput jdmainct jdmarker jdmaster jdmerge jdphuff jdpostct jdsample jdtrans \
             jerror jfdctflt jfdctfst jfdctint jidctflt jidctfst jidctint jidctred jmemmgr jmemnobs jquant1 jquant2 \
             jsimd_none jutils; do jpeg+=("$src/$f.c"); done
    compile_lib "$libs/jpeg.log" "$prefix/lib/libjpeg.a" -O2 -O3 -DNDEBUG -I"$root/web/libs" -I"$src" -- "${jpeg[@]}"
    cp "$root/web/libs/jconfig.h" "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$prefix/include/"
  fi
  if [ ! -f "$prefix/lib/libmpg123.a" ]; then
    echo "web: building mpg123"
    src=$(fetch_source libmpg123-dev)/src
    local lib=$src/libmpg123 config=$libs/mpg123-config
    rm -rf "$config" && mkdir -p "$config"
    cp "$root/web/libs/mpg123-config.h" "$config/config.h"
    # The public header from its template, filled as the library's own build fills it (the
    # version numbers from the package's configure.ac).
    local version api
    version=$(sed -n 's/^#define PACKAGE_VERSION "\(.*\)"/\1/p' "$config/config.h")
    api=$(sed -n 's/^API_VERSION=\([0-9]*\)$/\1/p' "$src/../configure.ac")
    sed -e "s/@PACKAGE_VERSION@/$version/" -e "s/@API_VERSION@/$api/" -e 's/@INCLUDE_STDLIB_H@/#include <stdlib.h>/' \
      -e 's|@INCLUDE_SYS_TYPE_H@|#include <sys/types.h>|' -e 's/@BUILD_NO_LARGENAME@/0/' "$lib/mpg123.h.in" >"$config/mpg123.h"
    compile_lib "$libs/mpg123.log" "$prefix/lib/libmpg123.a" -O2 -O3 -DNDEBUG -DNOXFERMEM -DOPT_GENERIC -DREAL_IS_FLOAT \
      -I"$src" -I"$config" -I"$src/compat" -I"$lib" -- \
      "$src"/compat/{compat,compat_str}.c \
      "$lib"/{parse,frame,format,dct64,equalizer,id3,optimize,readers,tabinit,libmpg123,index,icy,icy2utf8,layer1,layer2,layer3,lfs_alias,ntom,synth_8bit,synth,synth_s32,synth_real,stringbuf,feature}.c
    cp "$config/mpg123.h" "$lib/fmt123.h" "$prefix/include/"
  fi
}

build_libs
[ "$libs_only" = 1 ] && exit 0

# --- the player --------------------------------------------------------------------------------
# One build per kind: SIMD on one thread (player.js), SIMD with drawing threads for
# cross-origin isolated pages (player-mt.js), and with --scalar one without SIMD. Each compiles
# the engine through web/rounding/compile.sh (the renderer's rounding mode, emulated; llvm-14's
# tools rewrite the IR).
build_player() {  # folder output simd threads
  local dir=$out/$1
  if [ ! -f "$dir/build.ninja" ]; then
    emcmake cmake -S web -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZYN_WEB_LIBS="$prefix" \
      -DZYN_WEB_OUTPUT="$2" -DZYN_WEB_SIMD="$3" -DZYN_WEB_THREADS="$4" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" >"$out/$1.log" 2>&1 || { cat "$out/$1.log" >&2; exit 1; }
  fi
  echo "web: building $2 ($1)"
  cmake --build "$dir" -j "$jobs"
}
build_player player player ON OFF
build_player player-mt player-mt ON ON
[ "$scalar" = 1 ] && build_player player-scalar player-scalar OFF OFF

# --- the site --------------------------------------------------------------------------------
if [ ! -f build/show/demo.paq ] || [ ! -f build/show/sound.paq ]; then
  echo "build_web.sh: build/show/ has no archives; run scripts/build.sh first" >&2
  exit 1
fi
site=$out/site
mkdir -p "$site"
cp web/index.html web/zyn_page.js web/zyn_audio.js "$site/"
for f in player.js player.wasm; do cp "$out/player/$f" "$site/$f"; done
for f in "$out"/player-mt/player-mt.* "$out"/player-scalar/player-scalar.*; do
  case $f in *.js|*.wasm) cp "$f" "$site/" ;; esac
done
cp build/show/demo.paq build/show/sound.paq "$site/"
echo "web: the site is in $site"
