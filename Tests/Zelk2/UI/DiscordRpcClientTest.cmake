# The client runs a reading thread beside the test.
set(TEST_LABELS tsan)
