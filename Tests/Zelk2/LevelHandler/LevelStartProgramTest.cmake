# Starts the built program itself with a fixture level; the fixture writers pack with zlib.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_PROGRAM="${CMAKE_BINARY_DIR}/zelk2")
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
add_dependencies(${TEST_TARGET} zelk2)
