#!/usr/bin/env bash
# Cross-builds, statically and for each Windows architecture given, the
# third-party libraries of the Windows build from Debian 12's own sources:
#   FFmpeg 5.1  avcodec (H.264, HEVC, AAC, G.711 A-law and mu-law decoders),
#               swscale, swresample, avutil; nothing else
#   SDL2        the audio subsystem only: WASAPI, DirectSound, winmm, disk, dummy
#   libyuv      the static library and its headers
#   GoogleTest  with GoogleMock, from /usr/src/googletest
#
#   scripts/windows/build-deps.sh [i686] [x86_64]     (both when none is given)
#
# Each architecture is installed into its own prefix,
#   $ZEVRIN_WINDOWS_DEPS/<arch>    (default ~/.cache/zevrin/windows-deps/<arch>)
# with include/, lib/, lib/pkgconfig/ and lib/cmake/GTest/. The prefix is
# keyed by this script, the toolchain files, the source package versions and
# the cross compiler's version: when the key is unchanged a run does nothing.
# The apt lists that name the source versions are kept in the cache too, so
# that check needs no network; ZEVRIN_WINDOWS_DEPS_REFRESH=1 fetches them
# again and rebuilds if Debian has published newer sources.
#
# Needs: the mingw-w64 posix compilers, nasm, cmake, ninja, make, dpkg-dev
# (scripts/setup.sh windows installs them). JOBS sets the parallel jobs.
set -euo pipefail
shopt -s inherit_errexit

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
CACHE=${ZEVRIN_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/zevrin/windows-deps}
JOBS=${JOBS:-$(nproc)}
ARCHES=("$@")
[ ${#ARCHES[@]} -gt 0 ] || ARCHES=(i686 x86_64)

log() { echo "build-deps: $*" >&2; }
now() { date +%s; }

mkdir -p "$CACHE"
# One run at a time per cache: a second one waits, then finds the work done.
exec 9>"$CACHE/.lock"
flock 9

# --- Debian source packages, through a private apt configuration ----------
# deb-src lines in a list of our own: the machine's apt set-up is left alone
# and no root is needed.
APT_DIR=$CACHE/apt
APT_OPTS=(
  -o Dir::Etc::SourceList="$APT_DIR/sources.list"
  -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$APT_DIR/lists"
  -o Dir::Cache="$APT_DIR/cache"
  -o Debug::NoLocking=1
  -o APT::Sandbox::User=root
  -q
)
SOURCE_PACKAGES=(ffmpeg libsdl2 libyuv)

LISTS_FRESH=0
apt_update() {
  [ "$LISTS_FRESH" = 1 ] && return
  LISTS_FRESH=1
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  cat >"$APT_DIR/sources.list" <<'EOF'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
EOF
  log "fetching the Debian source lists"
  apt-get "${APT_OPTS[@]}" update >/dev/null
}

# "name_version" of the source apt would fetch, e.g. ffmpeg_5.1.9-0+deb12u1.
source_id() {
  apt-get "${APT_OPTS[@]}" source --print-uris "$1" 2>/dev/null |
    awk -v p="$1_" 'index($2, p) == 1 && $2 ~ /\.dsc$/ { sub(/\.dsc$/, "", $2); print $2; exit }'
}

source_ids() {
  local p id
  for p in "${SOURCE_PACKAGES[@]}"; do
    id=$(source_id "$p")
    [ -n "$id" ] || return 1
    echo "$id"
  done
}

# Unpacked, with Debian's patches and ours applied, in $CACHE/src/<name_version>;
# unpacked again when this script changes.
fetch_source() {
  local id=$1 name=${1%%_*}
  local dir=$CACHE/src/$id stamp
  stamp=$(sha256sum <"$HERE/build-deps.sh")
  if [ "$(cat "$dir/.unpacked" 2>/dev/null)" = "$stamp" ]; then
    echo "$dir"
    return
  fi
  rm -rf "$dir" "$CACHE/src/dl-$name"
  mkdir -p "$CACHE/src/dl-$name"
  log "downloading and unpacking $id"
  (cd "$CACHE/src/dl-$name" &&
    apt-get "${APT_OPTS[@]}" source --download-only "$name" >/dev/null &&
    dpkg-source --no-check -x ./*.dsc "$dir" >/dev/null)
  rm -rf "$CACHE/src/dl-$name"
  [ "$name" != libsdl2 ] || patch_sdl2 "$dir"
  echo "$stamp" >"$dir/.unpacked"
  echo "$dir"
}

# SDL's dynamic API lets an environment variable (SDL_DYNAMIC_API) load
# another SDL library into the process: not wanted inside our DLL. Without
# video its table also names Windows video functions that are then missing.
# SDL only lets it be turned off in this header.
patch_sdl2() {
  local header=$1/src/dynapi/SDL_dynapi.h
  sed -i 's|^#if defined(TARGET_OS_IPHONE) && TARGET_OS_IPHONE|#if 1 /* a static library inside a DLL */\n#define SDL_DYNAMIC_API 0\n#elif defined(TARGET_OS_IPHONE) \&\& TARGET_OS_IPHONE|' "$header"
  grep -q "a static library inside a DLL" "$header" || { log "could not turn SDL's dynamic API off in $header"; return 1; }
}

# --- the key of a prefix ---------------------------------------------------
triple_of() { case $1 in i686) echo i686-w64-mingw32 ;; x86_64) echo x86_64-w64-mingw32 ;; esac; }

key_inputs() {
  local arch=$1
  sha256sum "$HERE/build-deps.sh" "$ROOT"/cmake/toolchains/mingw-{common,"$arch"}.cmake | cut -d' ' -f1
  printf '%s\n' "${IDS[@]}"
  echo "googletest $(dpkg-query -W -f='${Version}' googletest)"
  echo "compiler $("$(triple_of "$arch")-gcc-posix" -dumpfullversion) $(dpkg-query -W -f='${Version}' "mingw-w64-${arch/_/-}-dev")"
  echo "nasm $(nasm -v)"
}

prefix_is_current() {
  [ -f "$CACHE/$1/zevrin-deps.key" ] && key_inputs "$1" | cmp -s - "$CACHE/$1/zevrin-deps.key"
}

# --- the builds --------------------------------------------------------------
build_ffmpeg() {
  local arch=$1 src=$2 prefix=$3 build=$4/ffmpeg triple
  triple=$(triple_of "$arch")
  mkdir -p "$build"
  local ffarch=$arch; [ "$arch" = i686 ] && ffarch=x86
  (cd "$build" && "$src/configure" \
    --prefix="$prefix" \
    --enable-cross-compile --target-os=mingw32 --arch="$ffarch" \
    --cross-prefix="$triple-" --cc="$triple-gcc-posix" --pkg-config=false \
    --enable-static --disable-shared --disable-debug --disable-doc \
    --disable-programs --disable-network --disable-autodetect \
    --disable-everything \
    --disable-avdevice --disable-avformat --disable-avfilter --disable-postproc \
    --enable-avcodec --enable-avutil --enable-swscale --enable-swresample \
    --enable-w32threads --disable-pthreads \
    --enable-decoder=h264,hevc,aac,pcm_alaw,pcm_mulaw \
    >configure.log 2>&1) || { tail -n 30 "$build/configure.log" "$build/ffbuild/config.log" >&2; return 1; }
  make -C "$build" -j"$JOBS" >"$build/make.log" 2>&1 || { tail -n 40 "$build/make.log" >&2; return 1; }
  make -C "$build" install >>"$build/make.log" 2>&1
}

build_sdl2() {
  local arch=$1 src=$2 prefix=$3 build=$4/sdl2
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
    -DSDL_AUDIO=ON -DSDL_DISKAUDIO=ON -DSDL_DUMMYAUDIO=ON -DSDL_WASAPI=ON -DSDL_DIRECTX=ON \
    -DSDL_VIDEO=OFF -DSDL_RENDER=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF \
    -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF \
    -DSDL_POWER=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF -DSDL_RENDER_D3D=OFF \
    >"$build.configure.log" 2>&1 || { tail -n 30 "$build.configure.log" >&2; return 1; }
  cmake --build "$build" -j "$JOBS" >"$build.build.log" 2>&1 || { tail -n 40 "$build.build.log" >&2; return 1; }
  cmake --install "$build" >>"$build.build.log" 2>&1
}

# Only the static library: its CMake project also builds a shared one and two
# tools, which the player does not use.
build_libyuv() {
  local arch=$1 src=$2 prefix=$3 build=$4/libyuv
  cmake -S "$src" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    >"$build.configure.log" 2>&1 || { tail -n 30 "$build.configure.log" >&2; return 1; }
  cmake --build "$build" --target yuv -j "$JOBS" >"$build.build.log" 2>&1 || { tail -n 40 "$build.build.log" >&2; return 1; }
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$build/libyuv.a" "$prefix/lib/"
  cp -r "$src/include/." "$prefix/include/"
}

build_googletest() {
  local arch=$1 prefix=$2 build=$3/googletest
  cmake -S /usr/src/googletest -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    >"$build.configure.log" 2>&1 || { tail -n 30 "$build.configure.log" >&2; return 1; }
  cmake --build "$build" -j "$JOBS" >"$build.build.log" 2>&1 || { tail -n 40 "$build.build.log" >&2; return 1; }
  cmake --install "$build" >>"$build.build.log" 2>&1
}

# CPU seconds (user + system) of this shell's finished children so far, in
# REPLY (read without a subshell, which would count its own children).
child_cpu() {
  local stat
  read -r -a stat </proc/$BASHPID/stat
  REPLY=$(((stat[15] + stat[16]) / $(getconf CLK_TCK)))
}

timed() {
  local what=$1 t0 c0
  shift
  t0=$(now)
  child_cpu
  c0=$REPLY
  local rc=0
  "$@" || rc=$?
  child_cpu
  log "$what: $(($(now) - t0)) s wall, $((REPLY - c0)) s CPU$([ $rc = 0 ] || echo ", failed")"
  return $rc
}

# FFmpeg builds beside SDL2 and GoogleTest: their configure steps run one
# check after another, so overlapping them keeps both cores busy.
build_arch() {
  local arch=$1 ffmpeg_src=$2 sdl2_src=$3 libyuv_src=$4
  local prefix=$CACHE/$arch build=$CACHE/build/$arch
  # Built where it will stay (the .pc files and CMake packages name their
  # prefix), with the key written last: an interrupted build is never taken
  # for a finished one.
  rm -rf "$build" "$prefix"
  mkdir -p "$build" "$prefix"
  timed "$arch FFmpeg" build_ffmpeg "$arch" "$ffmpeg_src" "$prefix" "$build" &
  local ffmpeg=$! rc=0
  timed "$arch SDL2" build_sdl2 "$arch" "$sdl2_src" "$prefix" "$build" || rc=1
  [ $rc != 0 ] || timed "$arch GoogleTest" build_googletest "$arch" "$prefix" "$build" || rc=1
  [ $rc != 0 ] || timed "$arch libyuv" build_libyuv "$arch" "$libyuv_src" "$prefix" "$build" || rc=1
  wait $ffmpeg || rc=1
  if [ $rc != 0 ]; then
    log "$arch failed; its logs are in $build"
    return 1
  fi
  key_inputs "$arch" >"$prefix/zevrin-deps.key"
  rm -rf "$build"
}

main() {
  local arch stale=() id
  for arch in "${ARCHES[@]}"; do
    [ -n "$(triple_of "$arch")" ] || { log "unknown architecture '$arch' (i686 or x86_64)"; exit 2; }
  done
  [ -d "$APT_DIR/lists" ] || apt_update
  [ "${ZEVRIN_WINDOWS_DEPS_REFRESH:-0}" = 1 ] && apt_update
  mapfile -t IDS < <(source_ids) || true
  for arch in "${ARCHES[@]}"; do
    prefix_is_current "$arch" || stale+=("$arch")
  done
  if [ ${#stale[@]} -eq 0 ]; then
    log "up to date: ${ARCHES[*]} in $CACHE"
    return
  fi
  # Something is to be built: build it from the newest sources.
  apt_update
  mapfile -t IDS < <(source_ids)
  [ ${#IDS[@]} -eq ${#SOURCE_PACKAGES[@]} ] || { log "source packages not found: ${SOURCE_PACKAGES[*]}"; exit 1; }
  local ffmpeg_src sdl2_src libyuv_src
  ffmpeg_src=$(fetch_source "${IDS[0]}")
  sdl2_src=$(fetch_source "${IDS[1]}")
  libyuv_src=$(fetch_source "${IDS[2]}")
  # The architectures build side by side, for the same reason.
  local pids=() failed=0
  log "building ${stale[*]} (${IDS[*]}) with $JOBS jobs each"
  for arch in "${stale[@]}"; do
    timed "$arch all" build_arch "$arch" "$ffmpeg_src" "$sdl2_src" "$libyuv_src" &
    pids+=($!)
  done
  for id in "${pids[@]}"; do wait "$id" || failed=1; done
  return $failed
}

main
