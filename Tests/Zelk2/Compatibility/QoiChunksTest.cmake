# The reference QOI codec (header-only) checks the chunks; the read-back helpers link zlib.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
