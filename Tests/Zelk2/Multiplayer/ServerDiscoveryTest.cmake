# Threads of both roles, the flood's and the listeners'.
set(TEST_LABELS tsan)
