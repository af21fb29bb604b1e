#!/usr/bin/env bash
# Optional: builds and runs the libFuzzer targets of the backup reader. Not part of the normal
# build; it needs clang and Debian's libclang-rt-14-dev (installed here when missing).
#   scripts/fuzz.sh [seconds per target, default 90]
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET="${1:-90}"
PACKAGES=(clang libclang-rt-14-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD=build-fuzz
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLIVO_FUZZ=ON \
  -DTALLIVO_BUILD_TESTS=OFF -DTALLIVO_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD" --target fuzz_backup_file fuzz_backup_payload

for target in backup_file backup_payload; do
  # New inputs go to a scratch corpus so the committed seeds stay small.
  work="$BUILD/corpus/$target"
  mkdir -p "$work"
  "$BUILD/fuzz/fuzz_$target" -max_total_time="$SECONDS_PER_TARGET" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$BUILD/crash-$target-" -print_final_stats=1 \
    "$work" "fuzz/corpus/$target"
done
