#!/usr/bin/env bash
# The viewer's installer as a user runs it, under Wine: a silent install into
# a folder of the test's own, the installed zevrin.exe starting and showing
# its dialog (the test program's InstalledViewer case), the Start-menu entry,
# and a silent uninstall that removes it all. The installer is the one the
# build made (cpack -G NSIS), else it is made here.
#   check_installer.sh BUILD_DIR WINE_EXEC TEST_PROGRAM
set -euo pipefail
build=$1 wine_exec=$2 test_program=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

installer=$(ls "$build"/zevrin-*-setup.exe 2>/dev/null | head -1 || true)
if [ -z "$installer" ]; then
  (cd "$build" && cpack -G NSIS -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
  installer=$(ls "$work"/out/zevrin-*-setup.exe)
fi
echo "installer: $(basename "$installer") ($(stat -c %s "$installer") bytes)"

target=$work/Zevrin
t0=$SECONDS
# /D= is the last argument, unquoted, a Windows path.
"$wine_exec" "$installer" /S "/D=Z:${target//\//\\}"
for file in bin/zevrin.exe bin/libzevrin-netsdk.dll bin/libzevrin-playsdk.dll Uninstall.exe; do
  [ -f "$target/$file" ] || { echo "not installed: $file"; find "$work" | sort; exit 1; }
done
echo "installed in $((SECONDS - t0)) s: $(cd "$target" && find . -type f | sort | tr '\n' ' ')"
prefix=${WINEPREFIX:?run it in the Wine session (scripts/windows/test.sh run)}
shortcut=$(find "$prefix/drive_c" -path '*Start Menu*' -iname 'Zevrin.lnk' 2>/dev/null | head -1 || true)
[ -n "$shortcut" ] || { echo "no Start-menu entry Zevrin.lnk"; exit 1; }
echo "Start-menu entry: ${shortcut#"$prefix/"}"

ZEVRIN_INSTALLED_VIEWER=$target/bin/zevrin.exe "$wine_exec" "$test_program" --gtest_filter='InstalledViewer.*'

# The uninstaller copies itself away and returns at once; its copy removes
# the files and the Start-menu entry, in an order of its own: wait for all
# of them to go.
"$wine_exec" "$target/Uninstall.exe" /S
start_menu_entry() { find "$prefix/drive_c" -path '*Start Menu*' -iname 'Zevrin.lnk' 2>/dev/null; }
for _ in $(seq 1 600); do
  [ -e "$target/bin/zevrin.exe" ] || [ -e "$target/Uninstall.exe" ] || [ -n "$(start_menu_entry)" ] || break
  sleep 0.1
done
if [ -e "$target/bin/zevrin.exe" ] || [ -e "$target/Uninstall.exe" ]; then
  echo "the uninstaller left: $(find "$target" -type f | tr '\n' ' ')"
  exit 1
fi
[ -z "$(start_menu_entry)" ] || { echo "the Start-menu entry stayed"; exit 1; }
echo "uninstalled: zevrin.exe, the DLLs and the Start-menu entry are gone"
