#!/usr/bin/env bash
# Runs a Windows test program under Wine against the virtual device, a Linux
# program on 127.0.0.1; the program finds its port in ZEVRIN_DEVICE_PORT.
#   with_device.sh DEVICE [DEVICE_OPTION...] -- WINE_EXEC PROGRAM [ARG...]
#
# The program may take the device away and bring it back, through files in
# the folder ZEVRIN_DEVICE_CONTROL (a Linux path): "stop" stops the device,
# "start" starts it again on the same port; each request file is removed
# once it is done and answered with "stopped" or "started".
set -euo pipefail
device_command=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do device_command+=("$1"); shift; done
shift
log=$(mktemp)
control=$(mktemp -d)
device=""
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "$device" ] && kill "$device" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$log" "$control"
}
trap cleanup EXIT

# start_device PORT: starts the device and waits for its listening line (the
# how-many-th is given by the starts so far); sets port.
starts=0
start_device() {
  starts=$((starts + 1))
  "${device_command[@]}" --listen "127.0.0.1:$1" >>"$log" 2>&1 &
  device=$!
  port=""
  for _ in $(seq 1 300); do
    port=$(sed -n 's/^zevrin-device listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log" | sed -n "${starts}p")
    [ -n "$port" ] && return 0
    kill -0 "$device" 2>/dev/null || break
    sleep 0.1
  done
  echo "with_device: the device did not start:" >&2
  cat "$log" >&2
  return 1
}
stop_device() {
  kill "$device" 2>/dev/null || true
  wait "$device" 2>/dev/null || true
  device=""
}

start_device 0
ZEVRIN_DEVICE_PORT=$port ZEVRIN_DEVICE_CONTROL=$control "$@" &
program=$!
while kill -0 "$program" 2>/dev/null; do
  if [ -e "$control/stop" ]; then
    stop_device
    rm -f "$control/stop" "$control/started"
    touch "$control/stopped"
  fi
  if [ -e "$control/start" ]; then
    start_device "$port" || true
    rm -f "$control/start" "$control/stopped"
    touch "$control/started"
  fi
  sleep 0.05
done
status=0
wait "$program" || status=$?
program=""
if [ $status != 0 ]; then
  echo "--- the device's log:"
  cat "$log"
fi
exit $status
