#!/usr/bin/env bash
# Passes when a DLL exports exactly the given names, undecorated, and imports
# only Windows' own DLLs (no libstdc++, libgcc or libwinpthread DLL to ship).
#   check_dll.sh OBJDUMP DLL NAME...
set -euo pipefail
objdump=$1 dll=$2
shift 2
expected=$(printf '%s\n' "$@" | sort)
dump=$("$objdump" -p "$dll")
actual=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
status=0
if [ "$actual" != "$expected" ]; then
  echo "exports of $dll differ (- expected, + actual):"
  diff <(echo "$expected") <(echo "$actual") || true
  status=1
fi
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
runtime=$(grep -iE '^lib' <<<"$imports" || true)
if [ -n "$runtime" ]; then
  echo "$dll needs runtime DLLs beside it: $runtime"
  status=1
fi
[ $status = 0 ] && echo "$dll exports exactly $# names and imports only $(echo $imports)"
exit $status
