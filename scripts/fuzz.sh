#!/usr/bin/env bash
# Builds the fuzz configuration (clang, libFuzzer, ASan + UBSan) and runs
# every zevrin_fuzz_* target it builds for SECONDS each (default 60), one
# after the other, starting from the committed seeds in
# tests/fuzz/corpus/<name>/. Prints executions, executions per second of
# wall time and of CPU time (the second does not depend on what else the
# machine runs), and findings per target; exits 1 when any target found
# something.
#   scripts/fuzz.sh [SECONDS] [NAME...]   NAMEs (e.g. framing) run only those
# Environment: BUILD_DIR (default build-fuzz), JOBS (build jobs), FUZZ_ARGS
# (more libFuzzer options). Inputs the fuzzer adds go to
# BUILD_DIR/fuzz/<name>/corpus; findings to BUILD_DIR/fuzz/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SECONDS_EACH=${1:-60}
[ $# -gt 0 ] && shift
ONLY=("$@")
BUILD_DIR=${BUILD_DIR:-$ROOT/build-fuzz}
JOBS=${JOBS:-$(nproc)}
case $SECONDS_EACH in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEVRIN_BUILD_FUZZ=ON -DZEVRIN_BUILD_BENCH=OFF "-DZEVRIN_COMPONENTS=netsdk;player;tools" >/dev/null
mapfile -t TARGETS < <(ninja -C "$BUILD_DIR" -t targets all | sed -n 's/^\(zevrin_fuzz_[A-Za-z0-9_]*\): phony$/\1/p' | sort -u)
if [ ${#TARGETS[@]} -eq 0 ]; then
  echo "fuzz: no zevrin_fuzz_* target in $BUILD_DIR (is clang installed?)" >&2
  exit 1
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TARGETS[@]}"

# A sound device that plays nothing, for targets that open one.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Leaks inside system libraries (D-Bus, reached through SDL) are theirs.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0}

# Sets CPU_NOW to the CPU seconds (user + system) of every child so far, as
# the shell's `times` tells them (run in this shell, not in a subshell).
cpu_seconds() {
  times >"$BUILD_DIR/fuzz/.times.$$"
  CPU_NOW=$(tail -1 "$BUILD_DIR/fuzz/.times.$$" | awk '{
    total = 0
    for (i = 1; i <= 2; i++) { split($i, t, "m"); sub("s", "", t[2]); total += t[1] * 60 + t[2] }
    print total }')
}

RESULTS=()
FOUND=0
for target in "${TARGETS[@]}"; do
  name=${target#zevrin_fuzz_}
  if [ ${#ONLY[@]} -gt 0 ] && [[ " ${ONLY[*]} " != *" $name "* ]]; then
    continue
  fi
  work="$BUILD_DIR/fuzz/$name"
  mkdir -p "$work/corpus"
  seeds=()
  [ -d "$ROOT/tests/fuzz/corpus/$name" ] && seeds=("$ROOT/tests/fuzz/corpus/$name")
  before=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  echo "=== $name: $SECONDS_EACH s ==="
  log="$work/last-run.log"
  cpu_seconds
  cpu_before=$CPU_NOW
  # shellcheck disable=SC2086
  "$BUILD_DIR/bin/$target" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=10 -rss_limit_mb=2560 \
    -artifact_prefix="$work/" ${FUZZ_ARGS:-} "$work/corpus" "${seeds[@]}" >"$log" 2>&1 || true
  cpu_seconds
  cpu=$(awk -v a="$CPU_NOW" -v b="$cpu_before" 'BEGIN {printf "%.1f", a - b}')
  after=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  findings=$((after - before))
  if [ -z "$runs" ] && [ "$findings" -eq 0 ]; then
    findings=1  # ended without its statistics: something went wrong
  fi
  if [ "$findings" -gt 0 ]; then
    FOUND=1
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -5 || true
    echo "    (full output: $log)"
  fi
  per_cpu=$(awk -v r="${runs:-0}" -v c="$cpu" 'BEGIN {if (c > 0) printf "%.0f", r / c; else print "?"}')
  RESULTS+=("$(printf '%-20s %14s %10s %8s %12s %9s' "$name" "${runs:-?}" "${rate:-?}" "$cpu" "$per_cpu" "$findings")")
done

echo
printf '%-20s %14s %10s %8s %12s %9s\n' target executions exec/s cpu_s exec/cpu_s findings
printf '%s\n' "${RESULTS[@]}"
exit $FOUND
