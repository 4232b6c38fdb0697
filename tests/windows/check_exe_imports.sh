#!/usr/bin/env bash
# Passes when a program imports the given DLLs of ours and otherwise only
# DLLs every Windows has: it then runs on a clean Windows with just those
# beside it (no libstdc++, libgcc or libwinpthread DLL).
#   check_exe_imports.sh OBJDUMP EXE OUR_DLL...
set -euo pipefail
objdump=$1 exe=$2
shift 2
system_dlls=" kernel32.dll user32.dll gdi32.dll comctl32.dll shell32.dll msvcrt.dll ws2_32.dll advapi32.dll \
ole32.dll oleaut32.dll shlwapi.dll bcrypt.dll winmm.dll imm32.dll version.dll uxtheme.dll "
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
status=0
for dll in "$@"; do
  grep -qx "$(tr '[:upper:]' '[:lower:]' <<<"$dll")" <<<"$imports" || { echo "$exe does not import $dll"; status=1; }
done
ours=" $(printf '%s ' "$@" | tr '[:upper:]' '[:lower:]')"
for dll in $imports; do
  if [[ "$system_dlls" != *" $dll "* && "$ours" != *" $dll "* ]]; then
    echo "$exe imports $dll, which a clean Windows does not have"
    status=1
  fi
done
[ $status = 0 ] && echo "$exe imports only $(echo $imports)"
exit $status
