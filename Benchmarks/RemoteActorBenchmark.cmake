# The level is written with the tests' level file writer and the minimal tile set writer.
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
# The fixture writers hand what they write to the fuzz seeds' keeper of the test support.
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Support/TestSupport.cpp)
