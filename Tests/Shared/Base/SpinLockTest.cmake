# Threads contend for one lock.
set(TEST_LABELS tsan)
