# Callbacks are posted from several threads while the main thread runs the queue.
set(TEST_LABELS tsan)
