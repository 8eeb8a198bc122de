# The peer inflates with zlib's own inflate(); the tile set is written with the tile-set fixture
# writer of the tests.
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Zelk2 ${PROJECT_SOURCE_DIR}/Tests)
# The fixture writer keeps its files as fuzz seeds through the tests' support code.
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Support/TestSupport.cpp)
