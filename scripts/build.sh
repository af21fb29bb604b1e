#!/usr/bin/env bash
# Installs what is missing, then configures (once) and builds Tallivo in ./build
# (or in $TALLIVO_BUILD_DIR when set).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build_dir="${TALLIVO_BUILD_DIR:-build}"
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" "$@"
