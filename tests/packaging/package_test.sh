#!/usr/bin/env bash
# Builds the Debian package and the portable archive from this build tree, then checks them as
# apt and a user meet them: the package's fields and files, the unpacked program finding its
# font, lintian, and the archive started from the folder it was unpacked into.
# Usage: package_test.sh <build dir> <source dir> <version>
set -uo pipefail

build=$1 src=$2 version=$3
deb_name="tallivo_${version}_amd64.deb"
top="tallivo-${version}-linux-x86_64"
icon_sizes=(16 24 32 48 64 128 256 512)

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Whole-line match in a listing, so a prefix of a path never counts as the path.
has_line() { grep -qxF -- "$2" <<<"$1"; }

for tool in cpack dpkg-deb lintian file tar; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done
[ -x "$build/tallivo" ] || { echo "FAIL: $build/tallivo is not built"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" -G "DEB;TGZ" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the packages"
  exit 1
fi
deb="$work/out/$deb_name"
tgz="$work/out/$top.tar.gz"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $deb_name"; exit 1; }
[ -f "$tgz" ] || { ls "$work/out"; echo "FAIL: no $top.tar.gz"; exit 1; }

# --- The package as apt sees it. ---
[ "$(dpkg-deb -f "$deb" Package)" = tallivo ] || fail "package name is not tallivo"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "package architecture is not amd64"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "package has no maintainer"
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for pkg in libqt6core6 libqt6gui6 libqt6widgets6 libqt6keychain1 libsqlite3-0 libssl3 libhpdf-2.3.0 xdg-utils fonts-dejavu-core; do
  has_line "$depends" "$pkg" || fail "Depends lacks $pkg: $(dpkg-deb -f "$deb" Depends)"
done
dpkg-deb -f "$deb" Recommends | grep -q 'gnome-keyring' || fail "a Secret Service provider is not recommended"

# --- Its files, at the paths the program and the desktop look in. ---
contents=$(dpkg-deb -c "$deb")
listing=$(awk '{print $6}' <<<"$contents")
expected=(
  ./usr/bin/tallivo
  ./usr/bin/tallivo-cli
  ./usr/share/applications/tallivo.desktop
  ./usr/share/icons/hicolor/scalable/apps/tallivo.svg
  ./usr/share/doc/tallivo/copyright
  ./usr/share/doc/tallivo/changelog.gz
  ./usr/share/man/man1/tallivo.1.gz
  ./usr/share/man/man1/tallivo-cli.1.gz
)
for s in "${icon_sizes[@]}"; do expected+=("./usr/share/icons/hicolor/${s}x${s}/apps/tallivo.png"); done
text_fonts=()
for f in "$src"/resources/fonts/*.ttf; do
  case "$(basename "$f")" in
    DejaVu*) text_fonts+=("share/tallivo/resources/fonts/$(basename "$f")") ;;
    *) expected+=("./usr/share/tallivo/resources/fonts/$(basename "$f")") ;;
  esac
done
for p in "${expected[@]}"; do has_line "$listing" "$p" || fail "the package lacks $p"; done
# The text fonts come from fonts-dejavu-core, never as a copy of their own.
grep -q 'DejaVu' <<<"$listing" && fail "the package carries a copy of DejaVu: $(grep DejaVu <<<"$listing")"
for exe in tallivo tallivo-cli; do
  grep -q "^-rwxr-xr-x root/root .* \./usr/bin/$exe\$" <<<"$contents" || fail "usr/bin/$exe is not an executable owned by root"
done

# --- Unpacked into a scratch root, the program finds its font under share/tallivo. ---
root="$work/root"
dpkg-deb -x "$deb" "$root"
font_bytes=$(stat -c %s "$src/resources/fonts/micr-e13b.ttf")
out=$(cd / && TALLIVO_CONFIG_DIR="$work/config" "$root/usr/bin/tallivo" --print-paths 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "--print-paths of the unpacked package exited with $rc: $out"
has_line "$out" "resources: $root/usr/share/tallivo" || fail "the unpacked package looks for resources elsewhere: $out"
has_line "$out" "micr font: $font_bytes bytes" || fail "the unpacked package does not find its MICR font: $out"

# The command-line companion runs from the package tree: its help, and a command that opens a
# database without any keychain.
check_cli() {  # <tallivo-cli> <where>
  local out rc
  out=$(cd / && env -u DBUS_SESSION_BUS_ADDRESS TALLIVO_CONFIG_DIR="$work/cli-config" "$1" --help 2>&1)
  rc=$?
  [ $rc -eq 0 ] || fail "tallivo-cli --help of the $2 exited with $rc: $out"
  grep -q '^Usage: tallivo-cli COMMAND' <<<"$out" || fail "tallivo-cli --help of the $2 shows no usage: $out"
  for c in backup verify-backup print-queue statements; do
    grep -q "^  $c" <<<"$out" || fail "tallivo-cli --help of the $2 lists no $c command: $out"
  done
  # A folder without Tallivo's data is refused, never filled with an empty database.
  mkdir -p "$work/cli-config"
  out=$(cd / && env -u DBUS_SESSION_BUS_ADDRESS TALLIVO_CONFIG_DIR="$work/cli-config" "$1" accounts --json 2>&1)
  rc=$?
  [ $rc -eq 7 ] && grep -q '^No Tallivo data in ' <<<"$out" || fail "tallivo-cli accounts of the $2 on an empty folder exited with $rc: $out"
  [ ! -e "$work/cli-config/tallivo.db" ] || fail "tallivo-cli accounts of the $2 created a database in an empty folder"
  # On a database file it brings the schema up to date and lists no accounts.
  sqlite3 "$work/cli-config/tallivo.db" 'PRAGMA journal_mode=WAL;' >/dev/null
  out=$(cd / && env -u DBUS_SESSION_BUS_ADDRESS TALLIVO_CONFIG_DIR="$work/cli-config" "$1" accounts --json 2>&1)
  rc=$?
  [ $rc -eq 0 ] && [ "$out" = "[]" ] || fail "tallivo-cli accounts of the $2 exited with $rc: $out"
  rm -rf "$work/cli-config"
}
check_cli "$root/usr/bin/tallivo-cli" "unpacked package"

for s in "${icon_sizes[@]}"; do
  png="$root/usr/share/icons/hicolor/${s}x${s}/apps/tallivo.png"
  file -b "$png" | grep -q "^PNG image data, $s x $s," || fail "the ${s}px icon is not a ${s}x${s} PNG: $(file -b "$png")"
done

desktop="$root/usr/share/applications/tallivo.desktop"
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "$root/usr/bin/$exec_cmd" ] || fail "the desktop entry starts '$exec_cmd', which the package does not put in usr/bin"
[ -f "$root/usr/share/icons/hicolor/48x48/apps/$icon_name.png" ] || fail "the desktop entry names icon '$icon_name', which the package does not hold"

# --- lintian: no errors. What it still says is printed for the record. ---
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
rc=$?
grep -E '^[EWI]: ' "$work/lintian.log" || true
[ $rc -eq 0 ] || fail "lintian exited with $rc: $(cat "$work/lintian.log")"
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"

# --- The portable archive: one top folder holding the same tree as the package's usr/. ---
tops=$(tar tzf "$tgz" | cut -d/ -f1 | sort -u)
[ "$tops" = "$top" ] || fail "the archive's top level is not the one folder $top: $tops"
archive_files=$(tar tzf "$tgz" | grep -v '/$' | sed "s|^$top/||" | sort)
# The archive runs where no fonts-dejavu-core is installed: it carries the text fonts as well.
deb_files=$( (awk '$1 !~ /^d/ {print $6}' <<<"$contents" | sed 's|^\./usr/||'
              printf '%s\n' "${text_fonts[@]}" share/tallivo/resources/fonts/DejaVuSans-LICENSE.txt) | sort)
[ "$archive_files" = "$deb_files" ] || fail "the archive holds other files than the package and the text fonts: $(diff <(echo "$deb_files") <(echo "$archive_files"))"

# Unpacked under a path with a space, started from elsewhere: it runs from wherever it lands.
unpacked="$work/un packed"
mkdir -p "$unpacked"
tar xzf "$tgz" -C "$unpacked"
app="$unpacked/$top/bin/tallivo"
out=$(cd / && TALLIVO_CONFIG_DIR="$work/config" "$app" --print-paths 2>&1)
has_line "$out" "resources: $unpacked/$top/share/tallivo" || fail "the unpacked archive looks for resources elsewhere: $out"
has_line "$out" "micr font: $font_bytes bytes" || fail "the unpacked archive does not find its MICR font: $out"
check_cli "$unpacked/$top/bin/tallivo-cli" "unpacked archive"
# No session bus: the app must start without reaching anyone's real keychain.
out=$(cd / && env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=offscreen TALLIVO_CONFIG_DIR="$work/config" \
  timeout 60 "$app" --exit-when-shown 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "the unpacked archive exited with $rc: $out"
grep -q '^tallivo: shown$' <<<"$out" || fail "the unpacked archive never showed its window: $out"

if [ $failures -gt 0 ]; then
  echo "$failures packaging check(s) failed"
  exit 1
fi
echo "packages: $deb_name and $top.tar.gz pass"
