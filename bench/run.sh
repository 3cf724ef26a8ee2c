#!/usr/bin/env bash
# Runs every benchmark executable of a build directory and prints its figures (no pass or fail).
# Usage: bench/run.sh [build-dir] [extra arguments for each bench]
set -uo pipefail
build="${1:-build}"
shift || true
found=0
for bench in "$build"/bench/bench_*; do
  [ -x "$bench" ] && [ -f "$bench" ] || continue
  found=1
  echo "== $(basename "$bench")"
  "$bench" "$@" || echo "(exit status $?)"
done
[ "$found" -eq 1 ] || echo "no bench executables under $build/bench"
