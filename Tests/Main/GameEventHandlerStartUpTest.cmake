# The start-up thread runs the cache check while the main thread shows the first screens.
set(TEST_LABELS tsan)

# The level fixture writers pack their bodies with zlib themselves.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
