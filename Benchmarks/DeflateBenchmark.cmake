# The peer of the deflate streams: zlib's own inflate() and deflate() on the same data.
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
