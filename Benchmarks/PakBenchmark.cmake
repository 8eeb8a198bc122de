# The peer of deflated items: zlib's own inflate() on the same data read from a plain file.
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
