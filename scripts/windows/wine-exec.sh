#!/usr/bin/env bash
# Runs a Windows program under Wine, with the loader its PE header asks for
# (32- or 64-bit). The mingw toolchain files make this the
# CMAKE_CROSSCOMPILING_EMULATOR, so ctest and gtest_discover_tests use it.
#
#   wine-exec.sh PROGRAM.exe [ARGS...]
#
# The Wine session (scripts/windows/wine-session.sh) exports WINEPREFIX and
# keeps a wineserver running; outside a session a prefix of the user's own,
# made once, serves.
set -euo pipefail

exe=$1
shift

# e_lfanew at 0x3c points at "PE\0\0"; the machine field follows it.
pe_offset=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
machine=$(od -An -tx2 -j$((pe_offset + 4)) -N2 "$exe" | tr -d ' ')
case $machine in
  014c) loader=/usr/lib/wine/wine ;;
  8664) loader=/usr/lib/wine/wine64 ;;
  *) echo "wine-exec: $exe is no i386 or x86-64 Windows program (machine '$machine')" >&2; exit 126 ;;
esac

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ -z "${WINEPREFIX:-}" ]; then
  # shellcheck source=wine-session.sh
  source "$(dirname "$0")/wine-session.sh"
  WINEPREFIX=$(zevrin_wine_user_prefix)
  export WINEPREFIX
fi

# The program's output goes through files, copied out once it has ended. A
# process it leaves behind (Wine starts some of its own on demand) would
# otherwise keep the caller's pipes open, and ctest waits for those to close
# even after the program it ran has exited.
out=$(mktemp "${TMPDIR:-/tmp}/wine-exec.out.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/wine-exec.err.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
"$loader" "$exe" "$@" <&0 >"$out" 2>"$err" &
pid=$!
# A time-out's TERM (or ^C) reaches the program, and what it printed so far
# is still shown.
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT HUP
rc=0
while :; do
  wait "$pid" && rc=0 || rc=$?
  kill -0 "$pid" 2>/dev/null || break
done
cat "$out"
cat "$err" >&2
exit "$rc"
