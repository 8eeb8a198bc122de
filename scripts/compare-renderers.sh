#!/usr/bin/env bash
# Runs the frame benchmark (Benchmarks/RenderFrameBenchmark.cpp) of an OpenGL and a Vulkan build
# folder in one run, on one Xvfb display with software OpenGL and Vulkan, and prints each build's
# CPU time per frame and the Vulkan build's as a ratio of the OpenGL build's.
# Usage: scripts/compare-renderers.sh <OpenGL build folder> <Vulkan build folder>
set -euo pipefail
gl=${1:?OpenGL build folder}
vulkan=${2:?Vulkan build folder}

# shellcheck source=headless-session.sh
. "$(dirname "$0")/headless-session.sh"

"$gl/Benchmarks/bin/RenderFrameBenchmark" --benchmark_format=json --benchmark_out="$work/gl.json" --benchmark_out_format=json >/dev/null
"$vulkan/Benchmarks/bin/RenderFrameBenchmark" --benchmark_format=json --benchmark_out="$work/vulkan.json" --benchmark_out_format=json >/dev/null

python3 - "$work/gl.json" "$work/vulkan.json" <<'PY'
import json, sys
def frames(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    return {r["name"].split("/", 1)[1].split("/")[0]: r for r in runs if r.get("run_type", "iteration") == "iteration" and "error_occurred" not in r}
gl, vulkan = frames(sys.argv[1]), frames(sys.argv[2])
print("CPU time per frame, same scene in both builds (ms); ratio = Vulkan / OpenGL (below 1: the Vulkan build is faster)")
print(f"{'sprites':>8} {'OpenGL':>10} {'Vulkan':>10} {'ratio':>7} {'draws GL':>9} {'draws Vk':>9}")
for sprites in sorted(set(gl) & set(vulkan), key=int):
    g, v = gl[sprites], vulkan[sprites]
    print(f"{sprites:>8} {g['real_time']:>10.3f} {v['real_time']:>10.3f} {v['real_time'] / g['real_time']:>7.2f} {g.get('draws', 0):>9.0f} {v.get('draws', 0):>9.0f}")
if not set(gl) & set(vulkan):
    sys.exit("no frame was measured in both builds")
PY
