#!/usr/bin/env bash
# A long run against a misbehaving device. zevrin-device streams with faults:
# every stream is dropped 30 s after PLAY, 5 % of the UDP packets are lost,
# noise bytes come between packets, and the encoded size changes every 3
# minutes (zevrin-cli set video width=... height=...). The first minute plays
# both sizes (changes at 20 and 40 s) and from 60 s the larger one holds until
# 180 s, so the reference minute (the second) holds the working set of the
# larger size with both streams reconnecting in it, after the smaller one
# has played. The soak client
# (tests/soak) plays the stream over TCP and over UDP at once into two
# windows and reports when pictures flow.
#
#   scripts/soak.sh --minutes N
#
# Every 10 s the client's resident memory, descriptors and threads are
# sampled (/proc). The run fails when
#   - memory grows by more than 2 MB after the first minute: the line that
#     fits the samples from 60 s to the end best (least squares) rises by
#     more than 2048 kB over that time. A trend, not the largest sample:
#     the working set swings by a few MB with the picture size and with
#     what the allocator holds at the moment, while a leak keeps rising.
#     The largest sample of the second minute and the largest after it are
#     shown beside it. Memory here is the client's resident
#     size less the part of its players' frame stores that frames have
#     reached (the client prints both at the same moment every 10 s): a
#     store's 16 MB ring is allocated when its player opens and freed when
#     it closes, and its pages become resident as the stream fills it, so at
#     this stream's rate that part swings by about 1.5 MB a player (up to
#     the whole ring at higher rates) with the moment in each 30 s receive
#     phase. The raw resident size is shown too.
#     The client runs with glibc's arena count fixed at 2
#     (MALLOC_ARENA_MAX=2): by default every thread that allocates may get
#     an arena of its own (up to 8 a core), and each player's threads come
#     and go with the reconnections, so freed small blocks end up spread
#     over many arenas and the resident size wanders by about 2 MB for
#     minutes after each size change, without any memory being lost. It
#     also runs with glibc's mmap threshold fixed at its default
#     (MALLOC_MMAP_THRESHOLD_=131072): left
#     dynamic, glibc raises it when a player frees its 16 MB frame store, and
#     from then on keeps such blocks in its heaps after they are freed, so
#     the resident size would creep with every player opened without any
#     memory being lost;
#   - a descriptor or a thread leaks: a sample after the second minute
#     exceeds the largest count of the second minute, or the client holds
#     more threads or descriptors after stopping everything than before
#     it started;
#   - no picture is shown for more than 5 s after a reconnection: pictures
#     flow (three readings of the window in a row changed, 100 ms apart)
#     later than 5 s after a receive phase began;
#   - the client or the device ends early.
# Memory and leaks are judged only with --minutes 3 or more.
#
#   scripts/soak.sh --judge DIR   judges a finished run's logs in DIR again
#
# Environment: BUILD_DIR (default build), JOBS, DISPLAY (an X server of its
# own is started when none answers), SOAK_DIR (where samples and logs go,
# default BUILD_DIR/soak).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
MINUTES=""
JUDGE=""
USAGE="usage: scripts/soak.sh --minutes N | --judge DIR"
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) MINUTES=${2:-}; shift 2 ;;
    --judge) JUDGE=${2:-}; shift 2 ;;
    *) echo "$USAGE" >&2; exit 2 ;;
  esac
done
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}
OUT=${SOAK_DIR:-$BUILD_DIR/soak}
SAMPLE_PERIOD=10
RESIZE_PERIOD=180
WARM_UP_RESIZES=(20 40 60)
SIZES=(720x576 352x288)

