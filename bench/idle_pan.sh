#!/usr/bin/env bash
# Idle and pan CPU of one viewer binary in a virtual X server of its own, printed as key=value lines:
# the viewer's CPU share over 5 s without input, and the CPU its process spends on 30 small left-button
# drag steps over the page (less what it would have spent idle meanwhile).
# usage: idle_pan.sh BINARY PDF WORKDIR
set -u
binary=$1 pdf=$2 workdir=$3
cd "$workdir" || exit 2
tick=$(getconf CLK_TCK)

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>display.txt 2>/dev/null &
xvfb=$!
trap 'kill "$viewer" "$xvfb" 2>/dev/null; wait 2>/dev/null' EXIT
for _ in $(seq 1 100); do [ -s display.txt ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 display.txt)"

# CPU seconds the viewer has used so far, in clock ticks.
cpu() { awk '{print $14 + $15}' "/proc/$viewer/stat"; }
now() { date +%s.%N; }

"$binary" -i "$pdf" >/dev/null 2>&1 &
viewer=$!
wid=""
for _ in $(seq 1 80); do
  sleep 0.25
  found=$(xdotool search --onlyvisible --name 'KorvidPDF' 2>/dev/null | tail -n1)
  [ -n "$found" ] && [ "$found" = "$wid" ] && break
  wid=$found
done
[ -n "$wid" ] || { echo "error=no window"; exit 0; }
sleep 2  # the first rasters and fits

c0=$(cpu); t0=$(now)
sleep 5
c1=$(cpu); t1=$(now)
idle=$(echo "($c1 - $c0) / $tick / ($t1 - $t0)" | bc -l)
printf 'idle_share=%.4f\n' "$idle"

eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 0.5
c0=$(cpu); t0=$(now)
xdotool mousedown 1
for _ in $(seq 1 30); do
  xdotool mousemove_relative -- 3 2
  sleep 0.05
done
xdotool mouseup 1
sleep 1  # the last steps drawn and settled
c1=$(cpu); t1=$(now)
pan=$(echo "(($c1 - $c0) / $tick - $idle * ($t1 - $t0)) * 1000" | bc -l)
printf 'pan_cpu_ms=%.0f\n' "$pan"
echo "ok=1"
