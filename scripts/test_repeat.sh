#!/usr/bin/env bash
# Finds flaky tests: builds one pass once, runs its tests N times and lists
# every test that failed in any run, with how often.
#   scripts/test.sh repeat N PASS [CTEST_ARGS...]
#     PASS        plain, sanitize, tsan or windows (both architectures)
#     CTEST_ARGS  passed to every ctest run, e.g. -R Serve
# ZEVRIN_BUSY=K keeps K more processes spinning on the CPU during the runs,
# as on a machine busy with other work. Exits 1 when any test failed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
export JOBS
if [ $# -lt 2 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/test.sh repeat N plain|sanitize|tsan|windows [CTEST_ARGS...]" >&2
  exit 2
fi
RUNS=$1 PASS=$2
shift 2
case $PASS in plain | sanitize | tsan | windows) ;; *)
  echo "repeat: unknown pass '$PASS' (plain, sanitize, tsan or windows)" >&2
  exit 2
  ;;
esac
source "$ROOT/scripts/test_timing.sh"
source "$ROOT/scripts/test_passes.sh"
zevrin_timing_begin "$ROOT/build-timing-repeat-$PASS.txt"

BUSY_PIDS=()
XVFB_PID=""
cleanup() {
  [ ${#BUSY_PIDS[@]} -eq 0 ] || kill "${BUSY_PIDS[@]}" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  if declare -F zevrin_wine_stop >/dev/null; then zevrin_wine_stop; fi
  zevrin_timing_report
}
trap cleanup EXIT

# The folders whose ctest runs make up one round.
if [ "$PASS" = windows ]; then
  read -r -a ARCHES <<<"${ZEVRIN_WINDOWS_ARCHES:-i686 x86_64}"
  bash scripts/windows/test.sh build
  DIRS=()
  for arch in "${ARCHES[@]}"; do DIRS+=("$ROOT/build-windows-$arch"); done
  source scripts/windows/wine-session.sh
  zevrin_wine_start
else
  bash scripts/setup.sh
  zevrin_pass_build "$PASS"
  zevrin_pass_display
  DIRS=("$(zevrin_pass_dir "$PASS")")
  zevrin_pass_env "$PASS"
  read -r -a PASS_ARGS <<<"$(zevrin_pass_ctest_args "$PASS")"
  set -- "${PASS_ARGS[@]}" "$@"
fi

for _ in $(seq 1 "${ZEVRIN_BUSY:-0}"); do
  (while :; do :; done) &
  BUSY_PIDS+=($!)
done

declare -A FAILS=()
for run in $(seq 1 "$RUNS"); do
  for dir in "${DIRS[@]}"; do
    echo "=== repeat: run $run of $RUNS, $(basename "$dir") ==="
    rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
    zevrin_timed "$PASS: run $run ($(basename "$dir"))" zevrin_ctest "$dir" "$@" || true
    if [ -f "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
      while IFS=: read -r _ name; do
        FAILS[$name]=$((${FAILS[$name]:-0} + 1))
      done <"$dir/Testing/Temporary/LastTestsFailed.log"
    fi
  done
done

echo
echo "=== repeat: $PASS, $RUNS runs, ${ZEVRIN_BUSY:-0} busy processes beside ==="
if [ ${#FAILS[@]} -eq 0 ]; then
  echo "no test failed"
  exit 0
fi
for name in "${!FAILS[@]}"; do
  printf '%3d of %d  %s\n' "${FAILS[$name]}" "$RUNS" "$name"
done | sort -rn
exit 1
