# The start-up thread runs the cache check while the main thread shows the first screens.
set(TEST_LABELS tsan)
