# The transport test runs a delivery thread of its own beside the managers.
set(TEST_LABELS tsan)
