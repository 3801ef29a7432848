#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), configures and builds into
# build/ (incrementally when it exists). Shared by run.sh and test.sh; ZYN_EXTRA_PACKAGES names
# further packages. ffmpeg encodes video captures (and the tests of captures play them back with
# ffprobe). ZYN_WERROR=ON or OFF, when set, is passed to CMake on every run (CI sets ON: warnings
# fail the build); unset, build/ keeps its setting.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config libsdl2-dev libx11-dev libmpg123-dev libjpeg62-turbo-dev libpng-dev
          libmp3lame-dev libgtest-dev libbenchmark-dev xvfb xauth ffmpeg ${ZYN_EXTRA_PACKAGES:-})
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing. Install them, then run this again:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" || {
    apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"
  }
fi

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ZYN_WERROR:+"-DZYN_WERROR=$ZYN_WERROR"}
elif [ -n "${ZYN_WERROR:-}" ]; then
  cmake -S . -B build "-DZYN_WERROR=$ZYN_WERROR"
fi
cmake --build build -j "$(nproc)"
