# Sourced by the test and soak scripts: makes sure an X server answers on
# DISPLAY. When none does, starts Xvfb on the first free display from 90 to
# 120 and sets DISPLAY and XVFB_PID (the caller stops it). Logs go to $1.
zevrin_ensure_display() {
  local log=$1 n
  XVFB_PID=""
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  for n in $(seq 90 120); do
    if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then
      Xvfb :$n -screen 0 1920x1080x24 -nolisten tcp -noreset >"${log/\{n\}/$n}" 2>&1 &
      XVFB_PID=$!
      export DISPLAY=:$n
      break
    fi
  done
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1
}
