# The level fixture writers pack their bodies with zlib, and the test sums files with it.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
