# Sourced by the test scripts: where a run's time goes, printed as a table at
# its end.
#   zevrin_timing_begin FILE   start a table in FILE, unless a calling script
#                              already keeps one (ZEVRIN_TIMING_FILE): then
#                              this script's phases go into the caller's
#   zevrin_timing_add NAME S   one phase of S seconds
#   zevrin_timed NAME CMD...   runs CMD and adds its seconds as NAME
#   zevrin_timing_report       the table and the total (only the script that
#                              began it prints it)

ZEVRIN_TIMING_OWNED=0
zevrin_timing_begin() {
  if [ -n "${ZEVRIN_TIMING_FILE:-}" ]; then
    return
  fi
  export ZEVRIN_TIMING_FILE=$1
  ZEVRIN_TIMING_OWNED=1
  ZEVRIN_TIMING_STARTED=$SECONDS
  : >"$ZEVRIN_TIMING_FILE"
}

# zevrin_timing_add NAME SECONDS [BUSY_PERCENT]
zevrin_timing_add() {
  [ -n "${ZEVRIN_TIMING_FILE:-}" ] || return 0
  printf '%s\t%s\t%s\n' "$1" "$2" "${3:-}" >>"$ZEVRIN_TIMING_FILE"
}

# The machine's CPU time so far, busy and all, in clock ticks.
zevrin_cpu_ticks() {
  awk '$1 == "cpu" { print $2 + $3 + $4 + $7 + $8 + $9, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9; exit }' /proc/stat
}

# Runs CMD; its phase gets its seconds and how busy the whole machine's CPUs
# were meanwhile (what a phase leaves idle, others can use).
zevrin_timed() {
  local name=$1 t0=$SECONDS rc=0 busy0 all0 busy1 all1
  shift
  read -r busy0 all0 < <(zevrin_cpu_ticks)
  "$@" || rc=$?
  read -r busy1 all1 < <(zevrin_cpu_ticks)
  zevrin_timing_add "$name$([ $rc = 0 ] || echo " (failed)")" $((SECONDS - t0)) \
    $(((busy1 - busy0) * 100 / (all1 - all0 > 0 ? all1 - all0 : 1)))
  return $rc
}

zevrin_timing_report() {
  [ "$ZEVRIN_TIMING_OWNED" = 1 ] || return 0
  echo
  echo "=== timing ==="
  printf '%-60s %8s %10s\n' "phase" "seconds" "CPU busy"
  awk -F'\t' '{ printf "%-60s %8d %10s\n", $1, $2, ($3 == "" ? "" : $3 " %") }' "$ZEVRIN_TIMING_FILE"
  printf '%-60s %8d\n' "total (wall)" $((SECONDS - ZEVRIN_TIMING_STARTED))
}
