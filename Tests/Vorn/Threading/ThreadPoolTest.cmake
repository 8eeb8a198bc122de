# Sixteen workers and several producers share one queue.
set(TEST_LABELS tsan)
