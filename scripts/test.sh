#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole suite twice: once as is
# and once under AddressSanitizer + UndefinedBehaviorSanitizer; then the
# threaded suites (ctest label "threads": device client, stream session,
# player with its audio output, viewer, end to end) under ThreadSanitizer.
# The plain run first checks the sources' layout (.clang-format) and builds
# with warnings as errors.
# Last, the Windows build (both libraries as 32- and 64-bit DLLs) and its
# tests under Wine; its build phase (packages, cross-built dependencies,
# mingw builds) runs beside the Linux runs at the lowest CPU and I/O
# priority, on the time their tests leave idle.
# Every run ends with a table of where its time went (also written to
# build-timing.txt).
#   scripts/test.sh            all four runs
#   scripts/test.sh plain      only the plain run
#   scripts/test.sh sanitize   only the ASan + UBSan run
#   scripts/test.sh tsan       only the ThreadSanitizer run
#   scripts/test.sh windows    only the Windows build and its tests (docs/windows.md)
#   scripts/test.sh repeat N PASS [CTEST_ARGS...]
#                              builds PASS (plain, sanitize, tsan or windows)
#                              once, runs its tests N times and lists every
#                              test that failed in any run. ZEVRIN_BUSY=K
#                              keeps K more processes spinning on the CPU
#                              meanwhile (default 0), as a loaded machine.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
MODE=${1:-all}
JOBS=${JOBS:-$(nproc)}
export JOBS
if [ "$MODE" = windows ]; then
  exec bash scripts/windows/test.sh
fi
if [ "$MODE" = repeat ]; then
  exec bash scripts/test_repeat.sh "${@:2}"
fi
case $MODE in all | plain | sanitize | tsan) ;; *)
  echo "usage: $0 [all|plain|sanitize|tsan|windows|repeat N PASS [CTEST_ARGS...]]" >&2
  exit 2
  ;;
esac
source "$ROOT/scripts/test_timing.sh"
zevrin_timing_begin "$ROOT/build-timing.txt"

zevrin_timed "packages (apt)" bash scripts/setup.sh

WINDOWS_PID=""
WINDOWS_LOG=$ROOT/build-windows.log
if [ "$MODE" = all ]; then
  echo "=== Windows build phase, in the background (log: $WINDOWS_LOG) ==="
  # Its own session and process group, so that an early exit stops all of
  # it. A new session is also a new scheduler autogroup, which the kernel
  # weighs as much as this one whatever the processes' nice values: the
  # group itself is made the lowest priority. The Windows tests use the plain
  # run's virtual device.
  ZEVRIN_TIMING_NOTE=background ZEVRIN_NATIVE_DEVICE=$ROOT/build/bin/zevrin-device setsid -w bash -c \
    'echo 19 >/proc/self/autogroup 2>/dev/null; exec nice -n 19 ionice -c 3 bash scripts/windows/test.sh build' \
    >"$WINDOWS_LOG" 2>&1 &
  WINDOWS_PID=$!
  WINDOWS_STARTED=$SECONDS
fi

source "$ROOT/scripts/test_passes.sh"
XVFB_PID=""
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "$WINDOWS_PID" ] && kill -- "-$WINDOWS_PID" 2>/dev/null || true
  zevrin_timing_report
}
trap cleanup EXIT
zevrin_pass_display

if [ "$MODE" = all ] || [ "$MODE" = plain ]; then
  echo "=== layout of the sources ==="
  zevrin_timed "layout check" bash scripts/check_format.sh
fi
for pass in plain sanitize tsan; do
  if [ "$MODE" = all ] || [ "$MODE" = "$pass" ]; then
    echo "=== $(zevrin_pass_title "$pass") ==="
    zevrin_pass_build "$pass"
    zevrin_pass_test "$pass"
  fi
done
if [ "$MODE" = all ]; then
  echo "=== Windows build (i686, x86_64) and its tests under Wine ==="
  windows_built=0
  waited=$SECONDS
  wait "$WINDOWS_PID" || windows_built=$?
  WINDOWS_PID=""
  zevrin_timing_add "windows (background): whole build phase, wall" $((SECONDS - WINDOWS_STARTED))
  # Above 0 when the Windows build phase, not the Linux runs, was the longer.
  zevrin_timing_add "windows: waited for the build phase after the Linux runs" $((SECONDS - waited))
  grep '^=== windows' "$WINDOWS_LOG" || true
  if [ "$windows_built" != 0 ]; then
    tail -n 60 "$WINDOWS_LOG"
    echo "test: the Windows build phase failed ($windows_built); its log is $WINDOWS_LOG" >&2
    exit 1
  fi
  bash scripts/windows/test.sh run
fi
