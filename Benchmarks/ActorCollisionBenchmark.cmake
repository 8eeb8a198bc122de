# The masked frames and actors come from the tests' actor support.
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
