# Starts the built program itself in a folder of legacy files; the fixture writers pack with zlib.
zelk2_test_starts_program(${TEST_TARGET})
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
