#!/usr/bin/env bash
# bench_smoke.sh BENCHMARK: runs every benchmark of the executable once, briefly, so that a benchmark
# that crashes, aborts or reports an error fails the tests. Nothing is asserted on the timings.
set -uo pipefail
bench="$1"
out=$("$bench" --benchmark_min_time=0.001 2>&1)
status=$?
echo "$out"
if [ "$status" != 0 ]; then
  echo "$(basename "$bench") ended with status $status" >&2
  exit 1
fi
if grep -q 'ERROR OCCURRED' <<<"$out"; then
  echo "$(basename "$bench") reported an error" >&2
  exit 1
fi
