#!/usr/bin/env bash
# One page in a viewer binary's window (1280x720) under a virtual X server of its own, printed as
# key=value lines: seconds from the start until the viewer is at rest with the page fitted, then from
# twelve presses of the zoom key (8.9 times the fit, taken in one frame) until it is at rest again; the
# most memory it held (VmHWM) and the log's lines about the page. With CORE the viewer runs pinned to
# that core.
# usage: scan_window.sh BINARY PDF WORKDIR [CORE]
set -u
viewer=$1 pdf=$2 workdir=$3 core=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
cd "$workdir" || exit 2
source "$here/../tests/e2e/session_lib.sh"
source "$here/session_rest.sh"

# until_rest KEY T0: prints KEY= the seconds from T0 to the start of the fifth of a second in which
# the viewer came to rest, or error= when it did not within WAIT_SECONDS.
until_rest() {
  poll at_rest || { echo "error=$1: not at rest after $WAIT_SECONDS s ($seen)"; return 1; }
  printf '%s=%.2f\n' "$1" "$(echo "$(now) - 0.2 - $2" | bc -l)"
}

start_display
t0=$(now)
if [ -n "$core" ]; then
  binary=taskset
  start_viewer -c "$core" "$viewer" -i "$pdf"
else
  binary=$viewer
  start_viewer -i "$pdf"
fi
trap 'kill "$pid" "$xvfb" 2>/dev/null' EXIT
if until_rest fit_s "$t0"; then
  # The presses wait while the viewer is stopped, so that it takes them all in one frame.
  kill -STOP "$pid"
  t1=$(now)
  xdotool key --window "$wid" --delay 0 equal equal equal equal equal equal equal equal equal equal equal equal
  sleep 0.1
  kill -CONT "$pid"
  until_rest zoom_s "$t1"
fi
echo "peak_mb=$(awk '/^VmHWM/ {print int($2 / 1024)}' "/proc/$pid/status")"
grep 'page' quillon.log | grep -v 'argv' | sed 's/^/log=/'
