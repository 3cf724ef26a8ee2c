#!/usr/bin/env bash
# Idle CPU of one viewer binary in a virtual X server of its own, printed as key=value lines: the
# viewer's CPU share over 30 s without input (where one clock tick is 0.03%), once the open's rasters
# and fits are done.
# usage: idle.sh BINARY PDF WORKDIR
set -u
binary=$1 pdf=$2 workdir=$3
here=$(cd "$(dirname "$0")" && pwd)
cd "$workdir" || exit 2
source "$here/../tests/e2e/session_lib.sh"
source "$here/session_rest.sh"
seconds=30

start_display
start_viewer -i "$pdf"
trap 'kill "$pid" "$xvfb" 2>/dev/null' EXIT
await "the viewer at rest after the open" at_rest

# The measurement itself is a span of time without input.
c0=$(cpu); t0=$(now)
sleep "$seconds"
c1=$(cpu); t1=$(now)
idle=$(echo "($c1 - $c0) / $tick / ($t1 - $t0)" | bc -l)
printf 'idle_share=%.4f\nidle_seconds=%s\n' "$idle" "$seconds"
