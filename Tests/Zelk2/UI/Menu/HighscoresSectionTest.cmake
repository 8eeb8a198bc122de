# The fixture writer deflates with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
