# Reads the shipped menu content; the section runs its worker beside the test.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_CONTENT_DIR="${ZELK2_CONTENT_DIR}")
set(TEST_LABELS tsan)
