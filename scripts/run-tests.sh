#!/usr/bin/env bash
# Runs every test of a build folder through ctest, with one shared Xvfb display for the tests
# that open windows, software OpenGL/Vulkan and OpenAL's null output.
# Usage: scripts/run-tests.sh <build-dir> [extra ctest arguments]; JOBS (default: all processors)
# tests run at once.
set -uo pipefail
build=${1:?build folder}
shift
root=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd picks a free display itself, so parallel runs never race for a number.
if command -v Xvfb >/dev/null 2>&1; then
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if read -r -t 20 display <"$work/display"; then
    export DISPLAY=":$display"
  else
    echo "warning: Xvfb did not start; tests that need a display will fail" >&2
    cat "$work/xvfb.log" >&2
  fi
fi

export SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null LP_NUM_THREADS=2
export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export MESA_SHADER_CACHE_DISABLE=true
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/Tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$root/Tests/tsan.supp:halt_on_error=1}"

ctest --test-dir "$build" -j "${JOBS:-$(nproc)}" --output-on-failure --no-tests=error "$@"
