# The level and the creatures' content are written with the tests' fixture writers.
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
# The fixture writers hand what they write to the fuzz seeds' keeper of the test support.
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Support/TestSupport.cpp)
