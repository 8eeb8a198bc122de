# The legacy episodes of the rebuild come from the converter's fixture writer, which packs with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
