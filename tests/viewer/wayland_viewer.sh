#!/usr/bin/env bash
# The viewer in a Wayland session, as on a GNOME or KDE desktop: a real
# compositor (weston, with XWayland), QT_QPA_PLATFORM unset and Qt's wayland
# platform plugin installed. Pictures are read back from the compositor's own
# screenshots. Weston runs nested in an Xvfb of the test's own, whose input
# it takes as its seat's: keys typed there reach the focused window the way a
# user's do.
#   wayland_viewer.sh ZEVRIN ZEVRIN_DEVICE QTPATHS OUTPUT_DIR
# Exit 0 passed, 1 failed, 77 skipped (no weston, XWayland or Qt's plugin).
set -uo pipefail
ZEVRIN=$1
DEVICE=$2
QTPATHS=$3
OUT=$4

for tool in weston weston-screenshooter Xwayland Xvfb xdotool convert compare; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -e "$("$QTPATHS" --plugin-dir)/platforms/libqwayland-generic.so" ] || { echo "SKIP: Qt's wayland platform (qt6-wayland) is not installed"; exit 77; }

mkdir -p "$OUT"
rm -f "$OUT"/*.png "$OUT"/*.log
export HOME=$OUT/home XDG_CONFIG_HOME=$OUT/home/.config
rm -rf "$HOME"; mkdir -p "$HOME"
RUNTIME=$(mktemp -d)  # XDG_RUNTIME_DIR must be private (0700)
export XDG_RUNTIME_DIR=$RUNTIME
SOCKET=zevrin-test-$$
DEVICE_LOG=$OUT/device.log
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$RUNTIME"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  local f
  for f in "$OUT"/*.log; do echo "--- $f"; tail -15 "$f"; done
  exit 1
}
step() { echo "--- $*"; }
# shellcheck source=pixel_checks.sh
source "$(dirname "$0")/pixel_checks.sh"

# shot NAME: the compositor's screenshot, as $OUT/NAME.png.
shot() {
  local dir
  dir=$(mktemp -d)
  (cd "$dir" && WAYLAND_DISPLAY=$SOCKET weston-screenshooter >/dev/null 2>&1)
  mv "$dir"/wayland-screenshot-*.png "$OUT/$1.png" 2>/dev/null
  rm -rf "$dir"
  [ -f "$OUT/$1.png" ]
}
shot_shows_bars() { shot "$1" && find_bars "$OUT/$1.png" >/dev/null; }
# differs A B "X Y W H": the two screenshots differ inside the box.
differs() {
  local x y w h metric
  read -r x y w h <<<"$3"
  metric=$(compare -metric AE -crop "${w}x${h}+$x+$y" "$OUT/$1.png" "$OUT/$2.png" null: 2>&1 | awk '{print int($1)}')
  [ "${metric:-0}" -gt 0 ]
}
log_has() { grep -q "$2" "$1"; }
plays_seen() { [ "$(grep -c 'PLAY from' "$DEVICE_LOG")" -ge "$1" ]; }

# zevrin_in_session LOG ARGS...: the viewer as a Wayland session starts a
# program, in the background; its pid in VIEWER_PID. DISPLAY (XWayland) is
# passed only when XW is set.
zevrin_in_session() {
  local log=$1
  shift
  env -u QT_QPA_PLATFORM -u DISPLAY ${XW:+DISPLAY=$XW} WAYLAND_DISPLAY="$SOCKET" XDG_SESSION_TYPE=wayland \
    SDL_AUDIODRIVER=dummy "$ZEVRIN" "$@" >"$log" 2>&1 &
  VIEWER_PID=$!
  PIDS+=("$VIEWER_PID")
}
# stop_viewer: SIGTERM closes the viewer as its window's close box does.
stop_viewer() {
  local status=0
  kill "$VIEWER_PID" 2>/dev/null
  wait "$VIEWER_PID" 2>/dev/null || status=$?
  [ "$status" = 0 ] || fail "the viewer ended with status $status on SIGTERM"
}

step "Xvfb and weston with XWayland"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$OUT/xvfb.display" 2>"$OUT/xvfb.log" &
PIDS+=($!)
xvfb_ready() { [ -s "$OUT/xvfb.display" ]; }
wait_for 20 xvfb_ready || fail "Xvfb did not start"
HOST=:$(cat "$OUT/xvfb.display")
DISPLAY=$HOST weston --backend=x11-backend.so --use-pixman --xwayland --socket="$SOCKET" \
  --width=1280 --height=800 --idle-time=0 --debug --log="$OUT/weston.log" >/dev/null 2>&1 &
PIDS+=($!)
xwayland_display() { sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$OUT/weston.log" 2>/dev/null | tail -1; }
xwayland_ready() { [ -n "$(xwayland_display)" ]; }
wait_for 20 xwayland_ready
XW=$(xwayland_display)
[ -n "$XW" ] || fail "weston offers no XWayland display"
[ -S "$RUNTIME/$SOCKET" ] || fail "weston's socket is missing"
# Keys typed on the host screen go to weston's window, under the pointer.
DISPLAY=$HOST xdotool mousemove 640 790

step "device"
coproc DEV { exec "$DEVICE" --listen 127.0.0.1:0 --video 1280x720 2>"$DEVICE_LOG"; }
PIDS+=("$DEV_PID")
read -r -t 20 line <&"${DEV[0]}" || fail "no line from zevrin-device"
PORT=${line##*:}

step "the dialog on XWayland (QT_QPA_PLATFORM unset)"
zevrin_in_session "$OUT/dialog.log" --device "127.0.0.1:$PORT"
WIN=$(DISPLAY=$XW xdotool search --sync --onlyvisible --pid "$VIEWER_PID" --name '^VELTRIX\(1\.5\)$' 2>/dev/null | head -1)
[ -n "$WIN" ] || fail "no viewer window on XWayland ($XW): Qt did not run on it"
wait_for 10 shot 01-dialog-idle || fail "no screenshot from weston"
! find_bars "$OUT/01-dialog-idle.png" >/dev/null || fail "the idle view shows a picture"
# Start is the default button; weston gives the new window the keyboard.
is_active() { [ "$(DISPLAY=$XW xdotool getactivewindow 2>/dev/null)" = "$WIN" ]; }
wait_for 10 is_active || fail "weston did not activate the viewer's window"
DISPLAY=$HOST xdotool key Return
wait_for 10 plays_seen 1 || fail "Return did not start the stream"
wait_for 15 shot_shows_bars 02-dialog-playing-a || fail "the dialog's view does not show the device's picture"
BOX=$(find_bars "$OUT/02-dialog-playing-a.png")
read -r BX BY BW BH <<<"$BOX"
sleep 0.5
shot 02-dialog-playing-b || fail "no screenshot from weston"
# Below the bars: the moving counter and square.
differs 02-dialog-playing-a 02-dialog-playing-b "$BX $((BY + BH)) $BW $BH" || fail "the picture does not move"
! log_has "$OUT/dialog.log" "cannot be shown" || fail "the viewer reported a missing picture while showing it"
echo "picture at $BOX"
stop_viewer

step "the wall on XWayland"
zevrin_in_session "$OUT/wall.log" --wall "127.0.0.1:$PORT"
wait_for 20 shot_shows_bars 03-wall || fail "the wall's tile does not show the device's picture"
stop_viewer

step "no X11 display: Qt on Wayland, and the viewer says why there is no picture"
XW="" zevrin_in_session "$OUT/wayland-only.log" --wall "127.0.0.1:$PORT"
wait_for 10 log_has "$OUT/wayland-only.log" "no X11 display" || fail "no warning about the missing X11 display"
wait_for 20 log_has "$OUT/wayland-only.log" "The picture cannot be shown" || fail "the missing picture was not reported"
log_has "$OUT/wayland-only.log" '"wayland"' || fail "the report does not name Qt's platform"
shot 04-wayland-only || fail "no screenshot from weston"
! find_bars "$OUT/04-wayland-only.png" >/dev/null || fail "a picture shows without an X11 display?"
kill -0 "$VIEWER_PID" 2>/dev/null || fail "the viewer ended"
stop_viewer

echo "PASS"
