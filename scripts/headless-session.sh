# Sourced by the scripts that run tests or benchmarks that open windows: makes a temporary folder
# ($work, removed on exit with the display), starts one Xvfb display for every program of the run,
# and sets software OpenGL and Vulkan and OpenAL's null output.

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
    echo "warning: Xvfb did not start; programs that need a display will fail" >&2
    cat "$work/xvfb.log" >&2
  fi
fi

export SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null LP_NUM_THREADS=2
export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export MESA_SHADER_CACHE_DISABLE=true
