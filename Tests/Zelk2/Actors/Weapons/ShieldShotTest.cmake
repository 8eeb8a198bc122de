# The objects' test support writes the push box's content; the level fixture writers pack with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
