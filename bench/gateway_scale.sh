#!/usr/bin/env bash
# What a site costs zevrin-gateway: N devices (default 16) each stream one
# pre-encoded 1080p25 H.264 file with AAC sound (4 Mbit/s, a key frame every
# 50 pictures; `zevrin-device --source`, so that no live encoder competes for
# the CPU), the gateway records every device in 10 s segments and relays it
# to two RTSP clients (ffmpeg copying the stream, over TCP).
#   bench/gateway_scale.sh BUILD_DIR [DEVICES] [SECONDS]
# Prints, over SECONDS (default 20) once every client has started: the
# gateway's CPU (per device and in all), its resident memory, the video
# frames each device handed over (the gateway's own count) against the
# SECONDS x 25 the devices sent, and the pictures missing in what the clients
# wrote.
set -uo pipefail
BUILD=${1:?usage: gateway_scale.sh BUILD_DIR [DEVICES] [SECONDS]}
N=${2:-16}
SECONDS_MEASURED=${3:-20}
BIN=$BUILD/bin
WORK=$(mktemp -d /tmp/zevrin-gateway-bench.XXXXXX)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "${ZEVRIN_BENCH_KEEP:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

SOURCE=$WORK/1080p25.mp4
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -t 20 -c:v libx264 -preset veryfast -profile:v main -b:v 4M -maxrate 4M -bufsize 4M -g 50 -bf 0 \
  -pix_fmt yuv420p -c:a aac -b:a 128k "$SOURCE" || exit 1

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

CONFIG=$WORK/gateway.yaml
printf 'rtsp: 127.0.0.1:0\nhttp: 127.0.0.1:0\nrecording:\n  dir: %s/recordings\n  segment: 10s\ndevices:\n' "$WORK" >"$CONFIG"
for i in $(seq 1 "$N"); do
  "$BIN/zevrin-device" --listen 127.0.0.1:0 --source "$SOURCE" >"$WORK/device-$i" 2>/dev/null &
  PIDS+=("$!")
done
for i in $(seq 1 "$N"); do
  until grep -q listening "$WORK/device-$i" 2>/dev/null; do sleep 0.1; done
  line=$(head -1 "$WORK/device-$i")
  printf '  d%d:\n    address: 127.0.0.1:%s\n    record: %s\n' "$i" "${line##*:}" "${ZEVRIN_BENCH_RECORD:-true}" >>"$CONFIG"
done
"$BIN/zevrin-gateway" --config "$CONFIG" 2>"$WORK/gateway.log" &
GATEWAY=$!
PIDS+=("$GATEWAY")
until grep -q "http listening on" "$WORK/gateway.log" 2>/dev/null; do
  kill -0 "$GATEWAY" 2>/dev/null || { cat "$WORK/gateway.log"; exit 1; }
  sleep 0.2
done
RTSP=rtsp://$(grep -o 'rtsp listening on [0-9.:]*' "$WORK/gateway.log" | head -1 | awk '{print $4}')
HTTP=http://$(grep -o 'http listening on [0-9.:]*' "$WORK/gateway.log" | head -1 | awk '{print $4}')
frames_total() { curl -s "$HTTP/metrics" | awk -v d="device=\"$1\"" 'index($0, "zevrin_device_video_frames_total{" d "}") == 1 {print $2}'; }
# Every path serves before the clients come.
for i in $(seq 1 "$N"); do
  until curl -s "$HTTP/api/devices" | python3 -c "import json,sys; d={x['name']: x for x in json.load(sys.stdin)['devices']}; sys.exit(0 if d['d$i'].get('serving') else 1)"; do sleep 0.2; done
done

CLIENTS=()
for i in $(seq 1 "$N"); do
  for c in 1 2; do
    ffmpeg -nostdin -v error -rtsp_transport tcp -i "$RTSP/d$i" -t "$SECONDS_MEASURED" -c copy \
      "$WORK/client-$i-$c.mkv" -progress "$WORK/client-$i-$c" &
    CLIENTS+=("$!")
    PIDS+=("$!")
  done
done
# Measured from the moment every client reports progress.
for i in $(seq 1 "$N"); do
  for c in 1 2; do until grep -q '^frame=' "$WORK/client-$i-$c" 2>/dev/null; do sleep 0.1; done; done
done
cpu0=$(cpu_ticks "$GATEWAY")
declare -A before
for i in $(seq 1 "$N"); do before[$i]=$(frames_total "d$i"); done
t0=$(date +%s.%N)
sleep "$SECONDS_MEASURED"
cpu1=$(cpu_ticks "$GATEWAY")
t1=$(date +%s.%N)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$GATEWAY/status")
min_dev=999999
for i in $(seq 1 "$N"); do
  got=$(($(frames_total "d$i") - before[$i]))
  ((got < min_dev)) && min_dev=$got
done
wait "${CLIENTS[@]}" 2>/dev/null
# A client starts on the device's latest key frame, then waits for its next
# one: from there on, every 40 ms has its picture unless it was lost.
lost=0 holes=0 widest_hole=0
for f in "$WORK"/client-*.mkv; do
  missing=$(ffprobe -v error -select_streams v -show_entries packet=pts_time,flags -of csv=p=0 "$f" |
    python3 -c "
import sys
rows = [line.strip().split(',') for line in sys.stdin if line.strip()]
# A client's first pictures are key frames (the latest one, again when it
# plays, then the next): counted from the first that pictures follow.
start = next((i for i in range(len(rows) - 1) if 'K' in rows[i][1] and 'K' not in rows[i + 1][1]), 0)
times = [float(r[0]) for r in rows[start:]]
gaps = [round((b - a) / 0.04) - 1 for a, b in zip(times, times[1:]) if b - a > 0.06]
print(sum(gaps), len(gaps), max(gaps, default=0))")
  read -r pictures gaps widest <<<"$missing"
  lost=$((lost + pictures))
  holes=$((holes + gaps))
  ((widest > widest_hole)) && widest_hole=$widest
done
wall=$(echo "$t1 - $t0" | bc)
cpu=$(echo "scale=3; ($cpu1 - $cpu0) / $ticks / $wall" | bc)
echo "devices=$N clients_per_device=2 recording=on measured_s=$wall"
echo "gateway CPU: $(echo "scale=1; $cpu * 100" | bc) % of one core in all, $(echo "scale=2; $cpu * 100 / $N" | bc) % per device"
echo "gateway resident memory: $((rss / 1024)) MiB in all, $((rss / 1024 / N)) MiB per device"
echo "video frames in ${SECONDS_MEASURED} s (the devices send $((SECONDS_MEASURED * 25))): fewest handed over by a device $min_dev"
echo "pictures missing at the $((N * 2)) clients, once its pictures follow each other: $lost, in $holes holes, the widest $widest_hole pictures"
echo "(the file replayed is 20 s long: each loop of it leaves a hole of one picture's time in its timestamps)"
echo "segments written: $(find "$WORK/recordings" -name '*.mp4' | wc -l)"
