# Shared by the benchmark scripts that watch a viewer in its window (sourced after
# tests/e2e/session_lib.sh, with the viewer's process in $pid): its CPU time and when it is at rest.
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
