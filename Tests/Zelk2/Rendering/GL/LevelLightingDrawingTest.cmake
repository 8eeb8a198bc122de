# The level and tile-set fixture writers pack with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
