# The level is written with the tests' level file writer and the minimal tile set writer, and runs over the
# tests' root controller that does nothing.
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
