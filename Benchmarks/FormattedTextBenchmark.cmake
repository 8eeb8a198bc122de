# Measures with the glyphs of the shipped small font.
target_compile_definitions(${BENCH_TARGET} PRIVATE ZELK2_CONTENT_DIR="${ZELK2_CONTENT_DIR}")
