# The fixture writers pack blocks with zlib itself.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
