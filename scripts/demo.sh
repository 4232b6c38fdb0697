#!/usr/bin/env bash
# The main job: build Zevrin, start the virtual device, use it with the
# command-line client, then show its live picture in the viewer (in a window
# on a desktop; under Xvfb with a screenshot on a machine without a display).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-$ROOT/build}
OUT=${OUT:-$ROOT/out}
VIEWER_SECONDS=${VIEWER_SECONDS:-8}

bash scripts/setup.sh
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target zevrin-device zevrin-cli zevrin
BIN=$BUILD/bin
mkdir -p "$OUT"

PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

# The device picks a free port and says which on its first line.
coproc DEVICE { exec "$BIN/zevrin-device" --listen 127.0.0.1:0 2>"$OUT/zevrin-device.log"; }
PIDS+=("$DEVICE_PID")
read -r -t 10 first <&"${DEVICE[0]}" || { echo "demo: the device did not start" >&2; exit 1; }
PORT=${first##*:}
DEVICE_ADDR=127.0.0.1:$PORT
echo "== $first"

echo "== zevrin-cli info"
"$BIN/zevrin-cli" --device "$DEVICE_ADDR" info
echo "== zevrin-cli get video"
"$BIN/zevrin-cli" --device "$DEVICE_ADDR" get video
echo "== zevrin-cli watch --seconds 8 (the first seconds show the start picture, then the live stream from its next key frame)"
"$BIN/zevrin-cli" --device "$DEVICE_ADDR" watch --seconds 8

echo "== the viewer"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 && [ -z "${CI:-}" ]; then
  echo "Press Start in the viewer; close its window to end the demo."
  "$BIN/zevrin" --device "$DEVICE_ADDR"
else
  for n in $(seq 91 120); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
  done
  Xvfb :$n -screen 0 1280x720x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  PIDS+=("$!")
  export DISPLAY=:$n
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  SDL_AUDIODRIVER=dummy "$BIN/zevrin" --device "$DEVICE_ADDR" &
  VIEWER=$!
  PIDS+=("$VIEWER")
  for _ in $(seq 1 50); do
    WID=$(xdotool search --name '^VELTRIX\(1\.5\)$' 2>/dev/null | head -n 1) && [ -n "$WID" ] && break
    sleep 0.2
  done
  [ -n "${WID:-}" ] || { echo "demo: the viewer did not open" >&2; exit 1; }
  xdotool key --window "$WID" Return   # Start is the default button
  sleep "$VIEWER_SECONDS"
  import -window root "$OUT/zevrin-viewer.png"
  echo "demo: screenshot of the viewer playing the device: $OUT/zevrin-viewer.png"
  kill "$VIEWER"   # SIGTERM closes the dialog as its close box does
  wait "$VIEWER" 2>/dev/null || true
fi
