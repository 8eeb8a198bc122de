# The console reads a pipe that another thread fills.
set(TEST_LABELS tsan)
