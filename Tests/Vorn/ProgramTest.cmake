# Starts the built program itself.
zelk2_test_starts_program(${TEST_TARGET})
# The dedicated server's level is written by the game's level fixture writers, which pack with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE zelk2game ZLIB::ZLIB)
