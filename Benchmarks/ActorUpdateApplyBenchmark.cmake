# The update is written with the tests' update writer, which packs with zlib, and the peer inflates with zlib;
# the level runs over the tests' root controller that does nothing and their recording network handler.
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
