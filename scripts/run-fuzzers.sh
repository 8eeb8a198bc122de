#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a short while (FUZZ_SECONDS, default 60).
set -euo pipefail
build=${1:?build folder}
seconds=${FUZZ_SECONDS:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for f in "$build"/Fuzz/bin/*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$build/Fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/Fuzz/Seeds/$name"
  echo "== $name ($seconds s)"
  if [ -d "$seeds" ]; then
    "$f" -max_total_time="$seconds" "$corpus" "$seeds" || status=1
  else
    "$f" -max_total_time="$seconds" "$corpus" || status=1
  fi
done
exit $status
