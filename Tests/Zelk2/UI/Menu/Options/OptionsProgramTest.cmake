# Runs the program through the program driver; the level's fixture writers pack with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE programdriver ZLIB::ZLIB)
