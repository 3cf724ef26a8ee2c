#!/usr/bin/env bash
# Runs every libFuzzer entry of a QUILLON_LIBFUZZER build for a bounded time, each over a copy of its
# corpus in the build folder, so tests/fuzz/corpus stays as it is. Crashes, hangs and leaks are
# written to BUILD/fuzz-run/<name>/ (crash-*, timeout-*, leak-*); the exit status is 1 when any entry
# found one. With MERGE=1 the inputs that reach new code are merged back into tests/fuzz/corpus.
# Usage: tests/fuzz/run.sh BUILD [SECONDS_PER_ENTRY]
set -uo pipefail
build=$(realpath "$1")
seconds=${2:-60}
src=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$src/../sanitizers/lsan.supp"
export UBSAN_OPTIONS="suppressions=$src/../sanitizers/ubsan.supp:print_stacktrace=1:halt_on_error=1"

failed=()
for entry in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$entry" ] || continue
  name=${entry##*/fuzz_}
  work="$build/fuzz-run/$name"
  mkdir -p "$work/corpus" "$work/tmp"
  cp -rn "$src/corpus/$name/." "$work/corpus/"
  echo "== $name: $seconds s over $(find "$work/corpus" -type f | wc -l) inputs"
  # The entries write their input to a temporary file; a crash must not leave it in /tmp.
  if (cd "$work" && TMPDIR="$work/tmp" "$entry" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$work/" -print_final_stats=1 corpus >"$work/log.txt" 2>&1); then
    grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)" "$work/log.txt" | sed 's/^/   /'
  else
    failed+=("$name")
    grep -E "ERROR: |runtime error|SUMMARY|Test unit written" "$work/log.txt" | head -5 | sed 's/^/   /'
    echo "   full log: $work/log.txt"
  fi
  if [ "${MERGE:-0}" = 1 ]; then
    "$entry" -merge=1 "$src/corpus/$name" "$work/corpus" >>"$work/log.txt" 2>&1
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "findings in: ${failed[*]}"
  exit 1
fi
echo "no findings"
