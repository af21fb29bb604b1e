#!/usr/bin/env bash
# Builds and starts Tallivo. Without a display it starts a virtual one (Xvfb) and keeps the app
# running there until Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh --target tallivo
app="${TALLIVO_BUILD_DIR:-build}/tallivo"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$app" "$@"
fi
display=:99
for n in 99 98 97 96 95; do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
echo "No display found: starting a virtual display (Xvfb) on $display. Press Ctrl+C to stop."
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$app" "$@"
