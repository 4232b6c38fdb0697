#!/usr/bin/env bash
# The Windows SDK zip as a user gets it: made by cpack from the build folder,
# unpacked, holding the DLLs, the viewer, import libraries, export lists,
# headers and README; then a strict C program built against the unpacked SDK alone and
# run under Wine with the DLLs beside it.
#   check_sdk.sh BUILD_DIR C_COMPILER WINE_EXEC EXAMPLE.c [COMPILER_FLAG...]
set -euo pipefail
build=$1 cc=$2 wine_exec=$3 example=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
zip=$(ls "$work"/out/zevrin-sdk-*.zip)
echo "made $(basename "$zip") ($(stat -c %s "$zip") bytes)"
(cd "$work" && cmake -E tar xf "$zip")
sdk=$(find "$work" -maxdepth 1 -type d -name 'zevrin-sdk-*')

status=0
for file in bin/libzevrin-netsdk.dll bin/libzevrin-playsdk.dll bin/zevrin.exe \
  lib/libzevrin-netsdk.dll.a lib/libzevrin-playsdk.dll.a lib/zevrin-netsdk.def lib/zevrin-playsdk.def \
  lib/cmake/Zevrin/ZevrinConfig.cmake include/zevrin/netsdk.h include/zevrin/playsdk.h \
  include/zevrin/stream_params.h include/zevrin/version.h README.txt licenses/ffmpeg/COPYING.LGPLv2.1; do
  [ -f "$sdk/$file" ] || { echo "missing from the SDK: $file"; status=1; }
done
[ $status = 0 ] || { (cd "$sdk" && find . -type f | sort); exit 1; }

"$cc" -std=c11 -Wall -Wextra -Werror -pedantic "$@" -I"$sdk/include" "$example" \
  -L"$sdk/lib" -lzevrin-netsdk -lzevrin-playsdk -o "$sdk/bin/example.exe"
"$wine_exec" "$sdk/bin/example.exe" 1
echo "a C program built against the SDK alone runs"
