# The legacy fixture writer deflates the sub-streams with zlib itself.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
