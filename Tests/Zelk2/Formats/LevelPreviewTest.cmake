# The fixture writer packs the body with zlib itself.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
