# Many producer threads, the backend thread and forked children share the logger.
set(TEST_LABELS tsan)
