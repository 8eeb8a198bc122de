# The test writes its own PNG files with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
