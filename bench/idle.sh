#!/usr/bin/env bash
# Idle CPU of one viewer binary in a virtual X server of its own, printed as a key=value line: the
# viewer's CPU share over 5 s without input, once the open's rasters and fits are done.
# usage: idle.sh BINARY PDF WORKDIR
set -u
binary=$1 pdf=$2 workdir=$3
here=$(cd "$(dirname "$0")" && pwd)
cd "$workdir" || exit 2
source "$here/../tests/e2e/session_lib.sh"
tick=$(getconf CLK_TCK)

# CPU time the viewer has used so far, in clock ticks.
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
now() { date +%s.%N; }

# at_rest: succeeds when the viewer used at most one clock tick over a fifth of a second.
at_rest() {
  local c0 c1
  c0=$(cpu)
  sleep 0.2
  c1=$(cpu)
  echo "$((c1 - c0)) ticks in 0.2 s"
  [ $((c1 - c0)) -le 1 ]
}

start_display
start_viewer -i "$pdf"
trap 'kill "$pid" "$xvfb" 2>/dev/null' EXIT
await "the viewer at rest after the open" at_rest

# The measurement itself is a span of time without input.
c0=$(cpu); t0=$(now)
sleep 5
c1=$(cpu); t1=$(now)
idle=$(echo "($c1 - $c0) / $tick / ($t1 - $t0)" | bc -l)
printf 'idle_share=%.4f\n' "$idle"