# Runs the device and the client for MINUTES, sampling and resizing; leaves
# what judging needs in OUT (run.txt, samples.txt, client.out).
run_soak() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" -j "$JOBS" --target zevrin-device zevrin-cli zevrin_soak_client
  BIN=$BUILD_DIR/bin

  PIDS=()
  XVFB_PID=""
  cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  }
  trap cleanup EXIT

  source "$ROOT/scripts/display.sh"
  zevrin_ensure_display "$OUT/xvfb.log" || { echo "soak: no X server could be started" >&2; exit 1; }

  "$BIN/zevrin-device" --listen 127.0.0.1:0 --video "${SIZES[1]}" --bitrate 1024 --keygop 25 \
    --close-after 30 --udp-loss 5 --garbage >"$OUT/device.out" 2>"$OUT/device.log" &
  DEVICE_PID=$!
  PIDS+=("$DEVICE_PID")
  DEVICE=""
  for _ in $(seq 1 100); do
    DEVICE=$(sed -n 's/^zevrin-device listening on //p' "$OUT/device.out" | head -1)
    [ -n "$DEVICE" ] && break
    sleep 0.1
  done
  [ -n "$DEVICE" ] || { echo "soak: zevrin-device did not start" >&2; exit 1; }

  # The sound goes nowhere, at the pace of a real device.
  MALLOC_ARENA_MAX=2 MALLOC_MMAP_THRESHOLD_=131072 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
    "$BIN/zevrin_soak_client" --device "$DEVICE" --seconds $((MINUTES * 60)) >"$OUT/client.out" 2>"$OUT/client.log" &
  CLIENT_PID=$!
  PIDS+=("$CLIENT_PID")
  echo "soak: $MINUTES min against zevrin-device on $DEVICE, client pid $CLIENT_PID, DISPLAY=$DISPLAY; logs in $OUT"

  SAMPLES=$OUT/samples.txt
  echo "# seconds rss_kB descriptors threads" >"$SAMPLES"
  START=$(date +%s)
  NEXT_SAMPLE=0
  NEXT_RESIZE=${WARM_UP_RESIZES[0]}
  RESIZES=0
  RESIZE_FAILURES=0
  while kill -0 "$CLIENT_PID" 2>/dev/null; do
    NOW=$(($(date +%s) - START))
    if [ "$NOW" -ge "$NEXT_SAMPLE" ]; then
      if STATUS=$(cat "/proc/$CLIENT_PID/status" 2>/dev/null); then
        RSS=$(awk '/^VmRSS:/ {print $2}' <<<"$STATUS")
        THREADS=$(awk '/^Threads:/ {print $2}' <<<"$STATUS")
        FDS=$(find "/proc/$CLIENT_PID/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
        [ -n "$RSS" ] && echo "$NOW $RSS $FDS $THREADS" >>"$SAMPLES"
      fi
      NEXT_SAMPLE=$((NEXT_SAMPLE + SAMPLE_PERIOD))
    fi
    if [ "$NOW" -ge "$NEXT_RESIZE" ]; then
      SIZE=${SIZES[$((RESIZES % 2))]}
      if "$BIN/zevrin-cli" --device "$DEVICE" set video "width=${SIZE%x*}" "height=${SIZE#*x}" >>"$OUT/cli.log" 2>&1; then
        echo "$NOW $SIZE" >>"$OUT/resizes.txt"
      else
        RESIZE_FAILURES=$((RESIZE_FAILURES + 1))
      fi
      RESIZES=$((RESIZES + 1))
      if [ "$RESIZES" -lt ${#WARM_UP_RESIZES[@]} ]; then
        NEXT_RESIZE=${WARM_UP_RESIZES[$RESIZES]}
      else
        NEXT_RESIZE=$(((RESIZES - ${#WARM_UP_RESIZES[@]} + 1) * RESIZE_PERIOD))
      fi
    fi
    sleep 1
  done
  CLIENT_STATUS=0
  wait "$CLIENT_PID" || CLIENT_STATUS=$?
  DEVICE_ALIVE=1
  kill -0 "$DEVICE_PID" 2>/dev/null || DEVICE_ALIVE=0
  cat >"$OUT/run.txt" <<RUN
MINUTES=$MINUTES
CLIENT_STATUS=$CLIENT_STATUS
DEVICE_ALIVE=$DEVICE_ALIVE
RESIZES=$RESIZES
RESIZE_FAILURES=$RESIZE_FAILURES
RUN
}

if [ -n "$JUDGE" ]; then
  OUT=$JUDGE
  [ -f "$OUT/run.txt" ] || { echo "soak: $OUT holds no finished run (run.txt)" >&2; exit 2; }
  # shellcheck source=/dev/null
  source "$OUT/run.txt"
else
  case $MINUTES in
    ''|*[!0-9]*|0) echo "$USAGE" >&2; exit 2 ;;
  esac
  mkdir -p "$OUT"
  run_soak
fi


SAMPLES=$OUT/samples.txt
FAIL=()
[ "$CLIENT_STATUS" -eq 0 ] || FAIL+=("the client ended with status $CLIENT_STATUS")
[ "$DEVICE_ALIVE" -eq 1 ] || FAIL+=("zevrin-device ended early")
[ "$RESIZE_FAILURES" -eq 0 ] || FAIL+=("$RESIZE_FAILURES of $RESIZES size changes were refused")
grep -q '^summary stream=tcp' "$OUT/client.out" && grep -q '^summary stream=udp' "$OUT/client.out" ||
  FAIL+=("the client printed no summary")

echo
echo "Samples every ${SAMPLE_PERIOD} s (one line per minute shown; all in $SAMPLES):"
printf '%8s %10s %12s %8s\n' minute rss_kB descriptors threads
awk '!/^#/ && $1 % 60 < '"$SAMPLE_PERIOD"' {printf "%8d %10d %12d %8d\n", $1 / 60, $2, $3, $4}' "$SAMPLES"

# The client's own samples: seconds, resident kB, frame-store kB, the rest.
MEMORY=$OUT/memory.txt
echo "# seconds rss_kB store_kB rss_less_store_kB" >"$MEMORY"
sed -n 's/^memory t=\([0-9]*\) rss_kb=\([0-9]*\) store_kb=\([0-9]*\)$/\1 \2 \3/p' "$OUT/client.out" |
  awk '{printf "%d %d %d %d\n", $1 / 1000, $2, $3, $2 - $3}' >>"$MEMORY"
echo
echo "Client memory every ${SAMPLE_PERIOD} s (one line per minute shown; all in $MEMORY):"
printf '%8s %10s %10s %18s\n' minute rss_kB store_kB rss_less_store_kB
awk '!/^#/ && $1 % 60 < '"$SAMPLE_PERIOD"' {printf "%8d %10d %10d %18d\n", $1 / 60, $2, $3, $4}' "$MEMORY"

if [ "$MINUTES" -ge 3 ]; then
  read -r REF_FDS REF_THREADS < <(awk '!/^#/ && $1 >= 60 && $1 < 120 {
      if ($3 > f) f = $3; if ($4 > t) t = $4 } END {print f + 0, t + 0}' "$SAMPLES")
  read -r MAX_FDS MAX_THREADS < <(awk '!/^#/ && $1 >= 120 {
      if ($3 > f) f = $3; if ($4 > t) t = $4 } END {print f + 0, t + 0}' "$SAMPLES")
  read -r REF_RSS REF_MEM < <(awk '!/^#/ && $1 >= 60 && $1 < 120 {
      if ($2 > r) r = $2; if ($4 > m) m = $4 } END {print r + 0, m + 0}' "$MEMORY")
  read -r MAX_RSS MAX_MEM < <(awk '!/^#/ && $1 >= 120 {
      if ($2 > r) r = $2; if ($4 > m) m = $4 } END {print r + 0, m + 0}' "$MEMORY")
  # The least-squares line through (seconds, kB) from 60 s on: its rise
  # from 60 s to the last sample, for memory less stores and for rss alone.
  read -r SAMPLES_FITTED GROWTH_MEM GROWTH_RSS < <(awk '!/^#/ && $1 >= 60 {
      n++; x = $1; sx += x; sxx += x * x; sm += $4; sxm += x * $4; sr += $2; sxr += x * $2; last = x }
      END { d = n * sxx - sx * sx
            if (n < 3 || d == 0) { print n + 0, 0, 0; exit }
            printf "%d %.0f %.0f\n", n, (n * sxm - sx * sm) / d * (last - 60), (n * sxr - sx * sr) / d * (last - 60) }' "$MEMORY")
  echo
  echo "Second minute (largest): ${REF_MEM} kB less stores (rss ${REF_RSS} kB), ${REF_FDS} descriptors, ${REF_THREADS} threads"
  echo "Afterwards (largest):    ${MAX_MEM} kB less stores (rss ${MAX_RSS} kB), ${MAX_FDS} descriptors, ${MAX_THREADS} threads"
  echo "Memory growth after the first minute (trend over $SAMPLES_FITTED samples): ${GROWTH_MEM} kB (rss alone: ${GROWTH_RSS} kB)"
  [ "$SAMPLES_FITTED" -ge 3 ] || FAIL+=("the client printed too few memory samples after its first minute")
  [ "$GROWTH_MEM" -le 2048 ] || FAIL+=("memory grew by $GROWTH_MEM kB")
  [ "$MAX_FDS" -le "$REF_FDS" ] || FAIL+=("descriptors grew from $REF_FDS to $MAX_FDS")
  [ "$MAX_THREADS" -le "$REF_THREADS" ] || FAIL+=("threads grew from $REF_THREADS to $MAX_THREADS")
  read -r START_THREADS START_FDS < <(sed -n 's/^start pid=[0-9]* threads=\([0-9]*\) fds=\([0-9]*\)$/\1 \2/p' "$OUT/client.out")
  read -r END_THREADS END_FDS < <(sed -n 's/^end threads=\([0-9]*\) fds=\([0-9]*\)$/\1 \2/p' "$OUT/client.out")
  echo "Before starting: ${START_THREADS:-?} threads, ${START_FDS:-?} descriptors; after stopping: ${END_THREADS:-?} threads, ${END_FDS:-?} descriptors"
  if [ -z "${END_THREADS:-}" ] || [ "$END_THREADS" -gt "$START_THREADS" ] || [ "$END_FDS" -gt "$START_FDS" ]; then
    FAIL+=("threads or descriptors left after stopping")
  fi
else
  echo "(memory and leaks are judged with --minutes 3 or more)"
fi

echo
echo "Pictures (flow: three changed readings in a row after a receive phase began):"
printf '%-6s %13s %12s %13s %13s %9s %8s %8s %15s\n' stream reconnections flow_max_ms late_over_5s still_max_ms \
  frames losses players lost_description
while read -r line; do
  declare -A f=()
  for pair in ${line#summary }; do f[${pair%%=*}]=${pair#*=}; done
  printf '%-6s %13s %12s %13s %13s %9s %8s %8s %15s\n' "${f[stream]}" $((f[phases] - 1)) "${f[flow_max_ms]}" \
    "${f[late]}" "${f[still_max_ms]}" "${f[frames]}" "${f[losses]}" "${f[players]}" "${f[without_description]}"
  [ "${f[late]}" -eq 0 ] || FAIL+=("${f[stream]}: ${f[late]} times no picture for more than 5 s after a reconnection")
  [ "${f[player_failures]}" -eq 0 ] || FAIL+=("${f[stream]}: ${f[player_failures]} players failed to open")
  unset f
done < <(grep '^summary ' "$OUT/client.out")
echo "Size changes: $RESIZES (at ${WARM_UP_RESIZES[*]} s, then every $((RESIZE_PERIOD / 60)) min; ${SIZES[*]})"

echo
if [ ${#FAIL[@]} -eq 0 ]; then
  echo "soak: PASSED ($MINUTES min)"
  exit 0
fi
printf 'soak: FAILED: %s\n' "${FAIL[@]}"
exit 1
