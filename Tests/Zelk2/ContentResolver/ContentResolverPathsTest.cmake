# Files are opened while another thread mounts the paks again.
set(TEST_LABELS tsan)
