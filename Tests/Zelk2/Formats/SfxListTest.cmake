# The fixture writer's block writer brings zlib along.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
