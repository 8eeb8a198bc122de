# The tile-set fixture writer packs its block with zlib itself.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
