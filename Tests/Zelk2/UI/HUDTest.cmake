# The drawing tests' font is written with the font fixture writer, which packs with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
