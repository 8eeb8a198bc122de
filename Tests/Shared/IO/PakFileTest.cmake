# Items of one archive are read on several threads at once.
set(TEST_LABELS tsan)
