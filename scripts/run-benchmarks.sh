#!/usr/bin/env bash
# Runs the benchmarks of a build folder (every one, or those named after it) on one Xvfb display
# with software OpenGL and Vulkan; each prints our timings beside its peer's.
# Usage: scripts/run-benchmarks.sh <build folder> [benchmark name...]
set -euo pipefail
build=${1:?build folder}
shift

# shellcheck source=headless-session.sh
. "$(dirname "$0")/headless-session.sh"

if [ $# -gt 0 ]; then
  benches=()
  for name in "$@"; do
    benches+=("$build/Benchmarks/bin/$name")
  done
else
  benches=("$build"/Benchmarks/bin/*)
fi
status=0
for b in "${benches[@]}"; do
  [ -x "$b" ] || { echo "no benchmark $b" >&2; status=1; continue; }
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
exit $status
