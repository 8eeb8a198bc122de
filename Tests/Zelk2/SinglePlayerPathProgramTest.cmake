# Starts the built program through the program driver, several times over one working folder of legacy
# data that the fixture writers pack with zlib.
zelk2_test_starts_program(${TEST_TARGET})
target_link_libraries(${TEST_TARGET} PRIVATE programdriver ZLIB::ZLIB)
