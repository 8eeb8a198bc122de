# The font fixture writer packs with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
