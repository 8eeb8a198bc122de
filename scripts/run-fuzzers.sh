#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a short while: FUZZ_SECONDS each (default 60), JOBS
# of them at once (default: all processors). Each target starts from its corpus in the build folder
# and the seeds in Fuzz/Seeds/<name>. Prints how many inputs each one ran; fails when a target
# cannot run or finds a crash, and then shows the end of its output (the whole is in
# <build>/Fuzz/logs/<name>.log).
#
# A reader whose work follows what a file claims rather than what it holds is a fault too: one input
# that runs longer than FUZZ_TIMEOUT seconds (default 4) fails its target, and every input slower
# than FUZZ_SLOW_UNIT seconds (default 1) is named in the summary and kept as slow-unit-* in
# <build>/Fuzz/artifacts/<name>. The slowest seeds take about a second in this build; the inputs
# whose work followed a claimed size instead of their bytes took 5 and 13 seconds.
set -uo pipefail
build=${1:?build folder}
export FUZZ_SECONDS=${FUZZ_SECONDS:-60}
export FUZZ_TIMEOUT=${FUZZ_TIMEOUT:-4}
export FUZZ_SLOW_UNIT=${FUZZ_SLOW_UNIT:-1}
jobs=${JOBS:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
export FUZZ_BUILD="$build" FUZZ_ROOT="$root"
mkdir -p "$build/Fuzz/logs"

run_one() {
  local fuzzer=$1 name corpus seeds log artifacts slow
  name=$(basename "$fuzzer")
  corpus="$FUZZ_BUILD/Fuzz/corpus/$name"
  seeds="$FUZZ_ROOT/Fuzz/Seeds/$name"
  log="$FUZZ_BUILD/Fuzz/logs/$name.log"
  artifacts="$FUZZ_BUILD/Fuzz/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  if "$fuzzer" -max_total_time="$FUZZ_SECONDS" -timeout="$FUZZ_TIMEOUT" -report_slow_units="$FUZZ_SLOW_UNIT" \
    -artifact_prefix="$artifacts" -print_final_stats=1 "${dirs[@]}" >"$log" 2>&1; then
    slow=$(grep -c '^Slowest unit:' "$log")
    echo "== $name: $(sed -n "s/^stat::number_of_executed_units: *//p" "$log") inputs in $FUZZ_SECONDS s$([ "$slow" -gt 0 ] && echo ", $slow slow units (over $FUZZ_SLOW_UNIT s, in $artifacts)")"
  else
    echo "== $name: FAILED"
    tail -n 40 "$log"
    return 1
  fi
}
export -f run_one

fuzzers=()
for f in "$build"/Fuzz/bin/*; do
  [ -x "$f" ] && fuzzers+=("$f")
done
if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/Fuzz/bin" >&2
  exit 1
fi
printf '%s\n' "${fuzzers[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}
