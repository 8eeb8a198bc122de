# The fixture writers pack with zlib; the ring buffer is filled by its reader thread while the test takes records.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
set(TEST_LABELS tsan)
