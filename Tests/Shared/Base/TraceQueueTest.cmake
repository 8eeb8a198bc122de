# A producer and a consumer thread share each ring.
set(TEST_LABELS tsan)
