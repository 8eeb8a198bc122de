# zlib itself is the reference the streams are checked against.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
