# The rich-presence client runs a reading thread beside the test.
set(TEST_LABELS tsan)
# The level and tile-set fixture writers pack their bodies with zlib themselves.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
