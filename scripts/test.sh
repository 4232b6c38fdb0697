#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole suite twice: once as is
# and once under AddressSanitizer + UndefinedBehaviorSanitizer.
#   scripts/test.sh            both runs
#   scripts/test.sh plain      only the plain run
#   scripts/test.sh sanitize   only the sanitized run
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
MODE=${1:-all}
JOBS=${JOBS:-$(nproc)}

bash scripts/setup.sh

# A display for the renderer and viewer tests: an X server of our own unless
# one is given.
XVFB_PID=""
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  for n in $(seq 90 120); do
    if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then
      Xvfb :$n -screen 0 1920x1080x24 -nolisten tcp -noreset >/tmp/zevrin-xvfb-$n.log 2>&1 &
      XVFB_PID=$!
      export DISPLAY=:$n
      break
    fi
  done
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || { echo "test: no X server could be started" >&2; exit 1; }
fi
echo "test: DISPLAY=$DISPLAY"

run_suite() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$JOBS"
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$JOBS")
}

if [ "$MODE" = all ] || [ "$MODE" = plain ]; then
  echo "=== plain build and tests ==="
  run_suite "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if [ "$MODE" = all ] || [ "$MODE" = sanitize ]; then
  echo "=== AddressSanitizer + UndefinedBehaviorSanitizer build and tests ==="
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0
  run_suite "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZEVRIN_SANITIZE=ON -DZEVRIN_BUILD_BENCH=OFF
fi
