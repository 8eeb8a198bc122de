# The update fixture writer packs its bodies with zlib itself.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
