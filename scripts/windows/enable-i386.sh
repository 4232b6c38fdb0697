#!/usr/bin/env bash
# Makes 32-bit Linux programs (Wine's i386 loader, wine32:i386) runnable
# where the kernel will not start them itself.
#
# Some virtual machines run a kernel without 32-bit user mode: every i386
# program fails with "Exec format error", and with it every 32-bit Windows
# program under Wine. There, the kernel's binfmt_misc hands i386 programs to
# qemu's user-mode emulator. Debian 12's qemu (7.2) lacks MAP_FIXED_NOREPLACE,
# which Wine's address space reservations need ("failed to map the shared
# user data"); the static qemu-i386 of bookworm-backports (10.x) works. It is
# taken out of its package into ~/.cache/zevrin/qemu without installing it.
#
# Needs root (binfmt_misc). Does nothing where i386 programs already run.
set -euo pipefail

probe=/usr/lib/wine/wine
log() { echo "enable-i386: $*" >&2; }

[ -x "$probe" ] || { log "$probe is missing (apt-get install wine32:i386)"; exit 1; }
if "$probe" --version >/dev/null 2>&1; then
  exit 0
fi

CACHE=${ZEVRIN_QEMU_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zevrin/qemu}
APT_DIR=$CACHE/apt
APT_OPTS=(
  -o Dir::Etc::SourceList="$APT_DIR/sources.list"
  -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$APT_DIR/lists"
  -o Dir::Cache="$APT_DIR/cache"
  -o Debug::NoLocking=1
  -o APT::Sandbox::User=root
  -q
)
qemu=$CACHE/qemu-i386
if [ ! -x "$qemu" ]; then
  log "this kernel runs no i386 programs; fetching qemu-user from bookworm-backports"
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  echo "deb http://deb.debian.org/debian bookworm-backports main" >"$APT_DIR/sources.list"
  apt-get "${APT_OPTS[@]}" update >/dev/null
  work=$(mktemp -d)
  (cd "$work" && apt-get "${APT_OPTS[@]}" download qemu-user >/dev/null && dpkg-deb -x qemu-user_*.deb root)
  ldd "$work/root/usr/bin/qemu-i386" 2>&1 | grep -qE "statically linked|not a dynamic" || { log "qemu-i386 in that package is not static"; rm -rf "$work"; exit 1; }
  install -m 755 "$work/root/usr/bin/qemu-i386" "$qemu.new"
  mv "$qemu.new" "$qemu"
  rm -rf "$work"
fi

binfmt=/proc/sys/fs/binfmt_misc
[ -e $binfmt/register ] || mount -t binfmt_misc binfmt_misc $binfmt
[ -e $binfmt/zevrin-i386 ] && echo -1 >$binfmt/zevrin-i386
# i386 ELF executables and shared objects (e_type 2 or 3, e_machine 3). The F
# flag opens qemu now, so the registration keeps working whatever happens to
# the file later.
printf '%s' ':zevrin-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F' >$binfmt/register

"$probe" --version >/dev/null 2>&1 || { log "i386 programs still do not run"; exit 1; }
log "i386 programs run through $qemu"
