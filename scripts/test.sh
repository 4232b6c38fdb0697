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
#   scripts/test.sh            all four runs
#   scripts/test.sh plain      only the plain run
#   scripts/test.sh sanitize   only the ASan + UBSan run
#   scripts/test.sh tsan       only the ThreadSanitizer run
#   scripts/test.sh windows    only the Windows build and its tests (docs/windows.md)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
MODE=${1:-all}
if [ "$MODE" = windows ]; then
  exec bash scripts/windows/test.sh
fi
JOBS=${JOBS:-$(nproc)}

bash scripts/setup.sh

WINDOWS_PID=""
WINDOWS_LOG=$ROOT/build-windows.log
if [ "$MODE" = all ]; then
  echo "=== Windows build phase, in the background (log: $WINDOWS_LOG) ==="
  # Its own session and process group, so that an early exit stops all of
  # it. A new session is also a new scheduler autogroup, which the kernel
  # weighs as much as this one whatever the processes' nice values: the
  # group itself is made the lowest priority. The Windows tests use the plain
  # run's virtual device.
  ZEVRIN_NATIVE_DEVICE=$ROOT/build/bin/zevrin-device setsid -w bash -c \
    'echo 19 >/proc/self/autogroup 2>/dev/null; exec nice -n 19 ionice -c 3 bash scripts/windows/test.sh build' \
    >"$WINDOWS_LOG" 2>&1 &
  WINDOWS_PID=$!
fi

# A display for the renderer and viewer tests: an X server of our own unless
# one is given.
source "$ROOT/scripts/display.sh"
XVFB_PID=""
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "$WINDOWS_PID" ] && kill -- "-$WINDOWS_PID" 2>/dev/null || true
}
trap cleanup EXIT
zevrin_ensure_display "/tmp/zevrin-xvfb-{n}.log" || { echo "test: no X server could be started" >&2; exit 1; }
echo "test: DISPLAY=$DISPLAY"

# run_suite DIR [CTEST_ARGS...] -- [CMAKE_ARGS...]
run_suite() {
  local dir=$1; shift
  local ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do ctest_args+=("$1"); shift; done
  shift
  local started=$SECONDS
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$JOBS"
  local built=$SECONDS
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$JOBS" "${ctest_args[@]}")
  echo "test: $(basename "$dir"): build $((built - started)) s, tests $((SECONDS - built)) s"
}

if [ "$MODE" = all ] || [ "$MODE" = plain ]; then
  echo "=== layout of the sources ==="
  bash scripts/check_format.sh
  echo "=== plain build and tests ==="
  # Installed under /usr, as a distribution does: the install and package
  # tests then see the multiarch library folder. A compiler warning fails
  # the build.
  run_suite "$ROOT/build" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DZEVRIN_WERROR=ON
fi
if [ "$MODE" = all ] || [ "$MODE" = sanitize ]; then
  echo "=== AddressSanitizer + UndefinedBehaviorSanitizer build and tests ==="
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0
  run_suite "$ROOT/build-asan" -- -DCMAKE_BUILD_TYPE=Debug -DZEVRIN_SANITIZE=ON -DZEVRIN_BUILD_BENCH=OFF
fi
if [ "$MODE" = all ] || [ "$MODE" = tsan ]; then
  echo "=== ThreadSanitizer build and the threaded suites ==="
  # Interceptors called from libraries built without ThreadSanitizer (Qt,
  # glib, FFmpeg, SDL) are not checked: their own locks are invisible to it,
  # so their internal hand-overs would read as races. Our code is checked.
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4:ignore_noninstrumented_modules=1"
  TSAN_OPTIONS+=":suppressions=$ROOT/scripts/tsan.supp"
  run_suite "$ROOT/build-tsan" -L threads -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEVRIN_TSAN=ON -DZEVRIN_BUILD_BENCH=OFF
fi
if [ "$MODE" = all ]; then
  echo "=== Windows build (i686, x86_64) and its tests under Wine ==="
  windows_built=0
  wait "$WINDOWS_PID" || windows_built=$?
  WINDOWS_PID=""
  grep '^=== windows' "$WINDOWS_LOG" || true
  if [ "$windows_built" != 0 ]; then
    tail -n 60 "$WINDOWS_LOG"
    echo "test: the Windows build phase failed ($windows_built); its log is $WINDOWS_LOG" >&2
    exit 1
  fi
  bash scripts/windows/test.sh run
fi
