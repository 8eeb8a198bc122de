# Runs the program of cases that end for want of something.
add_dependencies(${TEST_TARGET} skip-probe)
target_compile_definitions(${TEST_TARGET} PRIVATE SKIP_PROBE_PROGRAM="$<TARGET_FILE:skip-probe>")
