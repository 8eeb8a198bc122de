# The same scene in either build; the benchmark's name says which renderer drew it.
target_compile_definitions(${BENCH_TARGET} PRIVATE ZELK2_BENCH_RENDERER="${ZELK2_RENDERER}")
