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
BAD=()
for f in "${FILES[@]}"; do
  "$FORMAT" --dry-run --Werror "$f" >/dev/null 2>&1 || BAD+=("$f")
done
if [ ${#BAD[@]} -gt 0 ]; then
  printf 'format: not as .clang-format says (scripts/check_format.sh --fix): %s\n' "${BAD[@]}" >&2
  exit 1
fi
echo "format: ${#FILES[@]} files follow .clang-format"
