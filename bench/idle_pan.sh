#!/usr/bin/env bash
# Idle and pan CPU of one viewer binary in a virtual X server of its own, printed as key=value lines:
# the viewer's CPU share over 5 s without input, and the CPU its process spends on 30 small left-button
# drag steps over the page, as measured and less what it spends without input over as long a time.
# usage: idle_pan.sh BINARY PDF WORKDIR
set -u
binary=$1 pdf=$2 workdir=$3
here=$(cd "$(dirname "$0")" && pwd)
cd "$workdir" || exit 2
source "$here/../tests/e2e/session_lib.sh"
tick=$(getconf CLK_TCK)

# CPU time the viewer has used so far, in clock ticks.
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
now() { date +%s.%N; }

start_display
start_viewer -i "$pdf"
trap 'kill "$pid" "$xvfb" 2>/dev/null' EXIT
sleep 2  # the first rasters and fits

c0=$(cpu); t0=$(now)
sleep 5
c1=$(cpu); t1=$(now)
idle=$(echo "($c1 - $c0) / $tick / ($t1 - $t0)" | bc -l)
printf 'idle_share=%.4f\n' "$idle"

xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 0.5
# One xdotool run drives the whole drag, about 30 steps a second, as a hand moves a mouse.
steps=(mousedown 1)
for _ in $(seq 1 30); do steps+=(mousemove_relative -- 3 2 sleep 0.03); done
steps+=(mouseup 1)
c0=$(cpu); t0=$(now)
xdotool "${steps[@]}"
sleep 0.5  # the last steps drawn and settled
c1=$(cpu); t1=$(now)
# What the viewer spends meanwhile without input, measured at once after over as long a time.
span=$(echo "$t1 - $t0" | bc -l)
c2=$(cpu)
sleep "$span"
c3=$(cpu)
printf 'pan_raw_cpu_ms=%.0f\n' "$(echo "($c1 - $c0) * 1000 / $tick" | bc -l)"
printf 'pan_cpu_ms=%.0f\n' "$(echo "(($c1 - $c0) - ($c3 - $c2)) * 1000 / $tick" | bc -l)"
echo "ok=1"
