#!/usr/bin/env bash
# End to end: the real zevrin against the virtual device zevrin-device, on
# the X server in DISPLAY, driven by synthetic input (xdotool) and checked by
# the pixels of screenshots (ImageMagick import).
#   e2e_viewer.sh ZEVRIN ZEVRIN_DEVICE OUTPUT_DIR
# Exit 0 passed, 1 failed, 77 skipped (no display).
set -uo pipefail
ZEVRIN=$1
DEVICE=$2
OUT=$3
if [ -z "${DISPLAY:-}" ]; then echo "SKIP: no DISPLAY"; exit 77; fi
export QT_QPA_PLATFORM=xcb
mkdir -p "$OUT"
# The viewer remembers settings: keep them in a folder of the test's own,
# never the user's.
export HOME=$OUT/home XDG_CONFIG_HOME=$OUT/home/.config
rm -rf "$HOME"; mkdir -p "$HOME"
rm -f "$OUT"/*.png "$OUT"/*.xwd
DEVICE_LOG=$OUT/device.log
DEVICE_PID=""
VIEWER_PID=""
cleanup() {
  [ -n "$VIEWER_PID" ] && kill "$VIEWER_PID" 2>/dev/null
  [ -n "$DEVICE_PID" ] && kill "$DEVICE_PID" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"; echo "--- device log"; tail -20 "$DEVICE_LOG"
  for f in "$OUT"/*.xwd; do [ -e "$f" ] && convert "$f" "${f%.xwd}.png" && rm -f "$f"; done
  exit 1
}
step() { echo "--- $*"; }
# shellcheck source=pixel_checks.sh
source "$(dirname "$0")/pixel_checks.sh"

# Screenshots are taken as X window dumps (fast) and turned into PNG files
# at the end.
shot() { xwd -root -silent -out "$OUT/$1.xwd"; }

# region_differs A B X Y W H: the two screenshots differ inside the region.
region_differs() {
  local metric
  metric=$(compare -metric AE -crop "$5x$6+$3+$4" "$OUT/$1.xwd" "$OUT/$2.xwd" null: 2>&1 | awk '{print int($1)}')
  [ "${metric:-0}" -gt 0 ]
}
# shot_shows NAME X Y W H: a new screenshot shows the bars there.
shot_shows() { shot "$1"; check_bars "$OUT/$1.xwd" "${@:2}" >/dev/null; }
shot_black() { shot "$1"; all_black "$OUT/$1.xwd" "${@:2}" >/dev/null; }
ended_seen() { [ "$(grep -c 'ended' "$DEVICE_LOG")" -ge "$1" ]; }
plays_seen() { [ "$(grep -c 'PLAY from' "$DEVICE_LOG")" -ge "$1" ]; }
device_saw() { grep -q "$1" "$DEVICE_LOG"; }

step "device"
coproc DEV { exec "$DEVICE" --listen 127.0.0.1:0 --video 1280x720 2>"$DEVICE_LOG"; }
DEVICE_PID=$DEV_PID
read -r -t 20 line <&"${DEV[0]}" || fail "no line from zevrin-device"
PORT=${line##*:}
[[ "$line" == "zevrin-device listening on 127.0.0.1:"* ]] || fail "unexpected first line: $line"

step "viewer against 127.0.0.1:$PORT"
"$ZEVRIN" --device "127.0.0.1:$PORT" >"$OUT/viewer.log" 2>&1 &
VIEWER_PID=$!
WIN=$(xdotool search --sync --onlyvisible --pid "$VIEWER_PID" --name '^VELTRIX\(1\.5\)$' 2>/dev/null | head -1)
[ -n "$WIN" ] || fail "no viewer window"
# A known size: the view then lies at (8, 8) with the client size less 272 x 16.
xdotool windowmove "$WIN" 0 0 windowsize "$WIN" 1100 700
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$WIN")"
VX=$(( X + 8 )); VY=$(( Y + 8 )); VW=$(( WIDTH - 272 )); VH=$(( HEIGHT - 16 ))
# The 16:9 picture, centred in the view.
PW=$VW; PH=$(( VW * 9 / 16 ))
if [ "$PH" -gt "$VH" ]; then PH=$VH; PW=$(( VH * 16 / 9 )); fi
PX=$(( VX + (VW - PW) / 2 )); PY=$(( VY + (VH - PH) / 2 ))
shot 01-idle
all_black "$OUT/01-idle.xwd" $VX $VY $VW $VH || fail "the idle view is not black"

step "Start (Enter presses the default button)"
xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
xdotool key --clearmodifiers Return
wait_for 10 device_saw "PLAY from" || fail "no PLAY at the device"
wait_for 10 device_saw "description 1280x720" || fail "no stream description sent"
wait_for 15 shot_shows 02-playing-a $PX $PY $PW $PH || fail "the picture does not show the device's bars"
sleep 0.5; shot 02-playing-b
region_differs 02-playing-a 02-playing-b $PX $(( PY + PH * 3 / 4 )) $PW $(( PH / 4 )) || fail "the picture does not move"
grep -q "GET_VIDEOENC\|GET_AUDIOENC" "$DEVICE_LOG" || echo "(the device does not log reads; settings reads are covered by the dialog tests)"

step "full screen (double-click)"
xdotool mousemove $(( VX + VW / 2 )) $(( VY + VH / 2 )) click --repeat 2 --delay 60 1
read -r SW SH < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
wait_for 10 shot_shows 03-full-a 0 0 "$SW" "$SH" || fail "full screen does not show the picture filling the screen"
sleep 0.5; shot 03-full-b
region_differs 03-full-a 03-full-b 0 $(( SH * 3 / 4 )) "$SW" $(( SH / 4 )) || fail "the full-screen picture does not move"

step "context menu: Resolution > 720*576"
xdotool mousemove $(( SW / 2 )) $(( SH / 2 )) click 3
sleep 0.5
shot 04-menu
xdotool key Down Right
sleep 0.3
xdotool key Down Down Return
wait_for 10 device_saw "SET_VIDEOENC: codec 0, 720x576" || fail "the device got no 720x576 preset"
wait_for 10 device_saw "description 720x576" || fail "no new stream description after the change"
wait_for 15 shot_shows 05-full-720-a 0 0 "$SW" "$SH" || fail "no picture after the resolution change"
sleep 0.5; shot 05-full-720-b
region_differs 05-full-720-a 05-full-720-b 0 $(( SH * 3 / 4 )) "$SW" $(( SH / 4 )) || fail "the picture stopped after the resolution change"

step "Escape leaves full screen"
xdotool key Escape
# 720x576 is no 4:3 or 16:9 picture: it fills the view.
wait_for 10 shot_shows 06-window-a $VX $VY $VW $VH || fail "the picture is not back in the window"
sleep 0.5; shot 06-window-b
region_differs 06-window-a 06-window-b $VX $(( VY + VH * 3 / 4 )) $VW $(( VH / 4 )) || fail "the windowed picture does not move"

step "Close (Tab to Close, Space)"
xdotool windowfocus --sync "$WIN" 2>/dev/null || true
xdotool key Tab space
wait_for 10 device_saw "ended" || fail "the device saw no end of the stream"
wait_for 5 shot_black 07-closed $VX $VY $VW $VH || fail "Close did not blank the view"

step "Start again (Shift+Tab to Start, Space)"
xdotool key shift+Tab space
wait_for 10 plays_seen 2 || fail "no second PLAY after Start"
wait_for 15 shot_shows 08-playing-again $VX $VY $VW $VH || fail "no picture after the second Start"

step "window menu (Alt+Space) > Close stops the stream and ends the program"
xdotool key alt+space
sleep 0.5
xdotool key c
for _ in $(seq 1 100); do kill -0 "$VIEWER_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$VIEWER_PID" 2>/dev/null; then fail "the viewer is still running"; fi
wait "$VIEWER_PID"; STATUS=$?
VIEWER_PID=""
[ "$STATUS" -eq 0 ] || fail "the viewer ended with status $STATUS"
[ "$(grep -c 'ended' "$DEVICE_LOG")" -eq 2 ] || fail "the second stream was not stopped"
step "SIGTERM while playing stops the stream and ends the program"
"$ZEVRIN" --device "127.0.0.1:$PORT" >>"$OUT/viewer.log" 2>&1 &
VIEWER_PID=$!
WIN=$(xdotool search --sync --onlyvisible --pid "$VIEWER_PID" --name '^VELTRIX\(1\.5\)$' 2>/dev/null | head -1)
[ -n "$WIN" ] || fail "no viewer window the second time"
xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
xdotool key --clearmodifiers Return
wait_for 10 plays_seen 3 || fail "no PLAY from the second viewer"
kill -TERM "$VIEWER_PID"
for _ in $(seq 1 100); do kill -0 "$VIEWER_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$VIEWER_PID" 2>/dev/null; then fail "the viewer ignored SIGTERM"; fi
wait "$VIEWER_PID"; STATUS=$?
VIEWER_PID=""
[ "$STATUS" -eq 0 ] || fail "the viewer ended with status $STATUS after SIGTERM"
wait_for 5 ended_seen 3 || fail "the stream was not stopped on SIGTERM"

for f in "$OUT"/*.xwd; do convert "$f" "${f%.xwd}.png" && rm -f "$f"; done
echo "PASS: screenshots in $OUT"
