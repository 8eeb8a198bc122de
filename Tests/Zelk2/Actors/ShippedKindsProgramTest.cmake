# Runs the program through the program driver; the level fixture writers pack with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE programdriver ZLIB::ZLIB)
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_CONTENT_DIR="${ZELK2_CONTENT_DIR}")
