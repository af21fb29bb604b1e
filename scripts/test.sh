#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite; then builds a second
# tree with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan) and runs the suite there
# too, so a read of freed memory or undefined arithmetic fails the run. Safe to repeat: each tree
# is configured once and rebuilt only where something changed.
#   ./scripts/test.sh [ctest arguments, given to both runs]
#   TALLIVO_SANITIZE=OFF ./scripts/test.sh     only the normal tree (a quicker local run)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${TALLIVO_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" "$@"

if [ "${TALLIVO_SANITIZE:-ON}" = "OFF" ]; then exit 0; fi
asan_dir="${TALLIVO_ASAN_BUILD_DIR:-build-asan}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$asan_dir/build.ninja" ]; then
  # Benchmarks measure the normal build; under the sanitizers they would only take time.
  # -O1 with line tables only: the usual sanitizer build, and half the compile time of -O2 -g.
  cmake -S . -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLIVO_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DTALLIVO_BUILD_BENCH=OFF "${launcher[@]}"
fi
# The test programs run while they build (test discovery), so the options apply from here on.
# Leaks: only those inside system libraries are suppressed (tests/sanitizers/lsan.supp).
# A reference into a stack frame that has returned (a lambda holding a QStringBuilder over its
# constructor's locals) is caught only with detect_stack_use_after_return.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0}"
cmake --build "$asan_dir"
# The packaging test builds and installs the release packages, which the sanitizer build is not.
ctest --test-dir "$asan_dir" --output-on-failure -j "$(nproc)" -LE packaging "$@"
