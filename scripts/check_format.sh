#!/usr/bin/env bash
# Checks that every C and C++ file git tracks follows the tree's .clang-format
# (the viewer's folders have their own). Prints the files that do not and
# exits 1; `scripts/check_format.sh --fix` rewrites them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT=${CLANG_FORMAT:-clang-format}
mapfile -t FILES < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  "$FORMAT" -i "${FILES[@]}"
  exit 0
fi
# One clang-format for all files (a process a file took 40 s on a busy
# machine); it names each place that differs as "FILE:LINE:COL: error: ...".
BAD=()
if ! report=$("$FORMAT" --dry-run --Werror "${FILES[@]}" 2>&1); then
  mapfile -t BAD < <(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
  [ ${#BAD[@]} -gt 0 ] || { echo "$report" >&2; exit 1; }
fi
if [ ${#BAD[@]} -gt 0 ]; then
  printf 'format: not as .clang-format says (scripts/check_format.sh --fix): %s\n' "${BAD[@]}" >&2
  exit 1
fi
echo "format: ${#FILES[@]} files follow .clang-format"
