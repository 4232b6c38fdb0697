#!/usr/bin/env bash
# How many 1080p25 streams `zevrin --wall` shows at full frame rate.
#   bench/wall_frame_rate.sh BUILD_DIR [MAX_VIEWS] [FIRST_VIEWS]
# Needs an X display (DISPLAY; Xvfb will do) and the ffmpeg program.
#
# For N = FIRST_VIEWS (default 1) .. MAX_VIEWS (default 16): N virtual devices stream one
# pre-encoded 1080p25 H.264 file (4 Mbit/s, a key frame every 50 pictures),
# so that no live encoder competes for the CPU; `zevrin --wall` shows them in
# its own window size (480 x 270 per view, bounded by the screen). After 12 s
# to connect and reach the first key frame, wall_damage_counter counts for
# 10 s the pictures the X server receives in each player's window. A view
# is at full frame rate when it shows 24 pictures per second or more. The
# CPU of the viewer and of the devices over the count comes from /proc.
set -uo pipefail
BUILD=${1:?usage: wall_frame_rate.sh BUILD_DIR [MAX_VIEWS] [FIRST_VIEWS]}
MAX=${2:-16}
FIRST=${3:-1}
BIN=$BUILD/bin
WORK=$(mktemp -d /tmp/zevrin-wall-bench.XXXXXX)
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config QT_QPA_PLATFORM=xcb
mkdir -p "$HOME"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

SOURCE=$WORK/1080p25.mp4
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 20 -c:v libx264 -preset veryfast \
  -profile:v main -b:v 4M -maxrate 4M -bufsize 4M -g 50 -bf 0 -pix_fmt yuv420p "$SOURCE" || exit 1

ticks=$(getconf CLK_TCK)
# cpu_ticks PID...: user + system clock ticks of the processes so far.
cpu_ticks() {
  local total=0 p
  for p in "$@"; do
    total=$(( total + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0) ))
  done
  echo "$total"
}

printf '%-6s %-10s %-10s %-12s %-12s %-12s %s\n' views "min fps" "mean fps" "at 24+" "viewer CPU" "devices CPU" "load (1 min)"
failures=0
for n in $(seq "$FIRST" "$MAX"); do
  DEVICES=(); ADDRESSES=()
  for i in $(seq 1 "$n"); do
    "$BIN/zevrin-device" --listen 127.0.0.1:0 --source "$SOURCE" >"$WORK/device-$i" 2>/dev/null &
    DEVICES+=("$!"); PIDS+=("$!")
  done
  for i in $(seq 1 "$n"); do
    until grep -q listening "$WORK/device-$i" 2>/dev/null; do sleep 0.1; done
    line=$(head -1 "$WORK/device-$i")
    ADDRESSES+=("127.0.0.1:${line##*:}")
  done
  "$BIN/zevrin" --wall "${ADDRESSES[@]}" >"$WORK/wall.log" 2>&1 &
  WALL=$!; PIDS+=("$WALL")
  WIN=$(xdotool search --sync --all --onlyvisible --pid "$WALL" --name '^Zevrin wall$' | head -1)
  xdotool windowmove "$WIN" 0 0
  sleep 12
  viewer0=$(cpu_ticks "$WALL"); devices0=$(cpu_ticks "${DEVICES[@]}")
  "$BIN/wall_damage_counter" "$WIN" 10 >"$WORK/counts"
  viewer1=$(cpu_ticks "$WALL"); devices1=$(cpu_ticks "${DEVICES[@]}")
  load=$(cut -d' ' -f1 /proc/loadavg)
  # The n busiest windows are the players'.
  read -r minimum mean full < <(sort -k3 -n -r "$WORK/counts" | head -n "$n" | awk -v n="$n" '
    { fps[NR] = $3; sum += $3; if ($3 >= 24) full++ }
    END { m = NR < n ? 0 : fps[NR]; printf "%.1f %.1f %d\n", m, (NR ? sum / n : 0), full }')
  printf '%-6s %-10s %-10s %-12s %-12s %-12s %s\n' "$n" "$minimum" "$mean" "$full/$n" \
    "$(awk -v t=$(( viewer1 - viewer0 )) -v k="$ticks" 'BEGIN {printf "%.0f %%", 100 * t / k / 10}')" \
    "$(awk -v t=$(( devices1 - devices0 )) -v k="$ticks" 'BEGIN {printf "%.0f %%", 100 * t / k / 10}')" "$load"
  kill "$WALL" "${DEVICES[@]}" 2>/dev/null
  wait "$WALL" "${DEVICES[@]}" 2>/dev/null
  if [ "$full" -lt "$n" ]; then failures=$(( failures + 1 )); else failures=0; fi
  [ "$failures" -ge 2 ] && break
done
