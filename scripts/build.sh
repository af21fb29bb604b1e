#!/usr/bin/env bash
# Installs what is missing, then configures (once) and builds Tallivo in ./build
# (or in $TALLIVO_BUILD_DIR when set).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build_dir="${TALLIVO_BUILD_DIR:-build}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Several checkouts of this tree on one machine share compiled objects through ccache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
fi
cmake --build "$build_dir" "$@"
