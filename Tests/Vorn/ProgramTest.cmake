# Starts the built program itself.
zelk2_test_starts_program(${TEST_TARGET})
