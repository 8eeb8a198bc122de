# Reads the shipped menu metadata; the level's fixture writers pack with zlib.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_CONTENT_DIR="${ZELK2_CONTENT_DIR}")
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
