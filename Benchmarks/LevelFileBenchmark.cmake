# The peer is zlib's own inflate() on the same bodies; the corpus is written with the level file
# fixture writer of the tests.
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Zelk2/Formats)
# The large level's tile set is the tests' minimal one.
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
