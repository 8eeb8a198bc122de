# The legacy, level and tile-set fixture writers pack their blocks with zlib themselves.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
