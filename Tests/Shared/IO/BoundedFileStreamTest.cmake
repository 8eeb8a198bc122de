# The pool of idle file streams is shared by windows on several threads.
set(TEST_LABELS tsan)
