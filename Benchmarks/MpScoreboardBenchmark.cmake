# The level is written with the tests' level file writer (which packs with zlib) and runs over the
# tests' root controller that does nothing and their recording network handler.
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
