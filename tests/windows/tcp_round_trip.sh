#!/usr/bin/env bash
# A TCP round trip each way between a Windows program under Wine and a Linux
# program (socat), on 127.0.0.1.
#   tcp_round_trip.sh WINE_EXEC TCP_PEER_EXE
set -euo pipefail
wine_exec=$1 peer=$2
work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
size=1048576
head -c $size /dev/urandom >"$work/payload"

# Waits up to 60 s for a line matching $2 in file $1 and prints its last field.
wait_for() {
  local _ line
  for _ in $(seq 1 600); do
    line=$(grep -m1 -E "$2" "$1" || true)
    [ -n "$line" ] && { echo "${line##*[ :]}"; return 0; }
    sleep 0.1
  done
  echo "tcp_round_trip: no '$2' in $1:" >&2
  cat "$1" >&2
  return 1
}

echo "--- Windows serves, Linux connects"
"$wine_exec" "$peer" serve >"$work/serve.out" 2>&1 &
pids+=($!)
port=$(wait_for "$work/serve.out" '^port [0-9]+')
socat -t 30 -T 30 - "TCP:127.0.0.1:$port" <"$work/payload" >"$work/echoed"
wait "${pids[0]}"
cat "$work/serve.out"
cmp "$work/payload" "$work/echoed"
echo "$size bytes echoed intact"

echo "--- Linux serves, Windows connects"
socat -d -d TCP-LISTEN:0,bind=127.0.0.1 EXEC:cat 2>"$work/socat.log" &
pids+=($!)
port=$(wait_for "$work/socat.log" 'listening on .*127\.0\.0\.1:[0-9]+')
"$wine_exec" "$peer" connect "$port" "$size"
