#!/usr/bin/env bash
# The Windows build and its tests under Wine, for i686 and x86_64
# (scripts/test.sh windows runs this):
#   1. the packages (scripts/setup.sh windows) and, where the kernel runs no
#      32-bit programs, qemu for Wine's i386 side (enable-i386.sh)
#   2. FFmpeg, SDL2 and GoogleTest cross-built into the cache (build-deps.sh;
#      nothing to do when the cache is current)
#   3. a mingw build of the tree per architecture, build-windows-<arch>/
#   4. ctest in one Wine session: a fresh prefix, a persistent wineserver, an
#      Xvfb display
# Environment: ZEVRIN_WINDOWS_ARCHES (default "i686 x86_64"),
# ZEVRIN_WINDOWS_COMPONENTS (the parts to build), ZEVRIN_WINDOWS_DEPS (the
# cache), JOBS.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
read -r -a ARCHES <<<"${ZEVRIN_WINDOWS_ARCHES:-i686 x86_64}"
COMPONENTS=${ZEVRIN_WINDOWS_COMPONENTS:-windows-probe;player}
DEPS=${ZEVRIN_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/zevrin/windows-deps}
export ZEVRIN_WINDOWS_DEPS=$DEPS JOBS

stage() {
  local what=$1 t0=$SECONDS rc=0
  shift
  echo "=== windows: $what" >&2
  "$@" || rc=$?
  echo "=== windows: $what: $((SECONDS - t0)) s$([ $rc = 0 ] || echo ", failed ($rc)")" >&2
  return $rc
}

stage "packages" bash scripts/setup.sh windows
if [[ " ${ARCHES[*]} " == *" i686 "* ]]; then
  stage "32-bit programs" scripts/windows/enable-i386.sh
fi
stage "FFmpeg, SDL2, GoogleTest for ${ARCHES[*]}" scripts/windows/build-deps.sh "${ARCHES[@]}"

configure_and_build() {
  local arch=$1 dir=$ROOT/build-windows-$1
  cmake -S "$ROOT" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/mingw-$arch.cmake" \
    -DZEVRIN_WINDOWS_DEPS_PREFIX="$DEPS/$arch" \
    -DZEVRIN_COMPONENTS="$COMPONENTS" \
    -DZEVRIN_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$dir" -j "$JOBS"
}
for arch in "${ARCHES[@]}"; do
  stage "build for $arch" configure_and_build "$arch"
done

# shellcheck source=wine-session.sh
source scripts/windows/wine-session.sh
trap zevrin_wine_stop EXIT
stage "Wine session" zevrin_wine_start
failed=0
for arch in "${ARCHES[@]}"; do
  stage "tests for $arch under Wine" \
    ctest --test-dir "$ROOT/build-windows-$arch" --output-on-failure --timeout 600 -j "$JOBS" || failed=1
done
exit $failed
