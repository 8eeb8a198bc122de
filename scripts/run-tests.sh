#!/usr/bin/env bash
# Runs every test of a build folder through ctest, with one shared Xvfb display for the tests
# that open windows, software OpenGL/Vulkan and OpenAL's null output.
# Usage: scripts/run-tests.sh <build-dir> [extra ctest arguments]; JOBS (default: all processors)
# tests run at once.
set -uo pipefail
build=${1:?build folder}
shift
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=headless-session.sh
. "$root/scripts/headless-session.sh"
# LeakSanitizer's tracer follows the dynamic-TLS blocks it saw through __tls_get_addr; with a
# driver's modules loaded (llvmpipe's) it can read a vector entry that glibc has since reused, and
# die with "Tracer caught signal 11" in a test that passed, depending on nothing but the layout of
# the process. Our own thread-locals are static TLS, which it still scans.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=0:intercept_tls_get_addr=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/Tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$root/Tests/tsan.supp:halt_on_error=1}"

ctest --test-dir "$build" -j "${JOBS:-$(nproc)}" --output-on-failure --no-tests=error "$@"
status=$?
failed="$build/Testing/Temporary/LastTestsFailed.log"
[ "$status" -eq 0 ] && exit 0
[ -s "$failed" ] || exit "$status"

# What a failed test printed scrolls far up a long log: repeat the end of it here (for the first
# ten), where the last lines of a CI log show it.
head -n 10 "$failed" >"$work/failed"
cp "$build/Testing/Temporary/LastTest.log" "$work/first-run.log"
echo
echo "=== What the failed tests printed"
while IFS=: read -r _ name; do
  echo "--- $name"
  awk -v name="$name" '
    { line = $0; if (sub(/^[0-9]+\/[0-9]+ Test: /, "", line) && line == name) inside = 1 }
    inside { print }
    inside && /^"/ && /end time:/ { exit }
  ' "$work/first-run.log" | tail -n 60
done <"$work/failed"

# A test that fails only when the machine is busy is fixed where it waits (for an event, never for
# a time), not run again: a failure here is the run's result.
exit "$status"
