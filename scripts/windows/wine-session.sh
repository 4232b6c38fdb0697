# Wine for the Windows tests: sourced by scripts/test.sh and the helpers
# beside this file (bash).
#
#   zevrin_wine_start    a fresh WINEPREFIX of this run (outside the clone),
#                        a persistent wineserver on it and, unless
#                        ZEVRIN_WINE_HEADLESS=1, an Xvfb display (:280-:299)
#   zevrin_wine_stop     stops the wineserver and the display, removes the prefix
#
# A new prefix costs a minute of wineboot; the first one on a machine is kept
# as a template (~/.cache/zevrin/wine/, keyed by the Wine version) and every
# run's prefix is a hard-linked copy of it, made in a fraction of a second.
# Wine replaces the files it changes (registry saves go through a new file),
# so the template stays as it was.

ZEVRIN_WINE_CACHE=${ZEVRIN_WINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zevrin/wine}
ZEVRIN_WINE_XVFB_PID=""
ZEVRIN_WINE_OWN_PREFIX=""

# No dialogs, no downloads: Mono and Gecko are never asked for; no debug
# channels unless the caller chose some.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64

zevrin_wine_log() { echo "wine-session: $*" >&2; }

zevrin_wine_key() {
  # The template depends on Wine and on whether 32-bit programs can run
  # (only then does wineboot fill syswow64).
  local i386=no
  /usr/lib/wine/wine --version >/dev/null 2>&1 && i386=yes
  echo "$(dpkg-query -W -f='${Version}' wine64 2>/dev/null || /usr/lib/wine/wine64 --version)-i386-$i386"
}

# Prints the template prefix, making it first if needed.
zevrin_wine_template() {
  local dir tmp
  dir=$ZEVRIN_WINE_CACHE/template-$(zevrin_wine_key)
  mkdir -p "$ZEVRIN_WINE_CACHE"
  (
    flock 8
    if [ ! -f "$dir/.complete" ]; then
      zevrin_wine_log "making the prefix template $dir (once per machine)"
      tmp=$dir.tmp
      rm -rf "$tmp" "$dir"
      # No display: wineboot needs none, and without one it shows no window.
      WINEPREFIX=$tmp DISPLAY= /usr/lib/wine/wine64 wineboot --init </dev/null >"$ZEVRIN_WINE_CACHE/wineboot.log" 2>&1
      WINEPREFIX=$tmp /usr/lib/wine/wineserver -w
      mv "$tmp" "$dir"
      touch "$dir/.complete"
    fi
  ) 8>"$ZEVRIN_WINE_CACHE/.lock"
  echo "$dir"
}

# A copy of the template at $1: the programs and libraries (1.3 GB, never
# written) hard-linked, everything else (registry, ini files, user folders,
# a few hundred small files) copied, since Wine may rewrite those in place.
zevrin_wine_clone() {
  local template=$1 dest=$2
  if cp -al "$template" "$dest" 2>/dev/null; then
    (cd "$template" && find . -type f ! -iname '*.dll' ! -iname '*.exe' ! -iname '*.drv' \
      ! -iname '*.sys' ! -iname '*.ocx' ! -iname '*.acm' ! -iname '*.cpl' ! -iname '*.nls' \
      -exec cp --remove-destination --parents {} "$dest" \;)
  else
    rm -rf "$dest"
    cp -a "$template" "$dest"
  fi
  rm -f "$dest/.complete"
}

# A prefix of the user's own, for programs run outside a session.
zevrin_wine_user_prefix() {
  local template dir
  template=$(zevrin_wine_template)
  dir=$ZEVRIN_WINE_CACHE/user-${template##*/template-}
  [ -d "$dir" ] || zevrin_wine_clone "$template" "$dir"
  echo "$dir"
}

zevrin_wine_start_display() {
  [ "${ZEVRIN_WINE_HEADLESS:-0}" = 1 ] && { unset DISPLAY; return; }
  local n
  for n in $(seq 280 299); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
    Xvfb :$n -screen 0 1920x1080x24 -nolisten tcp -noreset >"$WINEPREFIX.xvfb.log" 2>&1 &
    ZEVRIN_WINE_XVFB_PID=$!
    export DISPLAY=:$n
    local _
    for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    # The display must be this Xvfb's: another session starting at the same
    # moment may have taken the number (the lock file holds the owner's pid).
    if xdpyinfo >/dev/null 2>&1 && [ "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" = "$ZEVRIN_WINE_XVFB_PID" ]; then
      zevrin_wine_log "DISPLAY=$DISPLAY"
      return
    fi
    kill "$ZEVRIN_WINE_XVFB_PID" 2>/dev/null || true
    ZEVRIN_WINE_XVFB_PID=""
  done
  zevrin_wine_log "no X display could be started in :280-:299"
  return 1
}

zevrin_wine_start() {
  local template
  template=$(zevrin_wine_template)
  ZEVRIN_WINE_OWN_PREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zevrin-wine.XXXXXX")
  rmdir "$ZEVRIN_WINE_OWN_PREFIX"
  zevrin_wine_clone "$template" "$ZEVRIN_WINE_OWN_PREFIX"
  export WINEPREFIX=$ZEVRIN_WINE_OWN_PREFIX
  # Xvfb runs no window manager: Wine's windows are left unmanaged, so that
  # destroying an active window (a message box, a dialog) does not wait 2 s
  # for a manager to withdraw it. Read when the wineserver starts.
  printf '\n[Software\\\\Wine\\\\X11 Driver]\n"Managed"="N"\n' >>"$WINEPREFIX/user.reg"
  zevrin_wine_start_display
  # Stays until zevrin_wine_stop: no start-up cost per test program.
  /usr/lib/wine/wineserver -p
  # Wine's services start now, not inside the first test and its time-out.
  /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
  zevrin_wine_log "WINEPREFIX=$WINEPREFIX"
}

zevrin_wine_stop() {
  if [ -n "$ZEVRIN_WINE_OWN_PREFIX" ]; then
    WINEPREFIX=$ZEVRIN_WINE_OWN_PREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
    WINEPREFIX=$ZEVRIN_WINE_OWN_PREFIX /usr/lib/wine/wineserver -w 2>/dev/null || true
    rm -rf "$ZEVRIN_WINE_OWN_PREFIX" "$ZEVRIN_WINE_OWN_PREFIX.xvfb.log"
    ZEVRIN_WINE_OWN_PREFIX=""
  fi
  if [ -n "$ZEVRIN_WINE_XVFB_PID" ]; then
    kill "$ZEVRIN_WINE_XVFB_PID" 2>/dev/null || true
    wait "$ZEVRIN_WINE_XVFB_PID" 2>/dev/null || true
    ZEVRIN_WINE_XVFB_PID=""
  fi
}
