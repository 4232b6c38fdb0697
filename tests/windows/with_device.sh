#!/usr/bin/env bash
# Runs a Windows test program under Wine against the virtual device, a Linux
# program on 127.0.0.1; the program finds its port in ZEVRIN_DEVICE_PORT.
#   with_device.sh DEVICE [DEVICE_OPTION...] -- WINE_EXEC PROGRAM [ARG...]
set -euo pipefail
device_command=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do device_command+=("$1"); shift; done
shift
log=$(mktemp)
"${device_command[@]}" --listen 127.0.0.1:0 >"$log" 2>&1 &
device=$!
cleanup() {
  kill "$device" 2>/dev/null || true
  wait "$device" 2>/dev/null || true
  rm -f "$log"
}
trap cleanup EXIT
port=""
for _ in $(seq 1 300); do
  port=$(sed -n 's/^zevrin-device listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
  [ -n "$port" ] && break
  kill -0 "$device" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "with_device: the device did not start:" >&2
  cat "$log" >&2
  exit 1
fi
status=0
ZEVRIN_DEVICE_PORT=$port "$@" || status=$?
if [ $status != 0 ]; then
  echo "--- the device's log:"
  cat "$log"
fi
exit $status
