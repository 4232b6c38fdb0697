#!/usr/bin/env bash
# The Windows build and its tests under Wine, for i686 and x86_64
# (scripts/test.sh windows runs this; scripts/test.sh runs it after the Linux
# runs, with its build phase beside them):
#   1. the packages (scripts/setup.sh windows) and, where the kernel runs no
#      32-bit programs, qemu for Wine's i386 side (enable-i386.sh)
#   2. FFmpeg, SDL2, libyuv and GoogleTest cross-built into the cache
#      (build-deps.sh; nothing to do when the cache is current)
#   3. the virtual device, a Linux program the Windows tests talk to
#   4. a mingw build of the tree per architecture, build-windows-<arch>/,
#      with its SDK zip and the viewer's installer
#   5. ctest per architecture, side by side, each in a Wine session of its
#      own: a fresh prefix, a persistent wineserver, an Xvfb display
#
#   scripts/windows/test.sh [all|build|run]   build = 1-4, run = 5, all = both
#
# Environment: ZEVRIN_WINDOWS_ARCHES (default "i686 x86_64"),
# ZEVRIN_WINDOWS_COMPONENTS (the parts to build, default "netsdk;player";
# "windows-probe" adds the build chain's own tests), ZEVRIN_WINDOWS_DEPS (the
# cache), ZEVRIN_NATIVE_DEVICE (a zevrin-device to use; built when not
# given), JOBS.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
read -r -a ARCHES <<<"${ZEVRIN_WINDOWS_ARCHES:-i686 x86_64}"
COMPONENTS=${ZEVRIN_WINDOWS_COMPONENTS:-netsdk;player}
DEPS=${ZEVRIN_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/zevrin/windows-deps}
export ZEVRIN_WINDOWS_DEPS=$DEPS JOBS

# The run's timing table: this script's own, or the calling test.sh's.
source scripts/test_timing.sh
zevrin_timing_begin "$ROOT/build-windows-timing.txt"
trap zevrin_timing_report EXIT

stage() {
  local what=$1 t0=$SECONDS rc=0
  shift
  echo "=== windows: $what" >&2
  zevrin_timed "windows${ZEVRIN_TIMING_NOTE:+ ($ZEVRIN_TIMING_NOTE)}: $what" "$@" || rc=$?
  echo "=== windows: $what: $((SECONDS - t0)) s$([ $rc = 0 ] || echo ", failed ($rc)")" >&2
  return $rc
}

PHASE=${1:-all}
case $PHASE in all | build | run) ;; *) echo "usage: $0 [all|build|run]" >&2; exit 2 ;; esac

# The virtual device the Windows programs talk to is a Linux program: the
# one given, else from the plain build when there is one, else from a build
# of its own.
native_device() {
  if [ -n "${ZEVRIN_NATIVE_DEVICE:-}" ]; then
    NATIVE_DEVICE=$ZEVRIN_NATIVE_DEVICE
    return
  fi
  local dir=$ROOT/build
  if [ ! -f "$dir/build.ninja" ]; then
    dir=$ROOT/build-native-device
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZEVRIN_BUILD_TESTS=OFF -DZEVRIN_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$dir" -j "$JOBS" --target zevrin-device
  NATIVE_DEVICE=$dir/bin/zevrin-device
}

configure_and_build() {
  local arch=$1 dir=$ROOT/build-windows-$1
  cmake -S "$ROOT" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/mingw-$arch.cmake" \
    -DZEVRIN_WINDOWS_DEPS_PREFIX="$DEPS/$arch" \
    -DZEVRIN_COMPONENTS="$COMPONENTS" \
    -DZEVRIN_NATIVE_DEVICE="$NATIVE_DEVICE" \
    -DZEVRIN_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEVRIN_LINE_TABLES_ONLY=ON
  cmake --build "$dir" -j "$JOBS"
}

build_phase() {
  stage "packages" bash scripts/setup.sh windows
  if [[ " ${ARCHES[*]} " == *" i686 "* ]]; then
    stage "32-bit programs" scripts/windows/enable-i386.sh
  fi
  stage "FFmpeg, SDL2, libyuv, GoogleTest for ${ARCHES[*]}" scripts/windows/build-deps.sh "${ARCHES[@]}"
  stage "the virtual device (Linux)" native_device
  local arch
  for arch in "${ARCHES[@]}"; do
    stage "build for $arch" configure_and_build "$arch"
  done
  # shellcheck source=wine-session.sh
  source scripts/windows/wine-session.sh
  stage "Wine prefix template" zevrin_wine_template >/dev/null
  # The SDK zips, zevrin-sdk-<version>-<win32|win64>.zip, and the viewer's
  # installers, zevrin-<version>-<win32|win64>-setup.exe, in each build folder.
  if [[ ";$COMPONENTS;" == *";netsdk;"* && ";$COMPONENTS;" == *";player;"* ]]; then
    for arch in "${ARCHES[@]}"; do
      stage "SDK for $arch" cmake --build "$ROOT/build-windows-$arch" --target package
      stage "installer for $arch" cmake --build "$ROOT/build-windows-$arch" --target installer
    done
  fi
}

# One architecture's tests in a Wine session of its own (prefix, wineserver
# and display), so that the architectures can run side by side.
run_arch() {
  local arch=$1
  # shellcheck source=wine-session.sh
  source scripts/windows/wine-session.sh
  trap zevrin_wine_stop EXIT
  stage "Wine session for $arch" zevrin_wine_start
  stage "tests for $arch under Wine" \
    ctest --test-dir "$ROOT/build-windows-$arch" --output-on-failure --timeout 600 -j "$JOBS"
}

# The architectures' tests run at the same time: each leaves the CPUs half
# idle (Wine's start-ups and the tests' waits for the device), and their
# displays, prefixes and device ports are their own. Each one's output is
# kept apart and shown when it ends.
run_phase() {
  local failed=0 arch logs pids=() t0=$SECONDS
  logs=$(mktemp -d)
  for arch in "${ARCHES[@]}"; do
    (run_arch "$arch") >"$logs/$arch.log" 2>&1 &
    pids+=($!)
  done
  local i
  for i in "${!ARCHES[@]}"; do
    wait "${pids[$i]}" || failed=1
    echo "=== windows: the tests' output for ${ARCHES[$i]} ===" >&2
    cat "$logs/${ARCHES[$i]}.log" >&2
  done
  rm -rf "$logs"
  zevrin_timing_add "windows: tests for ${ARCHES[*]} under Wine side by side, wall" $((SECONDS - t0))
  return $failed
}

if [ "$PHASE" != run ]; then build_phase; fi
if [ "$PHASE" != build ]; then run_phase; fi
