#!/usr/bin/env bash
# Runs every benchmark of a build folder; each prints our timings beside its peer's.
set -euo pipefail
build=${1:?build folder}
status=0
for b in "$build"/Benchmarks/bin/*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
exit $status
