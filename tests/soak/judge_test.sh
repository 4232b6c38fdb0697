#!/usr/bin/env bash
# The soak's verdict on made-up runs: a working set that swings by a few MB
# passes, a slow leak hidden under the same swings fails, and a thread that
# stays behind fails.
#   judge_test.sh SOAK_SCRIPT
set -euo pipefail
SOAK=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# make_run DIR LEAK_KB_PER_MIN END_THREADS: a 20-minute run sampled every 10 s
# whose memory swings by 3 MB with a 3-minute period.
make_run() {
  local dir=$1 leak=$2 end_threads=$3
  mkdir -p "$dir"
  printf 'MINUTES=20\nCLIENT_STATUS=0\nDEVICE_ALIVE=1\nRESIZES=9\nRESIZE_FAILURES=0\n' >"$dir/run.txt"
  {
    echo "start pid=1 threads=1 fds=8"
    awk -v leak="$leak" 'BEGIN { for (t = 10; t <= 1200; t += 10) {
        swing = (int(t / 180) % 2) * 3000 + (t % 30) * 40
        printf "memory t=%d rss_kb=%d store_kb=%d\n", t * 1000, 40000 + swing + leak * t / 60 + 900, 900 } }'
    for s in tcp udp; do
      echo "summary stream=$s phases=41 flows=41 flow_max_ms=900 late=0 still_max_ms=2000 frames=100 losses=0 players=41 player_failures=0 without_description=0"
    done
    echo "end threads=$end_threads fds=8"
  } >"$dir/client.out"
  awk 'BEGIN { print "# seconds rss_kB descriptors threads"; for (t = 0; t <= 1200; t += 10) printf "%d 40000 18 9\n", t }' \
    >"$dir/samples.txt"
}

expect() {
  local want=$1 name=$2 dir=$3 got=0
  bash "$SOAK" --judge "$dir" >"$dir/verdict.txt" 2>&1 || got=$?
  if { [ "$want" = pass ] && [ "$got" -ne 0 ]; } || { [ "$want" = fail ] && [ "$got" -eq 0 ]; }; then
    echo "FAILED: $name: expected $want, exit $got"; cat "$dir/verdict.txt"; exit 1
  fi
  echo "ok: $name ($want)"
}

make_run "$WORK/flat" 0 1
expect pass "swings of 3 MB, no growth" "$WORK/flat"
make_run "$WORK/leak" 200 1
expect fail "200 kB a minute under the swings" "$WORK/leak"
grep -q "memory grew by" "$WORK/leak/verdict.txt"
make_run "$WORK/thread" 0 2
expect fail "a thread left after stopping" "$WORK/thread"
