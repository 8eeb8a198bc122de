# Runs the program through the program driver over legacy data that the fixture writers pack with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE programdriver ZLIB::ZLIB)
