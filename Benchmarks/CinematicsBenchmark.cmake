# The legacy peer inflates with zlib's own inflate(); the videos are written with the cinematics'
# fixture writers of the tests, which keep their files as fuzz seeds through the tests' support code.
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Zelk2 ${PROJECT_SOURCE_DIR}/Tests)
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Support/TestSupport.cpp)
