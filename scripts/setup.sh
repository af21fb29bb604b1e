#!/usr/bin/env bash
# Installs the Debian packages Tallivo needs to build, run and test, but only those that are
# missing, so running it again is cheap and changes nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qtkeychain-qt6-dev
  libsqlite3-dev libssl-dev nlohmann-json3-dev libhpdf-dev libpng-dev zlib1g-dev
  libharfbuzz-dev libfribidi-dev libfreetype-dev
  libcups2-dev cups-daemon cups-client cups-filters
  libgtest-dev libgmock-dev libbenchmark-dev
  poppler-utils python3 python3-fonttools
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core
  sqlite3
  imagemagick
  librsvg2-bin
  dpkg-dev lintian file
  minisign
  ccache
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
