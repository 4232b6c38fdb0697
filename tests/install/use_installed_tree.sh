#!/bin/bash
# use_installed_tree.sh ROOT PREFIX LIBDIR README DEVICE WORK [COMPONENTS...]
# Builds the README's C example against the Zevrin installed under
# ROOT/PREFIX (libraries in LIBDIR) twice, with pkg-config and with a CMake
# project's find_package(Zevrin), and runs both against zevrin-device on
# 127.0.0.1. Neither way may need to be told that the tree has moved.
set -euo pipefail
root=$1 prefix=$2 libdir=$3 readme=$4 device=$5 work=$6
shift 6
components=("$@")
here=$(cd "$(dirname "$0")" && pwd)
installed=$root$prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work"
# The example exactly as the README shows it, pointed at this test's device.
awk '/^## Using the libraries from C/ {on=1} on && /^```c/ {code=1; next}
     code && /^```/ {exit} code {print}' "$readme" > "$work/example.c"
grep -q 'login.port = NETSDK_DEFAULT_PORT;' "$work/example.c" || fail "README example not found or changed"

"$device" --listen 127.0.0.1:0 --video 640x360 --fps 25 --audio off > "$work/device.out" 2> "$work/device.err" &
device_pid=$!
trap 'kill $device_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q 'listening on' "$work/device.out" && break
  sleep 0.1
done
port=$(sed -n 's/^zevrin-device listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/device.out")
[ -n "$port" ] || fail "zevrin-device did not start: $(cat "$work/device.err")"
sed -i "s/login.port = NETSDK_DEFAULT_PORT;/login.port = $port;/" "$work/example.c"

run_example() {
  local program=$1 out
  out=$(LD_LIBRARY_PATH="$installed/$libdir" "$program") || fail "$program exited with $?"
  [ "$out" = "encoding 640x360 at 25 fps" ] || fail "$program printed '$out'"
}

# pkg-config: the files find their own prefix.
export PKG_CONFIG_PATH="$installed/$libdir/pkgconfig"
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR
for pc in "${components[@]}"; do
  [ "$(pkg-config --variable=includedir "zevrin-$pc")" -ef "$installed/include" ] ||
    fail "zevrin-$pc.pc: includedir $(pkg-config --variable=includedir "zevrin-$pc")"
  [ "$(pkg-config --variable=libdir "zevrin-$pc")" -ef "$installed/$libdir" ] ||
    fail "zevrin-$pc.pc: libdir $(pkg-config --variable=libdir "zevrin-$pc")"
done
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror -o "$work/example-pc" "$work/example.c" \
  $(pkg-config --cflags --libs zevrin-netsdk) || fail "example does not build with pkg-config"
run_example "$work/example-pc"

# CMake: find_package(Zevrin) from the prefix alone.
mkdir -p "$work/consumer"
cp "$here/consumer/CMakeLists.txt" "$here/consumer/playsdk_link_check.c" "$work/example.c" "$work/consumer/"
wanted=$(IFS=';'; echo "${components[*]}")
cmake -S "$work/consumer" -B "$work/consumer-build" -G Ninja -DCMAKE_PREFIX_PATH="$installed" \
  "-DZEVRIN_WANTED_COMPONENTS=$wanted" > "$work/consumer-configure.log" 2>&1 ||
  fail "find_package(Zevrin) failed: $(cat "$work/consumer-configure.log")"
grep -q "Zevrin_DIR:PATH=$installed/$libdir/cmake/Zevrin" "$work/consumer-build/CMakeCache.txt" ||
  fail "found a Zevrin package outside $installed"
cmake --build "$work/consumer-build" > "$work/consumer-build.log" 2>&1 ||
  fail "consumer does not build: $(cat "$work/consumer-build.log")"
run_example "$work/consumer-build/example"

# A component this installation does not have is reported as not found.
if cmake -S "$work/consumer" -B "$work/consumer-missing" -G Ninja -DCMAKE_PREFIX_PATH="$installed" \
     -DZEVRIN_WANTED_COMPONENTS=netsdk\;nosuchpart > /dev/null 2>&1; then
  fail "find_package(Zevrin COMPONENTS nosuchpart) succeeded"
fi
echo "ok: example built with pkg-config and find_package under $installed"
