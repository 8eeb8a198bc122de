# Threads run and end concurrently with their owners.
set(TEST_LABELS tsan)
