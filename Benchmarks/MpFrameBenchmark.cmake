# The level is made over the tests' root controller that does nothing; the peer of the update's
# compression is zlib's own deflate() on the same body.
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
