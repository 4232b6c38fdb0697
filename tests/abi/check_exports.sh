#!/usr/bin/env bash
# Usage: check_exports.sh LIBRARY SYMBOL...
# Passes when the library's exported functions and data are exactly SYMBOL...
set -euo pipefail
lib=$1; shift
expected=$(printf '%s\n' "$@" | sort)
# Defined dynamic symbols, less the linker's and the sanitizers' own.
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' \
  | grep -v -E '^(_init|_fini|__bss_start|_edata|_end|__(a|ub|l|t)san.*|___asan.*|__odr_asan.*|__sancov.*)$' \
  | sed 's/@.*//' | sort -u)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols of $lib differ:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$lib exports exactly $# symbols"
