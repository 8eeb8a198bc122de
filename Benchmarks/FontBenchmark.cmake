# Measures with the glyphs of the shipped small font.
target_compile_definitions(${BENCH_TARGET} PRIVATE ZELK2_CONTENT_STAGE="${ZELK2_CONTENT_STAGE}")
add_dependencies(${BENCH_TARGET} zelk2_content)
