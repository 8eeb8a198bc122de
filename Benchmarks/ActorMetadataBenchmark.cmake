# The converted data is written with the tests' fixture writers; the metadata is the committed content.
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Support/TestSupport.cpp)
target_compile_definitions(${BENCH_TARGET} PRIVATE ZELK2_CONTENT_DIR="${ZELK2_CONTENT_DIR}")
